// Unary and binary operator expansion, run on the IL interpreter against
// host arithmetic.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "tests/glsl/codegen/codegen_fixture.h"

namespace {

using sim_il::Vec4;

uint32_t Word(int32_t v) {
    return static_cast<uint32_t>(v);
}

// Runs `code` on inputs 0 and 1 into output 0 and answers the output.
Vec4 RunBinary(int32_t code, int32_t type, int32_t resultType, const Vec4& a, const Vec4& b,
               uint32_t components = 4, std::string* listing = nullptr) {
    GeneratorStage s;
    s.Begin();
    CodegenValue x = s.Input("a", 0, static_cast<int32_t>(components), type);
    CodegenValue y = s.Input("b", 1, static_cast<int32_t>(components), type);
    CodegenValue out = s.Output(0, static_cast<int32_t>(components), resultType);
    EXPECT_EQ(s.generator->EmitBinaryOperation(code, &out, &x, &y), 0) << code;
    s.Finish();
    if (listing != nullptr) *listing = s.Listing();
    s.interpreter.inputs[0] = a;
    s.interpreter.inputs[1] = b;
    s.interpreter.outputs[0] = {0xDEADu, 0xDEADu, 0xDEADu, 0xDEADu};
    s.Run();
    return s.interpreter.outputs[0];
}

TEST(BinaryExpansion, FloatArithmeticMatchesTheHost) {
    const float a[4] = {1.5f, -2.0f, 1e30f, 0.1f};
    const float b[4] = {4.0f, 0.5f, 3e10f, -7.25f};
    const struct {
        int32_t code;
        std::function<float(float, float)> host;
    } rows[] = {{34, [](float x, float y) { return x + y; }},
                {57, [](float x, float y) { return x - y; }},
                {52, [](float x, float y) { return x * y; }},
                {35, [](float x, float y) { return x / y; }}};
    Vec4 va, vb;
    for (int c = 0; c < 4; ++c) {
        va[c] = Bits(a[c]);
        vb[c] = Bits(b[c]);
    }
    for (const auto& r : rows) {
        const Vec4 got = RunBinary(r.code, kTypeFloat, kTypeFloat, va, vb);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(got[c], Bits(r.host(a[c], b[c]))) << r.code;
    }
}

TEST(BinaryExpansion, IntegerArithmeticMatchesTheHost) {
    const int32_t a[4] = {7, -7, INT_MIN, 123456789};
    const int32_t b[4] = {3, 3, -1, -1000};
    auto wrap = [](int64_t v) { return static_cast<uint32_t>(v); };
    const struct {
        int32_t code;
        std::function<uint32_t(int32_t, int32_t)> host;
    } rows[] = {
        {34, [&](int32_t x, int32_t y) { return wrap(int64_t{x} + y); }},
        {57, [&](int32_t x, int32_t y) { return wrap(int64_t{x} - y); }},
        {52, [&](int32_t x, int32_t y) { return wrap(int64_t{x} * y); }},
        {35, [&](int32_t x, int32_t y) { return wrap(int64_t{x} / y); }},
        {65, [&](int32_t x, int32_t y) { return wrap(int64_t{x} % y); }},
        {62, [](int32_t x, int32_t y) { return Word(x & y); }},
        {63, [](int32_t x, int32_t y) { return Word(x | y); }},
        {64, [](int32_t x, int32_t y) { return Word(x ^ y); }},
    };
    Vec4 va, vb;
    for (int c = 0; c < 4; ++c) {
        va[c] = Word(a[c]);
        vb[c] = Word(b[c]);
    }
    for (const auto& r : rows) {
        const Vec4 got = RunBinary(r.code, kTypeInt, kTypeInt, va, vb);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(got[c], r.host(a[c], b[c])) << r.code << " " << c;
    }
}

TEST(BinaryExpansion, ShiftsBySignedness) {
    const Vec4 a = {0x80000010u, 1, 0xF0000000u, 12};
    const Vec4 b = {4, 31, 8, 1};
    std::string listing;
    const Vec4 signedShift = RunBinary(61, kTypeInt, kTypeInt, a, b, 4, &listing);
    EXPECT_NE(listing.find("il212 "), std::string::npos);
    const Vec4 unsignedShift = RunBinary(61, kTypeUnsignedInt, kTypeUnsignedInt, a, b, 4, &listing);
    EXPECT_NE(listing.find("il214 "), std::string::npos);
    const Vec4 left = RunBinary(60, kTypeInt, kTypeInt, a, b);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(signedShift[c], static_cast<uint32_t>(static_cast<int32_t>(a[c]) >> b[c]));
        EXPECT_EQ(unsignedShift[c], a[c] >> b[c]);
        EXPECT_EQ(left[c], a[c] << b[c]);
    }
    // Shifts of floats are not integer operations.
    GeneratorStage s;
    s.Begin();
    CodegenValue x = s.Input("a", 0), y = s.Input("b", 1), out = s.Output(0);
    EXPECT_EQ(s.generator->EmitBinaryOperation(60, &out, &x, &y), 3);
}

