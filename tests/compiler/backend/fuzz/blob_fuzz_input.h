// One fuzz input for the blob readers. A first byte with bit 7 set feeds the
// rest to the subroutine layout reader; otherwise it chooses the program
// type (modulo 6) of the shader blob that follows.
#pragma once

#include <cstddef>
#include <cstdint>

void RunBlobFuzzInput(const uint8_t* data, size_t size);
