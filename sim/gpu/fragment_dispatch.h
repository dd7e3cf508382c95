// The fragment stage's dispatches: covered pixels grouped into 2 x 2
// subspans, and subspans into threads of 8, 16 or 32 channels. Channel
// 4 s + k of a thread is pixel (x_s + (k & 1), y_s + (k >> 1)) of its
// subspan s; a 32-channel thread runs subspans 0-3 in its first half and
// 4-7 in its second.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace simgpu {

struct FragmentDispatch {
    uint32_t width = 8;  // channels: 8 (two subspans), 16 (four) or 32 (eight)
    uint32_t subspans = 0;
    int32_t x[8] = {}, y[8] = {};  // the upper-left pixel of each subspan
    // Bit 4 s + k: the pixel is covered. The other pixels of a subspan run
    // as helpers, for derivatives, and write nothing.
    uint32_t covered = 0;
    // The covered samples of each channel's pixel, bit s for sample s.
    uint32_t samples[32] = {};
    // A dispatch per sample: the sample each subspan slot shades (the same
    // subspan in every slot); -1 in a dispatch per pixel.
    int32_t sample[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// The dispatches of the covered pixels (column, memory row), subspans
// aligned to even coordinates, in the order of their first covered pixel.
// `samples`, when given, holds each pixel's covered samples; else every
// pixel covers sample 0 alone.
std::vector<FragmentDispatch> GroupFragments(const std::vector<std::pair<int32_t, int32_t>>& pixels,
                                             uint32_t width,
                                             const std::vector<uint32_t>* samples = nullptr);
// The same dispatches written over `out`, whose storage is kept.
void GroupFragments(const std::vector<std::pair<int32_t, int32_t>>& pixels, uint32_t width,
                    const std::vector<uint32_t>* samples, std::vector<FragmentDispatch>* out);

// The dispatches of a dispatch per sample over a pattern of `count`
// samples: each thread shades one subspan at width / 4 consecutive samples
// from a multiple of width / 4, one sample a slot (slots past the last
// sample stay empty), and only for the samples some pixel of the subspan
// covers. A channel is covered when its pixel covers the slot's sample,
// which is then its only sample; the others run as helpers. Subspans in
// the order of their first covered pixel, samples upwards.
std::vector<FragmentDispatch> GroupSampleFragments(
    const std::vector<std::pair<int32_t, int32_t>>& pixels, uint32_t width,
    const std::vector<uint32_t>& samples, uint32_t count);

}  // namespace simgpu