TEST(BinaryExpansion, UnsignedDivisionModuloAndProduct) {
    const Vec4 a = {0xFFFFFFFFu, 100, 7, 0x80000000u};
    const Vec4 b = {16, 7, 7, 3};
    const Vec4 q = RunBinary(35, kTypeUnsignedInt, kTypeUnsignedInt, a, b);
    const Vec4 r = RunBinary(65, kTypeUnsignedInt, kTypeUnsignedInt, a, b);
    const Vec4 p = RunBinary(52, kTypeUnsignedInt, kTypeUnsignedInt, a, b);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(q[c], a[c] / b[c]);
        EXPECT_EQ(r[c], a[c] % b[c]);
        EXPECT_EQ(p[c], a[c] * b[c]);
    }
}

TEST(BinaryExpansion, ModuloShapes) {
    GeneratorStage s;
    s.Begin();
    CodegenValue v3 = s.Input("a", 0, 3, kTypeInt), v2 = s.Input("b", 1, 2, kTypeInt);
    CodegenValue scalar = s.Input("c", 2, 1, kTypeInt);
    CodegenValue out = s.Output(0, 3, kTypeInt);
    EXPECT_EQ(s.generator->EmitBinaryOperation(65, &out, &v3, &v2), 3);
    EXPECT_EQ(s.generator->EmitBinaryOperation(65, &out, &v3, &scalar), 0);
    CodegenValue f = s.Input("f", 3), fo = s.Output(1);
    EXPECT_EQ(s.generator->EmitBinaryOperation(65, &fo, &f, &f), 3);
    s.Finish();
    EXPECT_EQ(s.Listing(), "il83 t0.xyzw, out0.xyz_, in0.xyzw, in2.xyzw\nil450\n");
}

TEST(BinaryExpansion, SubtractingLiteralsAndRegisters) {
    GeneratorStage s;
    s.Begin();
    CodegenValue x = s.Input("a", 0), y = s.Input("b", 1), out = s.Output(0);
    CodegenValue two = CodegenValue::Immediate(kCodegenFloat, Bits(2.0f), 1);
    ASSERT_EQ(s.generator->EmitBinaryOperation(57, &out, &x, &two), 0);
    ASSERT_EQ(s.generator->EmitBinaryOperation(57, &out, &x, &y), 0);
    CodegenValue i = s.Input("i", 2, 4, kTypeInt), io = s.Output(1, 4, kTypeInt);
    CodegenValue five = CodegenValue::Immediate(kCodegenInt, 5, 1);
    ASSERT_EQ(s.generator->EmitBinaryOperation(57, &io, &i, &five), 0);
    s.Finish();
    EXPECT_EQ(s.Listing(),
              "il12 out0.xyzw, in0.xyzw, l(0xc0000000)\n"
              "il12 out0.xyzw, in0.xyzw, -in1.xyzw\n"
              "il82 out1.xyzw, in2.xyzw, l(0xfffffffb)\n"
              "il450\n");
}

TEST(BinaryExpansion, ComparisonsGiveBooleanWords) {
    const float a[4] = {1, 2, 3, 4};
    const float b[4] = {1, 3, 2, 4};
    Vec4 va, vb;
    for (int c = 0; c < 4; ++c) {
        va[c] = Bits(a[c]);
        vb[c] = Bits(b[c]);
    }
    const struct {
        int32_t code;
        std::function<bool(float, float)> host;
    } rows[] = {{36, [](float x, float y) { return x == y; }},
                {38, [](float x, float y) { return x > y; }},
                {39, [](float x, float y) { return x >= y; }},
                {50, [](float x, float y) { return x < y; }},
                {51, [](float x, float y) { return x <= y; }},
                {55, [](float x, float y) { return x != y; }}};
    for (const auto& r : rows) {
        const Vec4 got = RunBinary(r.code, kTypeFloat, kTypeBool, va, vb);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(got[c], r.host(a[c], b[c]) ? 0xFFFFFFFFu : 0u) << r.code << " " << c;
    }
}

