// Type conversions as the simulated GPU and the IL interpreter perform them.
// They are written from the IL's and the hardware's rules: IEEE rounding by
// an explicit mode, float to integer saturating with NaN giving 0, a
// saturated float destination clamped to [0, 1] with NaN giving +0.
#pragma once

#include <cstdint>

namespace sim_convert {

// The four IEEE rounding directions (the order of cr0 bits 5:4).
enum class Rounding : uint32_t { kNearestEven = 0, kUp = 1, kDown = 2, kTowardZero = 3 };

// The NaN every single-precision add, multiply or divide of the EU gives.
inline constexpr uint32_t kArithmeticNaN = 0x7FFFFFFF;

// A float or double truncated toward zero into [lo, hi]: NaN gives 0, a
// value at or past an end gives that end.
int64_t FloatToInteger(double value, int64_t lo, int64_t hi);

// An integer rounded once to single precision.
float SignedToFloat(int64_t value, Rounding mode);
float UnsignedToFloat(uint64_t value, Rounding mode);

// Half-precision bits of single-precision bits. Nearest, up and down round
// as IEEE does (overflow gives infinity, or the largest half where the
// mode rounds toward it). Toward zero drops the bits below the half's last
// place, as the truncating table conversion does, so that a magnitude of
// 2^16 or more gives infinity and one below gives at most 65504. A NaN
// keeps its sign and top ten mantissa bits (0x200 when they are all 0).
uint32_t FloatToHalf(uint32_t floatBits, Rounding mode);

// Single-precision bits of a half, exactly: a NaN keeps its payload.
uint32_t HalfToFloat(uint32_t half);

// A saturated float destination: NaN and values below 0 give +0, values
// above 1 give 1; -0 stays -0.
double Saturate(double value);

}  // namespace sim_convert
