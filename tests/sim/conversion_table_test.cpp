// The simulators' conversions and the back end's conversion rules, each
// checked against the host's own conversions (the SSE and F16C converters
// under an explicit rounding mode) over one table of inputs: edge values,
// every float exponent and a stream of random bit patterns. Where the GPU's
// rules differ from IEEE (NaN to integer, saturation, truncation to half,
// NaN payloads) the expected value applies the rule to the host's result.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compiler/native/conversion_rules.h"
#include "sim/convert/sim_conversions.h"

namespace {

// One implementation under test; modes are 0 nearest even, 1 up, 2 down,
// 3 toward zero.
struct Conversions {
    const char* name;
    uint32_t (*floatToHalf)(uint32_t bits, uint32_t mode);
    uint32_t (*halfToFloat)(uint32_t half);
    float (*signedToFloat)(int64_t value, uint32_t mode);
    float (*unsignedToFloat)(uint64_t value, uint32_t mode);
    int64_t (*floatToInteger)(double value, int64_t lo, int64_t hi);
    double (*saturate)(double value);
};

const Conversions kImplementations[] = {
    {"simulator",
     [](uint32_t b, uint32_t m) {
         return sim_convert::FloatToHalf(b, static_cast<sim_convert::Rounding>(m));
     },
     sim_convert::HalfToFloat,
     [](int64_t v, uint32_t m) {
         return sim_convert::SignedToFloat(v, static_cast<sim_convert::Rounding>(m));
     },
     [](uint64_t v, uint32_t m) {
         return sim_convert::UnsignedToFloat(v, static_cast<sim_convert::Rounding>(m));
     },
     sim_convert::FloatToInteger, sim_convert::Saturate},
    {"back end",
     [](uint32_t b, uint32_t m) { return EuFloatToHalf(b, static_cast<EuRoundingMode>(m)); },
     EuHalfToFloat,
     [](int64_t v, uint32_t m) { return EuIntegerToFloat(v, static_cast<EuRoundingMode>(m)); },
     [](uint64_t v, uint32_t m) { return EuUnsignedToFloat(v, static_cast<EuRoundingMode>(m)); },
     EuFloatToInteger, EuSaturateFloat},
};

constexpr int kHostModes[4] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

__attribute__((target("f16c"))) uint32_t HostFloatToHalf(float value, uint32_t mode) {
    __m128 v = _mm_set_ss(value);
    __m128i h;
    switch (mode) {
        case 0:
            h = _mm_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT);
            break;
        case 1:
            h = _mm_cvtps_ph(v, _MM_FROUND_TO_POS_INF);
            break;
        case 2:
            h = _mm_cvtps_ph(v, _MM_FROUND_TO_NEG_INF);
            break;
        default:
            h = _mm_cvtps_ph(v, _MM_FROUND_TO_ZERO);
            break;
    }
    return static_cast<uint32_t>(_mm_extract_epi16(h, 0));
}

__attribute__((target("f16c"))) uint32_t HostHalfToFloat(uint32_t half) {
    return std::bit_cast<uint32_t>(_mm_cvtss_f32(_mm_cvtph_ps(_mm_cvtsi32_si128(half))));
}

// The GPU's float to half under a mode: the host's IEEE result, but a NaN
// keeps its sign and top ten mantissa bits without being made quiet (0x200
// when they are all 0), and toward zero truncates, so that 2^16 and more
// give infinity.
uint32_t ExpectedHalf(uint32_t bits, uint32_t mode) {
    const float value = std::bit_cast<float>(bits);
    const uint32_t sign = (bits >> 16) & 0x8000;
    if (std::isnan(value)) {
        const uint32_t top = (bits & 0x7FFFFF) >> 13;
        return sign | 0x7C00 | (top != 0 ? top : 0x200);
    }
    if (mode == 3 && std::isfinite(value) && std::fabs(value) >= 65536.0f) return sign | 0x7C00;
    return HostFloatToHalf(value, mode);
}

// A half widened: the host's exact result, a NaN keeping its payload bits.
uint32_t ExpectedFloat(uint32_t half) {
    if ((half & 0x7C00) == 0x7C00 && (half & 0x3FF) != 0)
        return ((half & 0x8000u) << 16) | 0x7F800000 | ((half & 0x3FF) << 13);
    return HostHalfToFloat(half);
}

float HostSignedToFloat(int64_t value, uint32_t mode) {
    std::fesetround(kHostModes[mode]);
    volatile int64_t v = value;
    const float f = static_cast<float>(v);  // cvtsi2ss, rounded by MXCSR
    std::fesetround(FE_TONEAREST);
    return f;
}

float HostUnsignedToFloat(uint64_t value, uint32_t mode) {
    std::fesetround(kHostModes[mode]);
    // Exact in the x87's 64-bit significand, then rounded once.
    volatile long double wide = static_cast<long double>(value);
    const float f = static_cast<float>(wide);
    std::fesetround(FE_TONEAREST);
    return f;
}

// Truncation toward zero, saturated to [lo, hi], NaN giving 0.
int64_t ExpectedInteger(double value, int64_t lo, int64_t hi) {
    if (std::isnan(value)) return 0;
    const double t = std::trunc(value);
    if (t <= static_cast<double>(lo)) return lo;
    if (t >= static_cast<double>(hi)) return hi;
    return std::llrint(t);
}

