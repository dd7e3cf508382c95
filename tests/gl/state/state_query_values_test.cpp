// The shared switch's constant table and the conversions of the six
// whole-state getters, checked against GL's rules computed here.
#include "gl/state/state_query_values.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <set>
#include <vector>

#include "gl/pixel/pixel_state.h"
#include "gl/state/state_query_switch.h"

namespace {

TEST(StateQuerySwitchTest, TableHoldsEachStateEnumOnceInOrder) {
    // The 489 state enums, GL_DEBUG_GROUP_STACK_DEPTH of GL_KHR_debug and
    // GL_RGBA_SIGNED_COMPONENTS_EXT of GL_EXT_packed_float.
    ASSERT_EQ(StateRowCount(), 491u);
    std::set<GLenum> seen;
    for (size_t i = 0; i < StateRowCount(); ++i) {
        const StateRow& row = StateRows()[i];
        EXPECT_TRUE(seen.insert(row.pname).second) << std::hex << row.pname;
        EXPECT_EQ(FindStateRow(row.pname), &row);
        EXPECT_LE(row.count, 16) << std::hex << row.pname;
    }
    EXPECT_EQ(FindStateRow(GL_DEPTH_TEST), nullptr);  // a capability, not a case
    EXPECT_EQ(FindStateRow(0x1234), nullptr);
}

TEST(StateQuerySwitchTest, SampleRowsCarryTheirKindCountAndCondition) {
    struct Sample {
        GLenum pname;
        StateKind kind;
        int count;
        StateCondition condition;
    };
    const Sample samples[] = {
        {GL_CURRENT_COLOR, StateKind::N, 4, StateCondition::None},
        {GL_VIEWPORT, StateKind::F, 4, StateCondition::None},
        {GL_DEPTH_RANGE, StateKind::D, 2, StateCondition::None},
        {GL_MODELVIEW_MATRIX, StateKind::M, 16, StateCondition::None},
        {GL_MODELVIEW_STACK_DEPTH, StateKind::C, 1, StateCondition::None},
        {GL_TIMESTAMP, StateKind::T, 1, StateCondition::None},
        {GL_STENCIL_VALUE_MASK, StateKind::U, 1, StateCondition::None},
        {GL_ACTIVE_TEXTURE, StateKind::S, 1, StateCondition::None},
        {GL_COLOR_WRITEMASK, StateKind::B, 4, StateCondition::None},
        {GL_POLYGON_MODE, StateKind::U, 2, StateCondition::None},
        {GL_PATCH_DEFAULT_OUTER_LEVEL, StateKind::F, 4, StateCondition::Tessellation},
        {GL_MAP2_GRID_SEGMENTS, StateKind::S, 2, StateCondition::None},
        {GL_BLEND_COLOR, StateKind::N, 4, StateCondition::BlendColor},
        {GL_MAX_SUBROUTINES, StateKind::S, 1, StateCondition::ShaderSubroutine},
        {GL_MAX_SUBROUTINE_UNIFORM_LOCATIONS, StateKind::U, 1, StateCondition::ShaderSubroutine},
        {GL_MAX_COMBINED_ATOMIC_COUNTERS, StateKind::S, 1, StateCondition::AtomicCounters},
        {GL_SHADER_BINARY_FORMATS, StateKind::S, 0, StateCondition::None},
        {0x898D, StateKind::M, 16, StateCondition::OesMatrixGet},
        {0x9420, StateKind::B, 1, StateCondition::PerfQueries},
    };
    for (const Sample& s : samples) {
        const StateRow* row = FindStateRow(s.pname);
        ASSERT_NE(row, nullptr) << std::hex << s.pname;
        EXPECT_EQ(row->kind, s.kind) << std::hex << s.pname;
        EXPECT_EQ(row->count, s.count) << std::hex << s.pname;
        EXPECT_EQ(row->condition, s.condition) << std::hex << s.pname;
    }
    struct Constant {
        GLenum pname;
        double value;
    };
    const Constant constants[] = {
        {GL_MAX_LIGHTS, 8},
        {GL_MIN_PROGRAM_TEXEL_OFFSET, -8},
        {GL_MAX_TEXTURE_LOD_BIAS, 15.0},
        {GL_MAX_ELEMENT_INDEX, 4294967295.0},
        {GL_MAX_TESS_PATCH_COMPONENTS, 120},
        {GL_MAX_SHADER_STORAGE_BLOCK_SIZE, 16777216},
        {GL_MAX_GEOMETRY_ATOMIC_COUNTERS, 0},
        {GL_MAX_FRAGMENT_ATOMIC_COUNTERS, 4096},
        {GL_MAX_TESS_EVALUATION_SHADER_STORAGE_BLOCKS, 0},
        {GL_MIN_FRAGMENT_INTERPOLATION_OFFSET, -0.5},
        {GL_LAYER_PROVOKING_VERTEX, GL_FIRST_VERTEX_CONVENTION},
        {0x9412, 1024},
    };
    for (const Constant& c : constants) {
        const StateRow* row = FindStateRow(c.pname);
        ASSERT_NE(row, nullptr) << std::hex << c.pname;
        EXPECT_EQ(row->constant, c.value) << std::hex << c.pname;
    }
}

TEST(StateQueryValuesTest, FloatsRoundHalfAwayFromZero) {
    EXPECT_EQ(RoundFloatToInt(2.5f), 3);
    EXPECT_EQ(RoundFloatToInt(1.49f), 1);
    EXPECT_EQ(RoundFloatToInt(1.5f), 2);
    EXPECT_EQ(RoundFloatToInt(-1.5f), -2);
    EXPECT_EQ(RoundFloatToInt(0.49f), 0);
    EXPECT_EQ(RoundFloatToInt(-0.49f), 0);
    // The largest float below 0.5, and odd integers from 2^23 on, where a
    // single-precision sum with 0.5 would round up.
    EXPECT_EQ(RoundFloatToInt(0.49999997f), 0);
    EXPECT_EQ(RoundFloatToInt(-0.49999997f), 0);
    EXPECT_EQ(RoundFloatToInt(8388609.0f), 8388609);
    EXPECT_EQ(RoundFloatToInt(-8388609.0f), -8388609);
    EXPECT_EQ(RoundFloatToInt(8388607.5f), 8388608);
    // Outside GLint and NaN: 0x80000000, never a raw conversion.
    EXPECT_EQ(RoundFloatToInt(std::nanf("")), INT32_MIN);
    EXPECT_EQ(RoundFloatToInt(3e9f), INT32_MIN);
    EXPECT_EQ(RoundFloatToInt(-3e9f), INT32_MIN);
    EXPECT_EQ(RoundFloatToInt(2147483520.0f), 2147483520);
}

// The integer getter converts whole vectors of floats: each count (the
// vector paths of 4 and 16 and the others) answers what the rule gives for
// each element, computed here in extended precision.
TEST(StateQueryValuesTest, FloatVectorsRoundLikeEachElement) {
    const float values[16] = {2.5f,           1.49f,         -1.5f,       0.49999997f,
                              -0.49999997f,   8388609.0f,    -8388609.0f, 8388607.5f,
                              std::nanf(""),  3e9f,          -3e9f,       2147483520.0f,
                              -2147483648.0f, 2147483648.0f, -0.0f,       INFINITY};
    const auto rule = [](float v) {
        const long double r = std::round(static_cast<long double>(v));
        if (std::isnan(r) || r <= -2147483648.0L || r > 2147483647.0L) return GLint{INT32_MIN};
        return static_cast<GLint>(r);
    };
    for (const int count : {1, 3, 4, 5, 16}) {
        for (int start = 0; start + count <= 16; start += count) {
            StateValue v{};
            v.kind = StateKind::F;
            v.count = count;
            std::memcpy(v.f, values + start, sizeof(float) * count);
            GLint out[17];
            std::fill(std::begin(out), std::end(out), 0x5A5A5A5A);
            ASSERT_TRUE(ConvertStateValue(v, out));
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(out[i], rule(values[start + i])) << count << " " << values[start + i];
            }
            EXPECT_EQ(out[count], 0x5A5A5A5A) << count;
        }
    }
}

