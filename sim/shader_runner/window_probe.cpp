#include "sim/shader_runner/window_probe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace shader_runner {

void ToleranceForBits(const int bits[4], double tolerance[4]) {
    for (int c = 0; c < 4; ++c) {
        tolerance[c] = bits[c] < 2 ? 1.0 : 3.0 / double(1u << std::min(bits[c], 30));
    }
}

namespace {

std::string Values(const double* v, int channels) {
    std::string out;
    char buffer[32];
    for (int c = 0; c < channels; ++c) {
        std::snprintf(buffer, sizeof(buffer), "%s%.4g", c ? " " : "", v[c]);
        out += buffer;
    }
    return out;
}

}  // namespace

std::string CheckProbe(const ProbeSpec& p, const WindowPixels& window, const double tolerance[4]) {
    int x0 = 0, y0 = 0, w = window.width, h = window.height;
    if (p.shape != ProbeSpec::Shape::kAll) {
        const double sx = p.relative ? window.width : 1, sy = p.relative ? window.height : 1;
        x0 = static_cast<int>(p.x * sx);
        y0 = static_cast<int>(p.y * sy);
        w = p.shape == ProbeSpec::Shape::kRect ? static_cast<int>(p.w * sx) : 1;
        h = p.shape == ProbeSpec::Shape::kRect ? static_cast<int>(p.h * sy) : 1;
        // A relative point at 1.0 is the last pixel of the row or column.
        if (p.relative && p.shape == ProbeSpec::Shape::kPoint) {
            x0 = std::clamp(x0, 0, window.width - 1);
            y0 = std::clamp(y0, 0, window.height - 1);
        }
    }
    if (x0 < 0 || y0 < 0 || w < 0 || h < 0 || x0 + w > window.width || y0 + h > window.height) {
        char buffer[160];
        std::snprintf(buffer, sizeof(buffer), "probe (%d, %d, %d, %d) outside the %dx%d window", x0,
                      y0, w, h, window.width, window.height);
        return buffer;
    }
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            const uint8_t* px = window.At(x, y);
            double observed[4];
            bool same = true;
            for (int c = 0; c < p.channels; ++c) {
                observed[c] = px[c] / 255.0;
                same = same && std::fabs(observed[c] - p.expected[c]) <= tolerance[c];
            }
            if (same) continue;
            char at[64];
            std::snprintf(at, sizeof(at), "probe at (%d, %d): expected ", x, y);
            return at + Values(p.expected, p.channels) + ", observed " +
                   Values(observed, p.channels);
        }
    }
    return {};
}

}  // namespace shader_runner