// Floats of every exponent with mantissas at the half's rounding
// boundaries, the edges of the half and integer ranges, NaNs, and a fixed
// stream of random bit patterns.
std::vector<uint32_t> FloatTable() {
    std::vector<uint32_t> table;
    const uint32_t mantissas[] = {0,      1,      0x0FFF, 0x1000,   0x1001,   0x1FFF,
                                  0x2000, 0x3000, 0x5000, 0x7FE000, 0x7FF000, 0x7FFFFF};
    for (uint32_t e = 0; e < 256; ++e)
        for (const uint32_t m : mantissas)
            for (const uint32_t sign : {0u, 0x80000000u}) table.push_back(sign | (e << 23) | m);
    for (const float f :
         {65504.0f,      65519.99f,     65520.0f,       65535.996f, 65536.0f,      5.9604645e-8f,
          2.9802322e-8f, 2.9802326e-8f, 6.1035156e-5f,  6.1030e-5f, 2147483520.0f, 2147483648.0f,
          4294967040.0f, 4294967296.0f, -2147483904.0f, 32767.5f,   -32768.5f,     255.9f,
          -0.9f,         0.5f,          1.0f,           1.5f})
        table.push_back(std::bit_cast<uint32_t>(f));
    std::mt19937 random(1234);
    for (int i = 0; i < 100000; ++i) table.push_back(random());
    return table;
}

std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof(text), "%#llx", static_cast<unsigned long long>(v));
    return text;
}

TEST(ConversionTable, FloatToHalfUnderEveryMode) {
    const std::vector<uint32_t> table = FloatTable();
    for (const Conversions& c : kImplementations)
        for (uint32_t mode = 0; mode < 4; ++mode) {
            int failures = 0;
            for (const uint32_t bits : table) {
                const uint32_t expected = ExpectedHalf(bits, mode), got = c.floatToHalf(bits, mode);
                if (expected != got && ++failures <= 5)
                    ADD_FAILURE() << c.name << " mode " << mode << " float " << Hex(bits)
                                  << ": expected " << Hex(expected) << ", got " << Hex(got);
            }
            EXPECT_EQ(failures, 0) << c.name << " mode " << mode;
        }
}

TEST(ConversionTable, EveryHalfWidensExactly) {
    for (const Conversions& c : kImplementations)
        for (uint32_t half = 0; half < 0x10000; ++half)
            ASSERT_EQ(c.halfToFloat(half), ExpectedFloat(half)) << c.name << " half " << Hex(half);
}

TEST(ConversionTable, IntegersRoundOnceUnderEveryMode) {
    std::vector<int64_t> table = {
        0,          1,          -1,         16777216,  16777217,  16777218,  16777219,
        -16777217,  -16777219,  INT32_MAX,  INT32_MIN, INT64_MAX, INT64_MIN, (int64_t{1} << 53) + 1,
        0x7FFFFFBF, 0x7FFFFFC0, -0x7FFFFFC1};
    std::mt19937_64 random(99);
    for (int i = 0; i < 50000; ++i) {
        const uint64_t r = random();
        table.push_back(static_cast<int64_t>(r >> (r & 63)));
        table.push_back(static_cast<int32_t>(r));
    }
    for (const Conversions& c : kImplementations)
        for (uint32_t mode = 0; mode < 4; ++mode)
            for (const int64_t v : table) {
                ASSERT_EQ(std::bit_cast<uint32_t>(c.signedToFloat(v, mode)),
                          std::bit_cast<uint32_t>(HostSignedToFloat(v, mode)))
                    << c.name << " mode " << mode << " signed " << v;
                const uint64_t u = static_cast<uint64_t>(v);
                ASSERT_EQ(std::bit_cast<uint32_t>(c.unsignedToFloat(u, mode)),
                          std::bit_cast<uint32_t>(HostUnsignedToFloat(u, mode)))
                    << c.name << " mode " << mode << " unsigned " << u;
                const uint32_t u32 = static_cast<uint32_t>(v);
                ASSERT_EQ(std::bit_cast<uint32_t>(c.unsignedToFloat(u32, mode)),
                          std::bit_cast<uint32_t>(HostUnsignedToFloat(u32, mode)))
                    << c.name << " mode " << mode << " unsigned " << u32;
            }
}

TEST(ConversionTable, FloatsToIntegersTruncateAndSaturate) {
    struct Range {
        int64_t lo, hi;
    };
    const Range ranges[] = {{INT32_MIN, INT32_MAX}, {0, UINT32_MAX},      {INT16_MIN, INT16_MAX},
                            {0, UINT16_MAX},        {INT8_MIN, INT8_MAX}, {0, UINT8_MAX}};
    const std::vector<uint32_t> table = FloatTable();
    for (const Conversions& c : kImplementations)
        for (const Range& r : ranges)
            for (const uint32_t bits : table) {
                const double value = std::bit_cast<float>(bits);
                ASSERT_EQ(c.floatToInteger(value, r.lo, r.hi), ExpectedInteger(value, r.lo, r.hi))
                    << c.name << " float " << Hex(bits) << " into [" << r.lo << ", " << r.hi << "]";
            }
}

TEST(ConversionTable, SaturatedFloatsClampToUnitRange) {
    struct Case {
        double in, out;
    };
    const Case cases[] = {{0.25, 0.25}, {1.0, 1.0},      {1.0000001, 1.0},
                          {-0.5, 0.0},  {INFINITY, 1.0}, {-INFINITY, 0.0},
                          {NAN, 0.0},   {-NAN, 0.0},     {1e-45, 1e-45}};
    for (const Conversions& c : kImplementations) {
        for (const Case& k : cases)
            EXPECT_EQ(std::bit_cast<uint64_t>(c.saturate(k.in)), std::bit_cast<uint64_t>(k.out))
                << c.name << " " << k.in;
        EXPECT_TRUE(std::signbit(c.saturate(-0.0))) << c.name << ": -0 stays -0";
    }
}

}  // namespace
