// The float-to-integer rounding of the software fragment path: adding 1.5 x
// 2^23 (single precision) or 1.5 x 2^52 (double precision) rounds to the
// nearest integer, ties to even, and leaves it in the low bits of the sum.
#pragma once

#include <cstdint>
#include <cstring>

inline uint32_t RoundedLowBits(float v) {
    const float sum = v + 12582912.0f;
    uint32_t bits;
    std::memcpy(&bits, &sum, sizeof bits);
    return bits;
}

inline uint32_t RoundedLowBits(double v) {
    const double sum = v + 6755399441055744.0;
    uint64_t bits;
    std::memcpy(&bits, &sum, sizeof bits);
    return static_cast<uint32_t>(bits);
}
