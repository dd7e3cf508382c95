#include "compiler/native/conversion_rules.h"

#include <cmath>

namespace {

// Whether a magnitude whose dropped bits are rem (half: the weight of the
// highest dropped bit) grows by one unit under the mode.
bool RoundsAway(bool negative, uint64_t kept, uint64_t rem, uint64_t half, EuRoundingMode mode) {
    if (rem == 0) return false;
    switch (mode) {
        case EuRoundingMode::kNearestEven:
            return rem > half || (rem == half && (kept & 1) != 0);
        case EuRoundingMode::kUp:
            return !negative;
        case EuRoundingMode::kDown:
            return negative;
        case EuRoundingMode::kTowardZero:
            return false;
    }
    return false;
}

// A magnitude m rounded to a 24-bit significand under the mode.
float RoundMagnitude(uint64_t m, bool negative, EuRoundingMode mode) {
    int shift = 0;
    while ((m >> shift) >= (uint64_t{1} << 24)) ++shift;
    uint64_t kept = m >> shift;
    if (shift > 0) {
        const uint64_t rem = m & ((uint64_t{1} << shift) - 1);
        if (RoundsAway(negative, kept, rem, uint64_t{1} << (shift - 1), mode)) ++kept;
    }
    const float magnitude = std::ldexp(static_cast<float>(kept), shift);
    return negative ? -magnitude : magnitude;
}

}  // namespace

int64_t EuFloatToInteger(double value, int64_t lo, int64_t hi) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(lo)) return lo;
    if (value >= static_cast<double>(hi)) return hi;
    return static_cast<int64_t>(std::trunc(value));
}

uint32_t EuFloatToIntegerBits(float value, EuIntegerType type) {
    switch (type) {
        case EuIntegerType::kS32:
            return static_cast<uint32_t>(EuFloatToInteger(value, INT32_MIN, INT32_MAX));
        case EuIntegerType::kU32:
            return static_cast<uint32_t>(EuFloatToInteger(value, 0, UINT32_MAX));
        case EuIntegerType::kS16:
            return static_cast<uint32_t>(EuFloatToInteger(value, INT16_MIN, INT16_MAX));
        case EuIntegerType::kU16:
            return static_cast<uint32_t>(EuFloatToInteger(value, 0, UINT16_MAX));
        case EuIntegerType::kS8:
            return static_cast<uint32_t>(EuFloatToInteger(value, INT8_MIN, INT8_MAX));
        case EuIntegerType::kU8:
            return static_cast<uint32_t>(EuFloatToInteger(value, 0, UINT8_MAX));
    }
    return 0;
}

uint32_t EuFloatToHalf(uint32_t bits, EuRoundingMode mode) {
    const uint32_t sign = (bits >> 16) & 0x8000;
    const bool negative = sign != 0;
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const uint32_t mantissa = bits & 0x7FFFFF;
    if (exponent == 0xFF) {
        if (mantissa == 0) return sign | 0x7C00;
        const uint32_t top = mantissa >> 13;
        return sign | 0x7C00 | (top != 0 ? top : 0x200);
    }
    if (exponent == 0 && mantissa == 0) return sign;
    // The value is significand x 2^scale.
    const uint64_t significand = exponent != 0 ? (mantissa | 0x800000) : mantissa;
    const int scale = exponent != 0 ? static_cast<int>(exponent) - 150 : -149;
    int top = 0;
    while ((significand >> (top + 1)) != 0) ++top;
    // The half's unit at this magnitude: 2^-24 for denormals, else 2^(E-10).
    int unit = scale + top - 10;
    if (unit < -24) unit = -24;
    const int drop = unit - scale;
    uint64_t kept;
    if (drop <= 0) {
        kept = significand << -drop;
    } else if (drop >= 40) {
        kept = 0;
        if (RoundsAway(negative, 0, 1, uint64_t{1} << 39, mode)) kept = 1;
    } else {
        kept = significand >> drop;
        const uint64_t rem = significand & ((uint64_t{1} << drop) - 1);
        if (RoundsAway(negative, kept, rem, uint64_t{1} << (drop - 1), mode)) ++kept;
    }
    // kept x 2^unit: the encoding is ((unit + 24) << 10) + kept, which also
    // carries a significand that rounded up to 2048 into the next exponent.
    const uint64_t encoded = (static_cast<uint64_t>(unit + 24) << 10) + kept;
    if (encoded >= 0x7C00) {
        const bool toInfinity = mode == EuRoundingMode::kNearestEven ||
                                mode == EuRoundingMode::kTowardZero ||
                                (mode == EuRoundingMode::kUp && !negative) ||
                                (mode == EuRoundingMode::kDown && negative);
        return sign | (toInfinity ? 0x7C00u : 0x7BFFu);
    }
    return sign | static_cast<uint32_t>(encoded);
}

uint32_t EuHalfToFloat(uint32_t half) {
    const uint32_t sign = (half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FF;
    if (exponent == 0x1F) return sign | 0x7F800000 | (mantissa << 13);
    if (exponent == 0) {
        if (mantissa == 0) return sign;
        // Normalise the half denormal.
        int32_t e = -14;
        while ((mantissa & 0x400) == 0) {
            mantissa <<= 1;
            --e;
        }
        mantissa &= 0x3FF;
        return sign | (static_cast<uint32_t>(e + 127) << 23) | (mantissa << 13);
    }
    return sign | ((exponent + 112) << 23) | (mantissa << 13);
}

float EuIntegerToFloat(int64_t value, EuRoundingMode mode) {
    const bool negative = value < 0;
    const uint64_t magnitude =
        negative ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return RoundMagnitude(magnitude, negative, mode);
}

float EuUnsignedToFloat(uint64_t value, EuRoundingMode mode) {
    return RoundMagnitude(value, false, mode);
}

double EuSaturateFloat(double value) {
    if (std::isnan(value) || value < 0.0) return 0.0;
    return value > 1.0 ? 1.0 : value;
}