TEST(StateQueryValuesTest, NormalizedValuesMapToNearestEvenWhateverTheRoundingMode) {
    struct Case {
        double value;
        GLint expected;
    };
    const Case cases[] = {
        {1.0, 2147483647},
        {0.0, 0},
        {0.5, 1073741824},
        {-0.5, -1073741824},
        {-1.0, -2147483647},
        {-2.0, -2147483647},
        {2.0, 2147483647},
        {0.25, 536870912},
        {1e-300, 0},
        {-1e-300, 0},
        // 0.75 x (2^31 - 1) = 1610612735.25 -> ...735
        {0.75, 1610612735},
        // 2^-32 x (2^31 - 1) = 0.49999999976... -> 0; 2^-31 -> 0.99999999953 -> 1
        {std::ldexp(1.0, -32), 0},
        {std::ldexp(1.0, -31), 1},
    };
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        for (const Case& c : cases) EXPECT_EQ(NormalizedToInt(c.value), c.expected) << c.value;
        EXPECT_EQ(NormalizedToInt(std::nan("")), 2147483647);
    }
    std::fesetround(FE_TONEAREST);
    // A tie: v x (2^31 - 1) = k + 0.5 exactly for v = (2k + 1) / (2^32 - 2).
    const double tieEven = 5.0 / 4294967294.0;  // 2.5 -> 2 (ties to even) unless inexact
    const double product = tieEven * 2147483647.0;
    if (product == 2.5) {
        EXPECT_EQ(NormalizedToInt(tieEven), 2);
    }
    GLint out[4];
    const float colour[4] = {1.0f, 0.0f, 0.5f, -1.0f};
    Vector4ToNormalizedInt(out, colour);
    EXPECT_EQ(out[0], 2147483647);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 1073741824);
    EXPECT_EQ(out[3], -2147483647);
}

