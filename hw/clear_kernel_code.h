// The clear kernels for core families whose instruction layout differs from
// the one the kernel tables are written in.
#pragma once

#include <cstdint>
#include <vector>

#include "os/platform_types.h"

// True when the platform's core family reads the kernel tables' layout as
// they stand (families 9 and 10).
bool ClearKernelTablesFit(const PlatformRecord& platform);

// Encodes clear kernel `kernel` (0 colour, 1 masked colour, 2 fast clear;
// kernel 0 in variant A or B) for the platform's core family with the back
// end's instruction writers: the same program as the table, in 16-byte
// instructions. Empty when the family has no writer.
std::vector<uint8_t> EncodeClearKernel(int kernel, bool variantA, const PlatformRecord& platform);
