// Float arithmetic of the constant folds as the hardware does it: the nine
// float classes, table-driven add, multiply and divide that flush denormals
// unless they are preserved, maximum and minimum with their choice tables,
// the truncating float-to-half and exact half-to-float conversions and the
// packed vector-float immediate (four 8-bit floats). Host arithmetic runs
// under a fixed environment (round to nearest even, no flush to zero), so a
// fold never depends on the floating-point mode the application left.
#pragma once

#include <cfenv>
#include <cstdint>

#include "compiler/native/conversion_rules.h"

// Float classes of a 32-bit pattern.
enum FoldFloatClass : uint32_t {
    kFoldNegativeInfinity = 0,
    kFoldNegativeNormal = 1,
    kFoldNegativeDenormal = 2,
    kFoldNegativeZero = 3,
    kFoldPositiveZero = 4,
    kFoldPositiveDenormal = 5,
    kFoldPositiveNormal = 6,
    kFoldPositiveInfinity = 7,
    kFoldNaN = 8,
};

inline constexpr uint32_t kFoldNaNPattern = kEuArithmeticNaN;
inline constexpr uint32_t kFoldOne = 0x3F800000;
inline constexpr uint32_t kFoldMinusOne = 0xBF800000;

uint32_t ClassOfFoldFloat(uint32_t bits);
bool IsFoldFloatZero(uint32_t bits);
bool IsFoldFloatDenormal(uint32_t bits);

uint32_t FoldFloatAdd(uint32_t a, uint32_t b, bool preserveDenormals);
uint32_t FoldFloatMultiply(uint32_t a, uint32_t b, bool preserveDenormals);
uint32_t FoldFloatDivide(uint32_t a, uint32_t b, bool preserveDenormals);
// Fused multiply-add a x b + c with one rounding; flushed denormal operands
// and results become zeros of their sign.
uint32_t FoldFloatFusedMultiplyAdd(uint32_t a, uint32_t b, uint32_t c, bool preserveDenormals);
// Ordinary maximum or minimum of two normal numbers, else the choice tables.
uint32_t FoldFloatMaximum(uint32_t a, uint32_t b);
uint32_t FoldFloatMinimum(uint32_t a, uint32_t b);

// Half-precision bits (zero-extended) of a float, truncated: the
// conversion under rounding toward zero.
inline uint32_t FloatToHalfTruncating(uint32_t bits) {
    return EuFloatToHalf(bits, EuRoundingMode::kTowardZero);
}
// Single-precision bits of the half value in the low 16 bits, as the
// device widens it.
inline uint32_t HalfToFloat(uint32_t half) {
    return EuHalfToFloat(half);
}

// Packs four float patterns into a vector-float immediate; false when one
// cannot be represented.
bool PackVectorFloat(const uint32_t values[4], uint32_t* packed);
uint32_t UnpackVectorFloat(uint32_t packed, uint32_t channel);

float FoldBitsToFloat(uint32_t bits);
uint32_t FoldFloatToBits(float value);

// Round to nearest even without flush-to-zero or denormals-are-zero while it
// lives; the previous environment comes back at the end.
class FoldFloatEnvironment {
  public:
    FoldFloatEnvironment();
    ~FoldFloatEnvironment();
    FoldFloatEnvironment(const FoldFloatEnvironment&) = delete;
    FoldFloatEnvironment& operator=(const FoldFloatEnvironment&) = delete;

  private:
#if defined(__x86_64__) || defined(__i386__)
    // The control and status registers as found: the folds run under the
    // environment they ask for, set only when it differs.
    uint32_t savedCsr;
    uint16_t savedControl;
    uint16_t savedStatus;
#else
    fenv_t saved;
#endif
};
