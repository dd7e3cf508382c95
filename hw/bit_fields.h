// Bit fields of packet dwords: `count` bits at bit `low`.
#pragma once

#include <cstdint>

inline constexpr uint32_t WithBits(uint32_t word, int low, int count, uint32_t value) {
    const uint32_t mask = (count >= 32 ? ~0u : ((1u << count) - 1)) << low;
    return (word & ~mask) | ((value << low) & mask);
}

inline constexpr uint32_t BitsOf(uint32_t word, int low, int count) {
    return (word >> low) & (count >= 32 ? ~0u : ((1u << count) - 1));
}
