// The float rules of the folds: classes, the special-value tables, the half
// conversions, the packed vector-float immediate and the fixed host mode.
#include "compiler/ir/float_fold_rules.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cfenv>
#include <cmath>

namespace float_fold_rules_test {

namespace {

uint32_t Bits(float f) {
    return FoldFloatToBits(f);
}
float Float(uint32_t b) {
    return FoldBitsToFloat(b);
}

TEST(FloatFoldRules, Classes) {
    const struct {
        uint32_t bits, cls;
    } cases[] = {{0xFF800000, 0}, {Bits(-2.0f), 1}, {0x80000001, 2}, {0x80000000, 3},
                 {0, 4},          {1, 5},           {Bits(1.0f), 6}, {0x7F800000, 7},
                 {0x7FC00000, 8}, {0xFFFFFFFF, 8}};
    for (const auto& c : cases) EXPECT_EQ(ClassOfFoldFloat(c.bits), c.cls) << std::hex << c.bits;
}

TEST(FloatFoldRules, SpecialValueTablesAndDenormalModes) {
    const uint32_t positiveDenormal = 0x00000010, negativeNormal = Bits(-1.0f);
    EXPECT_EQ(FoldFloatAdd(0, 0x80000000, false), 0u);
    EXPECT_EQ(FoldFloatAdd(0x80000000, 0x80000000, false), 0x80000000u);
    EXPECT_EQ(FoldFloatAdd(positiveDenormal, negativeNormal, false),
              Bits(-1.0f + Float(positiveDenormal)));
    EXPECT_EQ(FoldFloatAdd(positiveDenormal, positiveDenormal, false), 0u);
    EXPECT_EQ(FoldFloatAdd(positiveDenormal, positiveDenormal, true), 0x20u);
    EXPECT_EQ(FoldFloatAdd(0xFF800000, 0x7F800000, false), kFoldNaNPattern);
    EXPECT_EQ(FoldFloatDivide(Bits(1.0f), 0, false), 0x7F800000u);
    EXPECT_EQ(FoldFloatDivide(Bits(1.0f), positiveDenormal, false), 0x7F800000u);
    EXPECT_EQ(FoldFloatMultiply(0x7F800000, 0, false), kFoldNaNPattern);
    EXPECT_EQ(FoldFloatMultiply(Bits(-2.0f), 0, false), 0x80000000u);
    EXPECT_EQ(FoldFloatMultiply(Bits(3.0f), Bits(0.5f), false), Bits(1.5f));
    // The choice tables: a NaN first operand loses, a NaN second one too.
    EXPECT_EQ(FoldFloatMaximum(kFoldNaNPattern, Bits(1.0f)), Bits(1.0f));
    EXPECT_EQ(FoldFloatMaximum(Bits(1.0f), kFoldNaNPattern), Bits(1.0f));
    EXPECT_EQ(FoldFloatMinimum(0x80000000, 0), 0x80000000u);
    EXPECT_EQ(FoldFloatMaximum(0x80000000, 0), 0u);
    EXPECT_EQ(FoldFloatMinimum(Bits(2.0f), Bits(-3.0f)), Bits(-3.0f));
}

TEST(FloatFoldRules, HalfConversions) {
    EXPECT_EQ(FloatToHalfTruncating(Bits(65520.0f)), 0x7BFFu);
    EXPECT_EQ(FloatToHalfTruncating(Bits(1.0e-8f)), 0u);
    EXPECT_EQ(FloatToHalfTruncating(Bits(-1.0f)), 0xBC00u);
    EXPECT_EQ(FloatToHalfTruncating(Bits(1.0e6f)), 0x7C00u);
    EXPECT_EQ(FloatToHalfTruncating(0x7F800000), 0x7C00u);
    // A NaN whose payload lies below the kept bits stays a NaN.
    EXPECT_EQ(FloatToHalfTruncating(0x7F800001), 0x7E00u);
    EXPECT_EQ(FloatToHalfTruncating(0xFFC00000), 0xFE00u);
    EXPECT_EQ(FloatToHalfTruncating(Bits(std::ldexp(1.0f, -24))), 1u);
    EXPECT_EQ(HalfToFloat(0x0001), 0x33800000u);
    EXPECT_EQ(HalfToFloat(0x7C01), 0x7F802000u);
    EXPECT_EQ(HalfToFloat(0xFC00), 0xFF800000u);
    EXPECT_EQ(HalfToFloat(0x8000), 0x80000000u);
    EXPECT_EQ(HalfToFloat(0x3C00), Bits(1.0f));
    for (uint32_t h = 0; h < 0x10000; ++h) {
        const uint32_t f = HalfToFloat(h);
        if ((h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0) continue;
        EXPECT_EQ(FloatToHalfTruncating(f), h) << std::hex << h;
    }
}

TEST(FloatFoldRules, PackedVectorFloat) {
    const uint32_t values[4] = {Bits(0.5f), Bits(1.0f), Bits(2.0f), Bits(4.0f)};
    uint32_t packed = 0;
    ASSERT_TRUE(PackVectorFloat(values, &packed));
    EXPECT_EQ(packed, 0x50403020u);
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(UnpackVectorFloat(packed, c), values[c]);
    const uint32_t eighth[4] = {Bits(0.125f), Bits(1.0f), 0, 0};
    EXPECT_FALSE(PackVectorFloat(eighth, &packed));
    const uint32_t zeros[4] = {0, 0x80000000, Bits(-15.5f), Bits(0.1328125f)};
    ASSERT_TRUE(PackVectorFloat(zeros, &packed));
    EXPECT_EQ(packed, 0x01EF8000u);
    const uint32_t inexact[4] = {Bits(1.03125f), 0, 0, 0};
    EXPECT_FALSE(PackVectorFloat(inexact, &packed));
    const uint32_t infinite[4] = {0x7F800000, 0, 0, 0};
    EXPECT_FALSE(PackVectorFloat(infinite, &packed));
}

TEST(FloatFoldRules, FusedMultiplyAddRoundsOnce) {
    const float a = 1.0f + std::ldexp(1.0f, -23);
    const float c = -(1.0f + std::ldexp(1.0f, -22));
    EXPECT_EQ(FoldFloatFusedMultiplyAdd(Bits(a), Bits(a), Bits(c), true),
              Bits(std::ldexp(1.0f, -46)));
    // With denormals flushed a denormal result becomes a signed zero.
    const float tiny = std::ldexp(1.0f, -70);
    EXPECT_EQ(FoldFloatFusedMultiplyAdd(Bits(tiny), Bits(tiny), 0, false), 0u);
    EXPECT_NE(FoldFloatFusedMultiplyAdd(Bits(tiny), Bits(tiny), 0, true), 0u);
}

TEST(FloatFoldRules, HostModeDoesNotLeakIntoFolds) {
    const uint32_t third = Bits(1.0f / 3.0f);
    const uint32_t expected = FoldFloatAdd(third, Bits(1.0f), false);
    ASSERT_EQ(fesetround(FE_UPWARD), 0);
    uint32_t got;
    {
        FoldFloatEnvironment environment;
        got = FoldFloatAdd(third, Bits(1.0f), false);
    }
    EXPECT_EQ(fegetround(), FE_UPWARD);
    fesetround(FE_TONEAREST);
    EXPECT_EQ(got, expected);
}

TEST(FloatFoldRules, TheHostEnvironmentComesBackWhole) {
    // Upward rounding, flush-to-zero and denormals-are-zero, no exception
    // flag: a fold that raises the inexact flag leaves all of it as found.
    const uint32_t host = _mm_getcsr();
    ASSERT_EQ(fesetround(FE_UPWARD), 0);
    _mm_setcsr(_mm_getcsr() | 0x8040u);
    feclearexcept(FE_ALL_EXCEPT);
    const uint32_t before = _mm_getcsr();
    const float tiny = std::ldexp(1.0f, -140);
    uint32_t sum;
    uint32_t denormal;
    {
        FoldFloatEnvironment environment;
        sum = FoldFloatAdd(Bits(1.0f / 3.0f), Bits(1.0f), false);
        // Inside, denormals are kept: tiny + tiny is twice tiny.
        denormal = FoldFloatAdd(Bits(tiny), Bits(tiny), true);
    }
    const uint32_t after = _mm_getcsr();
    const int rounding = fegetround();
    const int raised = fetestexcept(FE_ALL_EXCEPT);
    _mm_setcsr(host);
    fesetround(FE_TONEAREST);
    feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(after, before);
    EXPECT_EQ(rounding, FE_UPWARD);
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(sum, Bits(1.0f / 3.0f + 1.0f));
    EXPECT_EQ(denormal, Bits(std::ldexp(1.0f, -139)));
}

}  // namespace

}  // namespace float_fold_rules_test