TEST(BinaryExpansion, WholeValueEqualityReduces) {
    const Vec4 a = {Bits(1), Bits(2), Bits(3), 0};
    const Vec4 same = a;
    const Vec4 other = {Bits(1), Bits(2), Bits(4), 0};
    std::string listing;
    EXPECT_EQ(RunBinary(37, kTypeFloat, kTypeBool, a, same, 3, &listing)[0], 0xFFFFFFFFu);
    EXPECT_EQ(listing,
              "il216 cmp2 t0.xyz_, in0.xyzw, in1.xyzw\n"
              "il209 t0.x___, t0.xxxx, t0.yyyy\n"
              "il209 out0.xyz_, t0.xxxx, t0.zzzz\n"
              "il450\n");
    EXPECT_EQ(RunBinary(37, kTypeFloat, kTypeBool, a, other, 3)[0], 0u);
    EXPECT_EQ(RunBinary(56, kTypeFloat, kTypeBool, a, other, 3)[0], 0xFFFFFFFFu);
    EXPECT_EQ(RunBinary(56, kTypeFloat, kTypeBool, a, same, 3)[0], 0u);
}

TEST(BinaryExpansion, OuterProductWritesOneColumnPerComponent) {
    GeneratorStage s;
    s.Begin();
    CodegenValue a = s.Input("a", 0, 3), b = s.Input("b", 1, 2);
    CodegenValue m = s.Local(2, kTypeFloat, 3);  // a mat2x3: two columns of three
    ASSERT_EQ(s.generator->EmitBinaryOperation(54, &m, &a, &b), 0);
    s.Finish();
    EXPECT_EQ(s.Listing(),
              "il38 t0.xyz_, in1.xxxx, in0.xyzw\n"
              "il38 t1.xyz_, in1.yyyy, in0.xyzw\n"
              "il450\n");
}

TEST(BinaryExpansion, CompareAndBranchOpensABlock) {
    GeneratorStage s;
    s.Begin();
    CodegenValue a = s.Input("a", 0, 2), b = s.Input("b", 1, 2), out = s.Output(0);
    ASSERT_EQ(s.generator->EmitBinaryOperation(45, nullptr, &a, &b), 0);
    CodegenValue one = CodegenValue::Immediate(kCodegenFloat, Bits(1), 4);
    ASSERT_EQ(s.generator->EmitUnaryOperation(25, &out, &one), 0);
    ASSERT_EQ(s.generator->EmitControlFlow(75), 0);
    EXPECT_EQ(s.generator->EmitBinaryOperation(45, &out, &a, &b), 3);
    CodegenValue c = s.Input("c", 2, 3);
    EXPECT_EQ(s.generator->EmitBinaryOperation(45, nullptr, &a, &c), 3);
    s.Finish();
    EXPECT_EQ(s.Listing(),
              "il216 cmp5 t0.xy__, in0.xyzw, in1.xyzw\n"
              "il216 cmp5 t2.xy__, t0.xyzw, l(0x0)\n"
              "il211 t1.x___, t2.xxxx, t2.yyyy\n"
              "il227 ctl2 t1.xxxx\n"
              "il1 out0.xyzw, l(0x3f800000,0x3f800000,0x3f800000,0x3f800000)\n"
              "il229\nil450\n");
    for (const Vec4& b : {Vec4{Bits(1), Bits(2), 0, 0}, Vec4{Bits(1), Bits(5), 0, 0}}) {
        s.interpreter.inputs[0] = {Bits(1), Bits(2), 0, 0};
        s.interpreter.inputs[1] = b;
        s.interpreter.outputs[0] = {};
        ASSERT_TRUE(s.Run());
        EXPECT_EQ(s.interpreter.outputs[0][0], b[1] == Bits(2) ? 0u : Bits(1));
    }
}

// Runs a unary code on input 0 into output 0.
Vec4 RunUnary(int32_t code, int32_t type, int32_t resultType, const Vec4& a,
              uint32_t components = 4, std::string* listing = nullptr) {
    GeneratorStage s;
    s.Begin();
    CodegenValue x = s.Input("a", 0, static_cast<int32_t>(components), type);
    CodegenValue out = s.Output(0, static_cast<int32_t>(components), resultType);
    EXPECT_EQ(s.generator->EmitUnaryOperation(code, &out, &x), 0) << code;
    s.Finish();
    if (listing != nullptr) *listing = s.Listing();
    s.interpreter.inputs[0] = a;
    s.Run();
    return s.interpreter.outputs[0];
}

