#include "gl/arb/fixed_function_math_tables.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {
float g_log2Table[kLog2TableSize];
FogExpEntry g_fogExp[kFogExpSegmentCount + 1];

// Segment boundary i, computed in single precision.
float FogExpBoundary(int i) {
    const uint32_t bits = 0x3F880000u + static_cast<uint32_t>(i) * 0x80000u;
    return std::bit_cast<float>(bits) - 1.0f;
}
}  // namespace

void InitLog2Table() {
    for (int i = 0; i < kLog2TableSize; ++i) {
        g_log2Table[i] = static_cast<float>(std::log2(1.0 + i / 128.0));
    }
}

const float* GetLog2Table() {
    return g_log2Table;
}

void BuildFogExpTable() {
    double a = 0.0, ea = 1.0;
    for (int i = 0; i < kFogExpSegmentCount; ++i) {
        const double b = FogExpBoundary(i);
        const double eb = std::exp(-b);
        const double d = 1.0 / (b - a);
        g_fogExp[i].intercept = static_cast<float>((ea * b - a * eb) * d);
        g_fogExp[i].slope = static_cast<float>((eb - ea) * d);
        a = b;
        ea = eb;
    }
    g_fogExp[kFogExpSegmentCount] = {0.0f, 0.0f};
    g_fogExp[0].intercept = 1.0f;
}

const FogExpEntry* FogExpTable() {
    return g_fogExp;
}

float FogExpFactor(float f) {
    if (!(f > 0.0f)) return 1.0f;
    if (f >= 7.0f) return 0.0f;
    const uint32_t i = (std::bit_cast<uint32_t>(1.0f + f) - std::bit_cast<uint32_t>(1.0f)) >> 19;
    const FogExpEntry& e = g_fogExp[i <= 47 ? i : 47];
    return e.slope * f + e.intercept;
}
