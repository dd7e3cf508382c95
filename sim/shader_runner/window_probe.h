// The window's pixels as the probes see them, and the format's probe checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/shader_runner/shader_test_file.h"

namespace shader_runner {

// RGBA8 pixels, row 0 at GL window y 0 (the bottom).
struct WindowPixels {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* At(int x, int y) const { return &rgba[4 * (size_t(y) * width + x)]; }
};

// Per-channel tolerance of a window with these bits per channel: three steps
// of the channel's resolution (a channel of fewer than 2 bits is not checked).
void ToleranceForBits(const int bits[4], double tolerance[4]);

// Checks a probe against the window; empty when it holds, else the first
// pixel that differs with its expected and observed values.
std::string CheckProbe(const ProbeSpec& probe, const WindowPixels& window,
                       const double tolerance[4]);

}  // namespace shader_runner
