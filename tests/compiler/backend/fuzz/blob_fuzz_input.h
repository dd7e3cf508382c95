// One fuzz input for the shader blob reader. The first byte chooses the
// program type (modulo 6), the rest is the blob.
#pragma once

#include <cstddef>
#include <cstdint>

void RunBlobFuzzInput(const uint8_t* data, size_t size);