TEST(UnaryExpansion, ConversionsAndNegationMatchTheHost) {
    const Vec4 f = {Bits(2.75f), Bits(-3.5f), Bits(0.0f), Bits(100.0f)};
    const Vec4 i = {Word(5), Word(-9), Word(INT_MIN), 0};
    const Vec4 b = {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0};
    EXPECT_EQ(RunUnary(9, kTypeFloat, kTypeInt, f), (Vec4{2, Word(-3), 0, 100}));
    EXPECT_EQ(RunUnary(14, kTypeInt, kTypeFloat, i),
              (Vec4{Bits(5), Bits(-9), Bits(-2147483648.0f), Bits(0)}));
    EXPECT_EQ(RunUnary(26, kTypeFloat, kTypeFloat, f),
              (Vec4{Bits(-2.75f), Bits(3.5f), Bits(-0.0f), Bits(-100.0f)}));
    EXPECT_EQ(RunUnary(26, kTypeInt, kTypeInt, i), (Vec4{Word(-5), 9, Word(INT_MIN), 0}));
    EXPECT_EQ(RunUnary(3, kTypeBool, kTypeFloat, b), (Vec4{Bits(1), 0, Bits(1), 0}));
    EXPECT_EQ(RunUnary(4, kTypeBool, kTypeInt, b), (Vec4{1, 0, 1, 0}));
    EXPECT_EQ(RunUnary(8, kTypeFloat, kTypeBool, f), (Vec4{~0u, ~0u, 0, ~0u}));
    EXPECT_EQ(RunUnary(12, kTypeInt, kTypeBool, i), (Vec4{~0u, ~0u, ~0u, 0}));
    EXPECT_EQ(RunUnary(24, kTypeBool, kTypeBool, b), (Vec4{0, ~0u, 0, ~0u}));
    EXPECT_EQ(RunUnary(59, kTypeInt, kTypeInt, i), (Vec4{~5u, 8, 0x7FFFFFFFu, ~0u}));
}

TEST(UnaryExpansion, NegatingLiteralsFlipsTheirWords) {
    GeneratorStage s;
    s.Begin();
    CodegenValue out = s.Output(0), io = s.Output(1, 4, kTypeInt);
    CodegenValue f = CodegenValue::Immediate(kCodegenFloat, Bits(1.5f), 1);
    CodegenValue i = CodegenValue::Immediate(kCodegenInt, Word(INT_MIN), 1);
    ASSERT_EQ(s.generator->EmitUnaryOperation(26, &out, &f), 0);
    ASSERT_EQ(s.generator->EmitUnaryOperation(26, &io, &i), 0);
    CodegenValue fl = s.Input("f", 0);
    EXPECT_EQ(s.generator->EmitUnaryOperation(59, &out, &fl), 3);
    s.Finish();
    EXPECT_EQ(s.Listing(),
              "il1 out0.xyzw, l(0xbfc00000)\n"
              "il82 out1.xyzw, l(0x80000000), l(0x0)\n"
              "il450\n");
}

TEST(UnaryExpansion, AllAndAnyReduce) {
    const Vec4 mixed = {~0u, 0, ~0u, ~0u};
    const Vec4 on = {~0u, ~0u, ~0u, ~0u};
    std::string listing;
    EXPECT_EQ(RunUnary(1, kTypeBool, kTypeBool, on, 2, &listing)[0], ~0u);
    EXPECT_EQ(listing,
              "il216 cmp5 t0.xy__, in0.xyzw, l(0x0)\n"
              "il209 out0.xy__, t0.xxxx, t0.yyyy\n"
              "il450\n");
    EXPECT_EQ(RunUnary(1, kTypeBool, kTypeBool, mixed, 4)[0], 0u);
    EXPECT_EQ(RunUnary(2, kTypeBool, kTypeBool, mixed, 4, &listing)[0], ~0u);
    EXPECT_EQ(RunUnary(2, kTypeBool, kTypeBool, Vec4{}, 4)[0], 0u);
}

