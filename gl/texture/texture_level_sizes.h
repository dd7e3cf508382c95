// Size arithmetic of mip chains shared by the texture entry points.
#pragma once

#include <cstdint>

// floor(log2(value)); 0 for values below 2.
inline int32_t FloorLog2(int64_t value) {
    return value < 2 ? 0 : 63 - __builtin_clzll(static_cast<uint64_t>(value));
}

// A size halved `times` times, never below 1.
inline int32_t Halved(int32_t value, int times) {
    const int32_t v = times >= 31 ? 0 : value >> times;
    return v > 0 ? v : 1;
}

// ceil(value / by); the value itself for a divisor of 0 or less.
inline int32_t CeilDivide(int32_t value, int32_t by) {
    return by > 0 ? (value + by - 1) / by : value;
}
