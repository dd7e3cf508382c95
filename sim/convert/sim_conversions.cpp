#include "sim/convert/sim_conversions.h"

#include <bit>
#include <cmath>

namespace sim_convert {

namespace {

// A magnitude significand x 2^exponent rounded to `bits` significant bits,
// with no bits kept below 2^minExponent (the denormal range): the rounded
// significand (below 2^bits, or exactly 2^bits when it carried) and its
// exponent.
struct Rounded {
    uint64_t significand;
    int exponent;
};

Rounded RoundMagnitude(uint64_t significand, int exponent, int bits, int minExponent, bool negative,
                       Rounding mode) {
    if (significand == 0) return {0, minExponent};
    const int width = 64 - std::countl_zero(significand);
    int drop = width - bits;
    if (exponent + drop < minExponent) drop = minExponent - exponent;
    if (drop <= 0) return {significand, exponent};
    uint64_t kept = 0;
    bool exactHalf = false, aboveHalf = false, inexact = false;
    if (drop >= 64) {
        inexact = true;  // every bit dropped: less than half a unit
    } else {
        kept = significand >> drop;
        const uint64_t rest = significand & ((uint64_t{1} << drop) - 1);
        const uint64_t half = uint64_t{1} << (drop - 1);
        inexact = rest != 0;
        exactHalf = rest == half;
        aboveHalf = rest > half;
    }
    bool up = false;
    if (inexact) {
        switch (mode) {
            case Rounding::kNearestEven:
                up = aboveHalf || (exactHalf && (kept & 1) != 0);
                break;
            case Rounding::kUp:
                up = !negative;
                break;
            case Rounding::kDown:
                up = negative;
                break;
            case Rounding::kTowardZero:
                break;
        }
    }
    return {kept + (up ? 1 : 0), exponent + drop};
}

float IntegerMagnitudeToFloat(uint64_t magnitude, bool negative, Rounding mode) {
    const Rounded r = RoundMagnitude(magnitude, 0, 24, -149, negative, mode);
    // Every 64-bit integer is far inside the float range: ldexp is exact.
    const float value = std::ldexp(static_cast<float>(r.significand), r.exponent);
    return negative ? -value : value;
}

}  // namespace

int64_t FloatToInteger(double value, int64_t lo, int64_t hi) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(lo)) return lo;
    if (value >= static_cast<double>(hi)) return hi;
    return static_cast<int64_t>(value);  // C++ truncates toward zero
}

float SignedToFloat(int64_t value, Rounding mode) {
    const bool negative = value < 0;
    const uint64_t magnitude = negative ? ~static_cast<uint64_t>(value) + 1 : value;
    return IntegerMagnitudeToFloat(magnitude, negative, mode);
}

float UnsignedToFloat(uint64_t value, Rounding mode) {
    return IntegerMagnitudeToFloat(value, false, mode);
}

uint32_t FloatToHalf(uint32_t bits, Rounding mode) {
    const uint32_t sign = (bits >> 31) << 15;
    const bool negative = sign != 0;
    const uint32_t biased = (bits >> 23) & 0xFF, fraction = bits & 0x7FFFFF;
    constexpr uint32_t kInfinity = 0x7C00, kLargest = 0x7BFF;
    if (biased == 0xFF) {
        if (fraction == 0) return sign | kInfinity;
        const uint32_t top = fraction >> 13;
        return sign | kInfinity | (top != 0 ? top : 0x200);
    }
    // The value is significand x 2^exponent; a half keeps 11 bits and none
    // below 2^-24.
    const uint64_t significand = biased != 0 ? (fraction | 0x800000) : fraction;
    const int exponent = biased != 0 ? static_cast<int>(biased) - 150 : -149;
    if (significand == 0) return sign;
    if (mode == Rounding::kTowardZero) {
        // Truncation: magnitudes of 2^16 and more are infinite.
        if (biased >= 127 + 16) return sign | kInfinity;
    }
    const Rounded r = RoundMagnitude(significand, exponent, 11, -24, negative, mode);
    if (r.significand == 0) return sign;
    // Normalise to the half's encoding: value = s x 2^e with s < 2^11.
    uint64_t s = r.significand;
    int e = r.exponent;
    if (s == (uint64_t{1} << 11)) {
        s >>= 1;
        ++e;
    }
    // Widen small significands so that the top bit sits at 2^10 unless the
    // value is a denormal (e stays at least -24).
    while (s < (uint64_t{1} << 10) && e > -24) {
        s <<= 1;
        --e;
    }
    const bool denormal = s < (uint64_t{1} << 10);
    const int biasedHalf = denormal ? 0 : e + 10 + 15;
    if (biasedHalf >= 31) {
        const bool toInfinity = mode == Rounding::kNearestEven ||
                                (mode == Rounding::kUp && !negative) ||
                                (mode == Rounding::kDown && negative);
        return sign | (toInfinity ? kInfinity : kLargest);
    }
    const uint32_t mantissa = static_cast<uint32_t>(s) & 0x3FF;
    return sign | (static_cast<uint32_t>(biasedHalf) << 10) | mantissa;
}

uint32_t HalfToFloat(uint32_t half) {
    const uint32_t sign = (half & 0x8000u) << 16;
    const uint32_t biased = (half >> 10) & 0x1F, mantissa = half & 0x3FF;
    if (biased == 0x1F) return sign | 0x7F800000 | (mantissa << 13);
    if (biased == 0 && mantissa == 0) return sign;
    // mantissa x 2^-24 for a denormal, (1024 + mantissa) x 2^(biased - 25)
    // otherwise: both exact in single precision.
    const float magnitude = biased == 0 ? std::ldexp(static_cast<float>(mantissa), -24)
                                        : std::ldexp(static_cast<float>(1024 + mantissa),
                                                     static_cast<int>(biased) - 25);
    return sign | std::bit_cast<uint32_t>(magnitude);
}

double Saturate(double value) {
    if (std::isnan(value) || value < 0.0) return 0.0;
    if (value > 1.0) return 1.0;
    return value;
}

}  // namespace sim_convert
