// One fuzz input: its first byte picks the API and stage, the rest is the
// source, split into strings at every zero byte.
#pragma once

#include <cstddef>
#include <cstdint>

void RunGlslFuzzInput(const uint8_t* data, size_t size);
