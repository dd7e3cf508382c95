// Type conversions as an EU instruction performs them when it runs: float to
// integer saturates to the destination type with NaN giving 0, float to half
// and integer to float round by the rounding mode in bits 5:4 of cr0, and a
// saturated float destination clamps to [0, 1] with NaN giving 0. The
// constant folds and the test interpreter both use these, so that a folded
// result is the one the instruction would have given at run time.
#pragma once

#include <cstdint>

// Rounding modes, as coded in bits 5:4 of cr0.
enum class EuRoundingMode : uint32_t {
    kNearestEven = 0,
    kUp = 1,    // toward +infinity
    kDown = 2,  // toward -infinity
    kTowardZero = 3,
};

inline EuRoundingMode RoundingModeOfControl(uint32_t cr0) {
    return static_cast<EuRoundingMode>((cr0 >> 4) & 3);
}

// The one NaN that a single-precision add, multiply or divide gives,
// whatever NaN or invalid operation it came from. A move or select without
// source modifiers into its own type keeps the bits, a NaN's included.
inline constexpr uint32_t kEuArithmeticNaN = 0x7FFFFFFF;

// A float (or double) converted to an integer type whose range is [lo, hi]:
// NaN gives 0, values at or beyond an end give that end, the rest truncate
// toward zero.
int64_t EuFloatToInteger(double value, int64_t lo, int64_t hi);

// The integer types of the conversions, by their 32-bit result: narrow
// results are sign- or zero-extended by their type.
enum class EuIntegerType : uint32_t { kS32, kU32, kS16, kU16, kS8, kU8 };
uint32_t EuFloatToIntegerBits(float value, EuIntegerType type);

// Half-precision bits of a float under a rounding mode. Toward zero the
// mantissa is truncated, as the table conversion does: a value of 65536 or
// more becomes infinity. Otherwise a value past the largest half becomes
// infinity, or the largest finite half where the mode rounds toward it. A
// NaN keeps its sign and its top ten mantissa bits (a quiet NaN when those
// are all 0).
uint32_t EuFloatToHalf(uint32_t floatBits, EuRoundingMode mode);

// Single-precision bits of the half in the low 16 bits, exactly: half
// denormals are normalised, infinities keep their sign and a NaN its
// payload, shifted up by 13.
uint32_t EuHalfToFloat(uint32_t half);

// A signed or unsigned 64-bit integer rounded to single precision.
float EuIntegerToFloat(int64_t value, EuRoundingMode mode);
float EuUnsignedToFloat(uint64_t value, EuRoundingMode mode);

// A saturated float destination: NaN gives +0, values above 1 give 1,
// values below 0 give +0; -0 stays -0.
double EuSaturateFloat(double value);