TEST(StateQueryValuesTest, TruncationToInt64FlagsNaNAndOverflow) {
    EXPECT_EQ(TruncateToInt64(-2.9), -2);
    EXPECT_EQ(TruncateToInt64(1.5), 1);
    EXPECT_EQ(TruncateToInt64(std::nan("")), INT64_MIN);
    EXPECT_EQ(TruncateToInt64(1e30), INT64_MIN);
    EXPECT_EQ(TruncateToInt64(-1e30), INT64_MIN);
    EXPECT_EQ(TruncateToInt64(-9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(TruncateToInt64(9223372036854774784.0), 9223372036854774784LL);
}

TEST(StateQueryValuesTest, FixedPointClampsAtTheDecimalThreshold) {
    struct Case {
        double value;
        uint32_t expected;
    };
    const Case cases[] = {
        {1.0, 0x10000},
        {2.5, 0x28000},
        {-0.5, 0xFFFF8000},
        {static_cast<double>(32767.654f), 0x7FFFA780},  // the float 32767.654296875
        {32767.65535, 0x7FFFFFFF},  // the nearest double lies just above the threshold
        {32767.6553, 0x7FFFA7C1},
        {32767.66, 0x7FFFFFFF},
        {-40000.0, 0x80000001},
        {-32767.66, 0x80000001},
        {std::nan(""), 0x80000000},
    };
    for (const Case& c : cases) {
        GLfixed out = 0;
        RealToFixed(&out, c.value);
        EXPECT_EQ(static_cast<uint32_t>(out), c.expected) << c.value;
    }
    const struct {
        int32_t value;
        uint32_t expected;
    } ints[] = {{4, 0x40000},        {8, 0x80000},        {-1, 0xFFFF0000},    {-32768, 0x80000001},
                {32767, 0x7FFF0000}, {32768, 0x7FFFFFFF}, {-32767, 0x80010000}};
    for (const auto& c : ints) {
        GLfixed out = 0;
        IntToFixed(&out, c.value);
        EXPECT_EQ(static_cast<uint32_t>(out), c.expected) << c.value;
    }
    GLfixed out = 0;
    Int64ToFixed(&out, 40000);
    EXPECT_EQ(static_cast<uint32_t>(out), 0x7FFFFFFFu);
}

// Each kind in each getter: one value per kind through all six conversions.
TEST(StateQueryValuesTest, EachKindConvertsPerGetter) {
    StateValue v{};
    v.count = 1;
    struct Expect {
        StateKind kind;
        double d;
        float f;
        GLint i;
        GLint64 i64;
        GLboolean b;
        uint32_t x;
    };
    const auto check = [&](const Expect& e) {
        v.kind = e.kind;
        GLdouble d = -7;
        GLfloat f = -7;
        GLint i = -7;
        GLint64 i64 = -7;
        GLboolean b = 7;
        GLfixed x = -7;
        ASSERT_TRUE(ConvertStateValue(v, &d));
        ASSERT_TRUE(ConvertStateValue(v, &f));
        ASSERT_TRUE(ConvertStateValue(v, &i));
        ASSERT_TRUE(ConvertStateValue(v, &i64));
        ASSERT_TRUE(ConvertStateValue(v, &b));
        ASSERT_TRUE(ConvertStateValueToFixed(v, &x));
        EXPECT_EQ(d, e.d);
        EXPECT_EQ(f, e.f);
        EXPECT_EQ(i, e.i);
        EXPECT_EQ(i64, e.i64);
        EXPECT_EQ(b, e.b);
        EXPECT_EQ(static_cast<uint32_t>(x), e.x);
    };
    v.f[0] = 1.5f;
    check({StateKind::F, 1.5, 1.5f, 2, 1, GL_TRUE, 0x18000});
    check({StateKind::M, 1.5, 1.5f, 2, 1, GL_TRUE, 0x18000});
    check({StateKind::N, 1.5, 1.5f, 2147483647, 1, GL_TRUE, 0x18000});
    v.f[0] = -0.0f;
    check({StateKind::F, -0.0, -0.0f, 0, 0, GL_FALSE, 0});
    v.f[0] = std::nanf("");
    v.kind = StateKind::F;
    GLboolean nanFlag = 0;
    ConvertStateValue(v, &nanFlag);
    EXPECT_EQ(nanFlag, GL_TRUE);
    v.d[0] = 0.5;
    check({StateKind::D, 0.5, 0.5f, 1073741824, 0, GL_TRUE, 0x8000});
    v.u[0] = 0xFFFFFFFFu;
    check({StateKind::U, 4294967295.0, 4294967296.0f, -1, 4294967295LL, GL_TRUE, 0xFFFFFFFF});
    v.s[0] = -32768;
    check({StateKind::S, -32768.0, -32768.0f, -32768, -32768, GL_TRUE, 0x80000001});
    v.s[0] = GL_TEXTURE0;
    check({StateKind::S, GL_TEXTURE0, GL_TEXTURE0, GL_TEXTURE0, GL_TEXTURE0, GL_TRUE, 0x7FFFFFFF});
    v.b[0] = 1;
    check({StateKind::B, 1.0, 1.0f, 1, 1, GL_TRUE, 0x10000});
    v.c[0] = 3;
    check({StateKind::C, 3.0, 3.0f, 3, 3, GL_TRUE, 0x30000});
    v.t[0] = 0x123456789ull;
    check({StateKind::T, 4886718345.0, 4886718345.0f, 0x23456789, 0x123456789LL, GL_TRUE,
           0x7FFFFFFF});
    // Float bit patterns: the integer getter copies them, the others refuse.
    v.kind = StateKind::FloatBits;
    v.f[0] = 1.0f;
    GLint bits = 0;
    EXPECT_TRUE(ConvertStateValue(v, &bits));
    EXPECT_EQ(static_cast<uint32_t>(bits), 0x3F800000u);
    GLfloat untouched = -7;
    EXPECT_FALSE(ConvertStateValue(v, &untouched));
    EXPECT_EQ(untouched, -7);
}

}  // namespace