TEST(UnaryExpansion, MatrixMoveAndNegateByColumn) {
    GeneratorStage s;
    s.Begin();
    CodegenValue m = s.Input("m", 0, 3, kTypeFloat, 3);
    CodegenValue local = s.Local(3, kTypeFloat, 3);
    ASSERT_EQ(s.generator->EmitUnaryOperation(25, &local, &m), 0);
    CodegenValue negated = s.Local(3, kTypeFloat, 3);
    ASSERT_EQ(s.generator->EmitUnaryOperation(26, &negated, &local), 0);
    s.Finish();
    EXPECT_EQ(s.Listing(),
              "il1 t0.xyz_, in0.xyzw\nil1 t1.xyz_, in1.xyzw\nil1 t2.xyz_, in2.xyzw\n"
              "il1 t3.xyz_, -t0.xyzw\nil1 t4.xyz_, -t1.xyzw\nil1 t5.xyz_, -t2.xyzw\n"
              "il450\n");
}

// A move of a whole array of matrices goes element by element and each
// element column by column, every column with all of its rows: a double
// local takes two registers a column (doubles 0 and 1, then 2 and 3).
TEST(UnaryExpansion, WholeArraysOfMatricesMoveElementByElement) {
    struct Case {
        int32_t type, columns, rows, elements;
    };
    for (const Case& c : {Case{kTypeFloat, 2, 3, 3}, Case{kTypeDouble, 2, 2, 3},
                          Case{kTypeDouble, 2, 3, 2}, Case{kTypeDouble, 3, 2, 2}}) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) +
                     (c.type == kTypeDouble ? " doubles" : " floats"));
        const bool doubles = c.type == kTypeDouble;
        GeneratorStage s;
        s.Begin();
        auto local = [&]() {
            uint32_t n = 0;
            VariableDescriptor d = Float(c.columns, c.rows, c.elements * (doubles ? 2 : 1));
            d.componentType = c.type;
            EXPECT_EQ(s.m().RegisterTemporary(d, &n), 0);
            // A whole matrix names as many components as it has columns.
            return GeneratorStage::Value(n, c.type, static_cast<uint32_t>(c.columns));
        };
        CodegenValue from = local(), to = local();
        ASSERT_EQ(s.generator->EmitUnaryOperation(25, &to, &from), 0);
        s.Finish();
        // The words of register k of the column registers: register k of
        // the source, those the matrix holds.
        const uint32_t registers =
            static_cast<uint32_t>(c.columns * c.elements * (doubles ? 2 : 1));
        auto held = [&](uint32_t k, uint32_t word) {
            if (!doubles) return word < static_cast<uint32_t>(c.rows);
            return k % 2 == 0 ? true : word < 2 * static_cast<uint32_t>(c.rows - 2);
        };
        for (uint32_t k = 0; k < registers; ++k)
            for (uint32_t w = 0; w < 4; ++w)
                s.interpreter.temporaryArrays[{0, k}][w] = 100 * k + w + 1;
        ASSERT_TRUE(s.Run());
        for (uint32_t k = 0; k < registers; ++k) {
            const Vec4 moved = s.interpreter.temporaryArrays[std::make_pair(1u, k)];
            for (uint32_t w = 0; w < 4; ++w)
                EXPECT_EQ(moved[w], held(k, w) ? 100 * k + w + 1 : 0)
                    << "register " << k << " word " << w << "\n"
                    << s.Listing();
        }
    }
}

TEST(UnaryExpansion, BlocksAndSwitches) {
    GeneratorStage s;
    s.Begin();
    CodegenValue k = s.Input("k", 0, 1, kTypeInt);
    CodegenValue out = s.Output(0);
    ASSERT_EQ(s.generator->EmitUnaryOperation(76, nullptr, &k), 0);
    CodegenValue two = CodegenValue::Immediate(kCodegenInt, 2, 1);
    ASSERT_EQ(s.generator->EmitUnaryOperation(77, nullptr, &two), 0);
    CodegenValue one = CodegenValue::Immediate(kCodegenFloat, Bits(1), 4);
    ASSERT_EQ(s.generator->EmitUnaryOperation(25, &out, &one), 0);
    ASSERT_EQ(s.generator->EmitControlFlow(70), 0);
    ASSERT_EQ(s.generator->EmitControlFlow(78), 0);
    CodegenValue zero = CodegenValue::Immediate(kCodegenFloat, 0, 4);
    ASSERT_EQ(s.generator->EmitUnaryOperation(25, &out, &zero), 0);
    ASSERT_EQ(s.generator->EmitControlFlow(79), 0);
    s.Finish();
    for (uint32_t selector : {2u, 3u}) {
        s.interpreter.inputs[0] = {selector, 0, 0, 0};
        ASSERT_TRUE(s.Run());
        EXPECT_EQ(s.interpreter.outputs[0][0], selector == 2 ? Bits(1) : 0u);
    }
}

}  // namespace
