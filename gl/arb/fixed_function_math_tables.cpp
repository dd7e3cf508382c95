#include "gl/arb/fixed_function_math_tables.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {
float g_log2Table[kLog2TableSize];
float g_expTable[kExpTableSize];

// Breakpoint k: the float whose bit pattern lies k * 2^19 above that of
// 1.0625, minus 1 (sixteen breakpoints per octave).
double ExpBreakpoint(int k) {
    const uint32_t bits = std::bit_cast<uint32_t>(1.0625f) + static_cast<uint32_t>(k) * (1u << 19);
    return static_cast<double>(std::bit_cast<float>(bits)) - 1.0;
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

void InitExpApproximationTable() {
    for (int k = 0; k < kExpSegmentCount; ++k) {
        const double x0 = ExpBreakpoint(k);
        const double x1 = ExpBreakpoint(k + 1);
        const double slope = (std::exp(-x1) - std::exp(-x0)) / (x1 - x0);
        g_expTable[2 * k] = static_cast<float>(std::exp(-x0) - slope * x0);
        g_expTable[2 * k + 1] = static_cast<float>(slope);
    }
    g_expTable[0] = 1.0f;
    g_expTable[96] = 0.0f;
    g_expTable[97] = 0.0f;
}

const float* GetExpApproximationTable() {
    return g_expTable;
}
