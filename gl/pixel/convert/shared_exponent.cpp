#include "gl/pixel/convert/shared_exponent.h"

#include <cmath>

#include "gl/pixel/convert/conversion_rules.h"

namespace {

float ClampSharedExponentInput(float x) {
    if (0.0f > x) return 0.0f;
    return x < 65408.0f ? x : 65408.0f;  // NaN and +infinity fail the test
}

}  // namespace

uint32_t EncodeRGB9E5(float c0, float c1, float c2) {
    c0 = ClampSharedExponentInput(c0);
    c1 = ClampSharedExponentInput(c1);
    c2 = ClampSharedExponentInput(c2);
    float maxc = c0 > c1 ? c0 : c1;
    maxc = maxc > c2 ? maxc : c2;
    int32_t e = static_cast<int32_t>((pixel_convert::FloatBits(maxc) >> 23) & 0xFF) - 127;
    if (e < -16) e = -16;
    // 2^(e - 8) is a power of two from 2^-24 to 2^7, exact in either precision.
    double scale = static_cast<float>(std::ldexp(1.0, e - 8));
    double maxm = std::floor(maxc / scale + 0.5);
    int32_t x;
    if (maxm == 512.0) {
        scale *= 2.0;
        x = e + 17;
    } else {
        x = e + 16;
    }
    uint32_t m0 = static_cast<uint32_t>(std::floor(c0 / scale + 0.5));
    uint32_t m1 = static_cast<uint32_t>(std::floor(c1 / scale + 0.5));
    uint32_t m2 = static_cast<uint32_t>(std::floor(c2 / scale + 0.5));
    return static_cast<uint32_t>(x) << 27 | m0 << 18 | m1 << 9 | m2;
}
