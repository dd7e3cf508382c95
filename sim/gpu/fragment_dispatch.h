// The fragment stage's dispatches: covered pixels grouped into 2 x 2
// subspans, and subspans into threads of 8 or 16 channels. Channel 4 s + k
// of a thread is pixel (x_s + (k & 1), y_s + (k >> 1)) of its subspan s.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace simgpu {

struct FragmentDispatch {
    uint32_t width = 8;  // channels: 8 (two subspans) or 16 (four)
    uint32_t subspans = 0;
    int32_t x[4] = {}, y[4] = {};  // the upper-left pixel of each subspan
    // Bit 4 s + k: the pixel is covered. The other pixels of a subspan run
    // as helpers, for derivatives, and write nothing.
    uint32_t covered = 0;
    // The covered samples of each channel's pixel, bit s for sample s.
    uint32_t samples[16] = {};
};

// The dispatches of the covered pixels (column, memory row), subspans
// aligned to even coordinates, in the order of their first covered pixel.
// `samples`, when given, holds each pixel's covered samples; else every
// pixel covers sample 0 alone.
std::vector<FragmentDispatch> GroupFragments(const std::vector<std::pair<int32_t, int32_t>>& pixels,
                                             uint32_t width,
                                             const std::vector<uint32_t>* samples = nullptr);

}  // namespace simgpu
