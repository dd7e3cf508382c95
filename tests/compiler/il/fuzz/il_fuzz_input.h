// One fuzz input for the token-stream decoder and the table readers. The
// first byte chooses the reader, the rest is its input.
#pragma once

#include <cstddef>
#include <cstdint>

void RunILFuzzInput(const uint8_t* data, size_t size);
