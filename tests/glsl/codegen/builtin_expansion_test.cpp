// Built-in function expansions run on the IL interpreter and compared with
// host arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "OpenGL/source/core/glsl/builtin_tables.h"
#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "tests/glsl/codegen/codegen_fixture.h"
#include "tests/glsl/glsl_test_support.h"

namespace {

using sim_il::AsFloat;
using sim_il::Vec4;

struct Call {
    GeneratorStage s;
    CodegenValueList args;
    CodegenValue out;
    std::string listing;

    // Built-in `code` on inputs 0.. (each `components` wide) into output 0.
    Call(int32_t code, std::vector<Vec4> inputs, uint32_t components = 4,
         uint32_t resultComponents = 4, int32_t type = kTypeFloat, bool run = true) {
        s.Begin();
        for (size_t i = 0; i < inputs.size(); ++i) {
            args.push_back(s.Input("a" + std::to_string(i), static_cast<uint32_t>(i),
                                   static_cast<int32_t>(components), type));
            s.interpreter.inputs[static_cast<uint32_t>(i)] = inputs[i];
        }
        out = s.Output(0, static_cast<int32_t>(resultComponents), type);
        status = s.generator->EmitBuiltinCall(code, &out, &args);
        s.Finish();
        listing = s.Listing();
        if (status == 0 && run) s.Run();
    }
    float Result(uint32_t c) { return AsFloat(s.interpreter.outputs[0][c]); }
    int32_t status = 0;
};

Vec4 F(float x, float y = 0, float z = 0, float w = 0) {
    return {Bits(x), Bits(y), Bits(z), Bits(w)};
}

TEST(BuiltinCalls, ComponentWiseMathMatchesTheHost) {
    const float x[4] = {0.25f, -1.5f, 3.0f, 100.0f};
    const float y[4] = {2.0f, 0.5f, -3.0f, 7.0f};
    const float z[4] = {0.75f, 1.0f, 0.0f, 0.5f};
    const struct {
        int32_t code;
        int arity;
        std::function<float(float, float, float)> host;
        float tolerance;
    } rows[] = {
        {90, 1, [](float a, float, float) { return std::fabs(a); }, 0},
        {95, 1, [](float a, float, float) { return std::ceil(a); }, 0},
        {110, 1, [](float a, float, float) { return std::floor(a); }, 0},
        {109, 1, [](float a, float, float) { return a - std::floor(a); }, 0},
        {220, 1, [](float a, float, float) { return std::trunc(a); }, 0},
        {221, 1, [](float a, float, float) { return std::nearbyint(a); }, 0},
        {126, 1, [](float a, float, float) { return a > 0   ? 1.0f
                                                    : a < 0 ? -1.0f
                                                            : 0.0f; }, 0},
        {128, 1, [](float a, float, float) { return std::sin(a); }, 1e-6f},
        {100, 1, [](float a, float, float) { return a * 57.2957802f; }, 1e-4f},
        {123, 1, [](float a, float, float) { return a * 0.0174532924f; }, 1e-7f},
        {97, 1, [](float a, float, float) { return std::fmin(std::fmax(a, 0.0f), 1.0f); }, 0},
        {118, 2, [](float a, float b, float) { return std::fmax(a, b); }, 0},
        {119, 2, [](float a, float b, float) { return std::fmin(a, b); }, 0},
        {117, 2, [](float a, float b, float) { return std::pow(std::fabs(a), b); }, 1e-3f},
        {131, 2, [](float a, float b, float) { return b < a ? 0.0f : 1.0f; }, 0},
        {121, 2, [](float a, float b, float) { return a - b * std::floor(a / b); }, 1e-5f},
        {96, 3, [](float a, float b, float c) { return std::fmin(std::fmax(a, b), c); }, 0},
        {120, 3, [](float a, float b, float c) { return c * b + (1 - c) * a; }, 1e-5f},
        {227, 3, [](float a, float b, float c) { return a * b + c; }, 1e-5f},
        {94, 2, [](float a, float b, float) { return std::atan2(a, b); }, 1e-5f},
    };
    for (const auto& r : rows) {
        float first[4];
        for (int c = 0; c < 4; ++c) first[c] = r.code == 117 ? std::fabs(x[c]) : x[c];
        // clamp(x, lo, hi) needs lo <= hi: take the smaller of y and z as lo.
        float lo[4], hi[4];
        for (int c = 0; c < 4; ++c) {
            lo[c] = r.code == 96 ? std::fmin(y[c], z[c]) : y[c];
            hi[c] = r.code == 96 ? std::fmax(y[c], z[c]) : z[c];
        }
        std::vector<Vec4> inputs = {F(first[0], first[1], first[2], first[3])};
        if (r.arity > 1) inputs.push_back(F(lo[0], lo[1], lo[2], lo[3]));
        if (r.arity > 2) inputs.push_back(F(hi[0], hi[1], hi[2], hi[3]));
        Call call(r.code, inputs);
        ASSERT_EQ(call.status, 0) << r.code;
        for (int c = 0; c < 4; ++c) {
            const float want = r.host(first[c], lo[c], hi[c]);
            EXPECT_NEAR(call.Result(c), want, r.tolerance * std::fmax(1.0f, std::fabs(want)))
                << r.code << " component " << c << "\n"
                << call.listing;
        }
    }
}

TEST(BuiltinCalls, AtanOfTwoArgumentsOnTheAxes) {
    Call call(94, {F(1, -1, 0, 2), F(0, 0, -1, -2)});
    ASSERT_EQ(call.status, 0);
    EXPECT_NEAR(call.Result(0), 1.5707963f, 1e-6);
    EXPECT_NEAR(call.Result(1), -1.5707963f, 1e-6);
    EXPECT_NEAR(call.Result(2), 3.1415927f, 1e-6);
    EXPECT_NEAR(call.Result(3), std::atan2(2.0f, -2.0f), 1e-6);
}

TEST(BuiltinCalls, GeometricFunctionsMatchTheHost) {
    {
        Call dot(105, {F(1, 2, 3, 9), F(4, -5, 6, 9)}, 3, 1);
        ASSERT_EQ(dot.status, 0);
        EXPECT_NE(dot.listing.find("il21 "), std::string::npos) << dot.listing;
        EXPECT_EQ(dot.Result(0), 12.0f);
    }
    {
        Call length(113, {F(3, 4, 0, 0)}, 2, 1);
        ASSERT_EQ(length.status, 0);
        EXPECT_EQ(length.Result(0), 5.0f);
        Call distance(104, {F(1, 1, 1, 0), F(1, 1, 1, 0)}, 3, 1);
        ASSERT_EQ(distance.status, 0);
        EXPECT_EQ(distance.Result(0), 0.0f);
    }
    {
        Call cross(99, {F(1, 0, 0), F(0, 1, 0)}, 3, 3);
        ASSERT_EQ(cross.status, 0);
        EXPECT_EQ(cross.Result(2), 1.0f);
        Call normalize(116, {F(3, 0, 4)}, 3, 3);
        ASSERT_EQ(normalize.status, 0);
        EXPECT_NEAR(normalize.Result(0), 0.6f, 1e-6);
        EXPECT_NEAR(normalize.Result(2), 0.8f, 1e-6);
        Call scalar(116, {F(-0.5f)}, 1, 1);
        ASSERT_EQ(scalar.status, 0);
        EXPECT_EQ(scalar.Result(0), -1.0f);
        Call zero(116, {F(0.0f)}, 1, 1);
        EXPECT_EQ(zero.Result(0), 1.0f);
    }
    {
        // reflect(I, N) = I - 2 dot(N, I) N.
        Call reflect(124, {F(1, -1, 0), F(0, 1, 0)}, 3, 3);
        ASSERT_EQ(reflect.status, 0);
        EXPECT_EQ(reflect.Result(0), 1.0f);
        EXPECT_EQ(reflect.Result(1), 1.0f);
        // faceforward(N, I, Nref): N where dot(Nref, I) < 0, else -N.
        Call towards(108, {F(0, 0, 1), F(0, 0, -1), F(0, 0, 1)}, 3, 3);
        EXPECT_EQ(towards.Result(2), 1.0f);
        Call away(108, {F(0, 0, 1), F(0, 0, 1), F(0, 0, 1)}, 3, 3);
        EXPECT_EQ(away.Result(2), -1.0f);
    }
    {
        // refract: host formula, and total internal reflection gives 0.
        const float eta = 0.66f;
        const float i[3] = {0.6f, -0.8f, 0.0f}, n[3] = {0.0f, 1.0f, 0.0f};
        Call refract(125, {F(i[0], i[1], i[2]), F(n[0], n[1], n[2]), F(eta, eta, eta, eta)}, 3, 3);
        ASSERT_EQ(refract.status, 0);
        const float d = n[0] * i[0] + n[1] * i[1] + n[2] * i[2];
        const float k = 1 - eta * eta * (1 - d * d);
        for (int c = 0; c < 3; ++c) {
            const float want = eta * i[c] - (eta * d + std::sqrt(k)) * n[c];
            EXPECT_NEAR(refract.Result(static_cast<uint32_t>(c)), want, 1e-5) << c;
        }
        Call total(125, {F(0.8f, -0.6f, 0), F(0, 1, 0), F(1.5f, 1.5f, 1.5f, 1.5f)}, 3, 3);
        for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(total.Result(c), 0.0f);
    }
}

TEST(BuiltinCalls, SmoothstepAndNoise) {
    Call smooth(130, {F(0, 0, 0, 0), F(1, 1, 1, 1), F(-1, 0.25f, 0.5f, 2)});
    ASSERT_EQ(smooth.status, 0);
    const float t[4] = {0, 0.25f, 0.5f, 1};
    for (uint32_t c = 0; c < 4; ++c)
        EXPECT_NEAR(smooth.Result(c), t[c] * t[c] * (3 - 2 * t[c]), 1e-6) << c;
    Call noise(122, {F(5, 6, 7, 8)});
    ASSERT_EQ(noise.status, 0);
    EXPECT_EQ(noise.s.interpreter.outputs[0], (Vec4{0, 0, 0, 0}));
}

TEST(BuiltinCalls, IntegerMinMaxAndShapes) {
    Call smax(118, {Vec4{5, static_cast<uint32_t>(-3), 0, 9}, Vec4{2, 1, 0, 10}}, 4, 4, kTypeInt);
    ASSERT_EQ(smax.status, 0);
    EXPECT_NE(smax.listing.find("il85 "), std::string::npos);
    EXPECT_EQ(smax.s.interpreter.outputs[0], (Vec4{5, 1, 0, 10}));
    Call umin(119, {Vec4{5, 0xFFFFFFFDu, 0, 9}, Vec4{2, 1, 0, 10}}, 4, 4, kTypeUnsignedInt);
    EXPECT_NE(umin.listing.find("il94 "), std::string::npos);
    EXPECT_EQ(umin.s.interpreter.outputs[0], (Vec4{2, 1, 0, 9}));
    // mod needs x as wide as the result; unknown codes answer 8.
    Call mod(121, {F(1), F(2)}, 2, 4);
    EXPECT_EQ(mod.status, 3);
    Call unknown(139, {F(1)});
    EXPECT_EQ(unknown.status, 8);
    EXPECT_EQ(unknown.listing, "il450\n");
}

TEST(BuiltinCalls, DerivativesMarkTheFragmentRecord) {
    // Derivatives need neighbouring lanes: only their IL is checked.
    Call dfdx(101, {F(1)}, 4, 4, kTypeFloat, false);
    EXPECT_FALSE(dfdx.s.generator->UsesDfdy());
    Call dfdy(102, {F(1)}, 4, 4, kTypeFloat, false);
    EXPECT_NE(dfdy.listing.find("il56 "), std::string::npos);
    EXPECT_TRUE(dfdy.s.generator->UsesDfdy());
    Call round(221, {F(2.5f)}), even(222, {F(2.5f)});
    EXPECT_EQ(round.listing, even.listing);
}

TEST(BuiltinCalls, AbsOfALiteralFolds) {
    GeneratorStage s;
    s.Begin();
    CodegenValue out = s.Output(0);
    CodegenValueList args = {CodegenValue::Immediate(kCodegenFloat, Bits(-2.5f), 1)};
    ASSERT_EQ(s.generator->EmitBuiltinCall(90, &out, &args), 0);
    CodegenValueList reg = {s.Input("a", 0)};
    ASSERT_EQ(s.generator->EmitBuiltinCall(90, &out, &reg), 0);
    s.Finish();
    EXPECT_EQ(s.Listing(), "il1 out0.xyzw, l(0x40200000)\nil1 out0.xyzw, |in0.xyzw|\nil450\n");
}

}  // namespace

namespace {

TEST(BaseCompositions, IntegerAbsSignAndBooleanMix) {
    const Vec4 v = {static_cast<uint32_t>(-5), 0, 7, 0x80000000u};
    Call abs(90, {v}, 4, 4, kTypeInt);
    ASSERT_EQ(abs.status, 0);
    EXPECT_EQ(abs.listing.find('|'), std::string::npos) << abs.listing;
    EXPECT_EQ(abs.s.interpreter.outputs[0], (Vec4{5, 0, 7, 0x80000000u}));
    Call sign(126, {Vec4{static_cast<uint32_t>(-3), 0, 9, 1}}, 4, 4, kTypeInt);
    ASSERT_EQ(sign.status, 0);
    EXPECT_EQ(sign.s.interpreter.outputs[0], (Vec4{0xFFFFFFFFu, 0, 1, 1}));
    Call mix(120, {Vec4{1, 2, 3, 4}, Vec4{5, 6, 7, 8}, Vec4{~0u, 0, ~0u, 0}}, 4, 4, kTypeBool);
    ASSERT_EQ(mix.status, 0);
    EXPECT_EQ(mix.s.interpreter.outputs[0], (Vec4{5, 2, 7, 4}));
}

TEST(BaseCompositions, HyperbolicFunctionsMatchTheHost) {
    const float x[4] = {0.5f, -1.25f, 2.0f, 0.0f};
    const struct {
        int32_t code;
        float (*host)(float);
    } rows[] = {{133, std::sinh}, {134, std::cosh}, {135, std::tanh}, {136, std::asinh}};
    for (const auto& r : rows) {
        Call call(r.code, {F(x[0], x[1], x[2], x[3])});
        ASSERT_EQ(call.status, 0) << r.code;
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_NEAR(call.Result(c), r.host(x[c]),
                        1e-5f * std::fmax(1.0f, std::fabs(r.host(x[c]))))
                << r.code << " " << c;
    }
    Call acosh(137, {F(1.0f, 2.0f, 10.0f, 1.5f)});
    EXPECT_NEAR(acosh.Result(2), std::acosh(10.0f), 1e-5f);
    Call atanh(138, {F(0.5f, -0.25f, 0.0f, 0.9f)});
    EXPECT_NEAR(atanh.Result(3), std::atanh(0.9f), 1e-5f);
    // asinh squares with a multiply, so negative arguments work.
    EXPECT_EQ(Call(136, {F(1)}).listing.find("il42 "), std::string::npos);
    // It is odd: large negative arguments do not cancel to log(0); and the
    // square does not overflow above 1.8e19, up to the largest float.
    const float wide[][4] = {{-1.0e10f, -5000.0f, 1.0e10f, -1.0e-3f},
                             {2.0e19f, -1.0e30f, 3.4e38f, -3.4028235e38f},
                             {1.0f, -0.99f, 1.01f, 1.0e-30f}};
    for (const auto& w : wide) {
        Call odd(136, {F(w[0], w[1], w[2], w[3])});
        for (uint32_t c = 0; c < 4; ++c) {
            EXPECT_NEAR(odd.Result(c), std::asinh(w[c]),
                        1e-5f * std::fmax(1.0f, std::fabs(std::asinh(w[c]))))
                << w[c];
        }
    }
    // tanh of large arguments is +-1, not NaN.
    Call large(135, {F(100.0f, -1e30f, 50.0f, -20.0f)});
    EXPECT_NEAR(large.Result(0), 1.0f, 1e-6f);
    EXPECT_NEAR(large.Result(1), -1.0f, 1e-6f);
    EXPECT_NEAR(large.Result(3), -1.0f, 1e-6f);
}

// Every unary built-in that folds a float vec4 folds to what its run-time
// expansion computes on the IL interpreter, for large, tiny, negative and
// zero arguments (out-of-domain and non-finite results are not compared).
TEST(BaseCompositions, FoldedBuiltInsMatchTheirRunTimeForms) {
    GlslSession session(CompatApi(), DesktopExtensions());
    ASSERT_EQ(session.Compile({"#version 430\nvoid main() {}\n"}, 4).result, 0);
    GlslParseContext* context = session.compiler->contexts[4];
    CompilerPool** previous = SetCompilerPoolSlot(&session.host.pool);
    OperatorTable unary;
    FillUnaryOperatorTable(&unary);
    const float args[][4] = {
        {1.0e6f, -1.0e6f, 1.0e-6f, -1.0e-6f},   {1.0e30f, -1.0e30f, 1.0e-30f, -1.0e-30f},
        {1.0e10f, -1.0e10f, 1.0e15f, -1.0e15f}, {0.0f, 0.5f, -0.75f, 3.0f},
        {-30.0f, 12.5f, 0.875f, -2.0f},         {2.0e19f, -1.0e25f, 3.0e38f, -3.0e38f}};
    GlslType vec4;
    GlslType::Construct(&vec4, 0, kBasicFloat, kQualConst, 4, 1, 0);
    int compared = 0;
    for (const auto& [op, descriptor] : unary.entries) {
        // length() folds to a scalar; a derivative (0 for a constant) needs
        // a pixel quad; packing reads the whole vector into fewer or more
        // components; the other skipped folds take matrices or bools.
        if (descriptor.operationClass != kClassBuiltinCall || op == EOpLength ||
            (op >= EOpDFdx && op <= EOpFwidth) ||
            (op >= EOpPackUnorm2x16 && op <= EOpPackDouble2x32)) {
            continue;
        }
        SCOPED_TRACE(GetOperatorName(op));
        for (const auto& a : args) {
            // normalize() sums squares, which overflow single precision at
            // run time for the 1e30 and 1e38 rows; the fold sums in double.
            if (op == EOpNormalize && (&a == &args[1] || &a == &args[5])) continue;
            auto* values =
                static_cast<VokILconstUnion*>(PoolAllocateOrThrow(sizeof(VokILconstUnion) * 4));
            for (int c = 0; c < 4; ++c) {
                values[c].bits = 0;
                values[c].type = kBasicFloat;
                values[c].f = a[c];
            }
            auto* operand = PoolNew<GlslConstantNode>(0, &vec4, values);
            context->sink->text.clear();
            GlslConstantNode* folded = operand->FoldUnary(op, context->sink, context);
            const bool warned = !context->sink->text.empty();
            if (folded == nullptr || folded->type.basicType != kBasicFloat ||
                GlslType::ComponentCount(&folded->type) != 4) {
                break;  // not a component-wise float fold
            }
            Call call(descriptor.operationCode, {F(a[0], a[1], a[2], a[3])});
            if (call.status != 0) break;
            for (uint32_t c = 0; c < 4; ++c) {
                const float want = folded->values[c].f;
                const float got = call.Result(c);
                // Out of the domain (a warning) the value is undefined; where
                // single precision overflows at run time the fold may keep a
                // value. A fold that overflows where the run time does not
                // is wrong.
                if (warned || !std::isfinite(got)) continue;
                EXPECT_NEAR(want, got, 1e-5f * std::fmax(1.0f, std::fabs(got)))
                    << GetOperatorName(op) << "(" << a[c] << ")";
                ++compared;
            }
        }
    }
    SetCompilerPoolSlot(previous);
    EXPECT_GT(compared, 200);
}

TEST(BaseCompositions, ModfIsnanIsinf) {
    {
        GeneratorStage s;
        s.Begin();
        CodegenValueList args = {s.Input("x", 0), s.Output(1)};
        CodegenValue out = s.Output(0);
        ASSERT_EQ(s.generator->EmitBuiltinCall(223, &out, &args), 0);
        s.Finish();
        s.interpreter.inputs[0] = F(2.75f, -1.5f, 3.0f, 0.25f);
        ASSERT_TRUE(s.Run());
        EXPECT_EQ(s.interpreter.outputs[1], F(2.0f, -1.0f, 3.0f, 0.0f));
        EXPECT_EQ(s.interpreter.outputs[0], F(0.75f, -0.5f, 0.0f, 0.25f));
    }
    const float inf = INFINITY;
    const Vec4 v = F(NAN, inf, -inf, 1.0f);
    Call isnan(224, {v}, 4, 4);
    ASSERT_EQ(isnan.status, 0);
    EXPECT_EQ(isnan.s.interpreter.outputs[0], (Vec4{~0u, 0, 0, 0}));
    Call isinf(225, {v}, 4, 4);
    ASSERT_EQ(isinf.status, 0);
    EXPECT_EQ(isinf.s.interpreter.outputs[0], (Vec4{0, ~0u, ~0u, 0}));
}

// Column-major n x n matrices in inputs 0.., row r of column c at [c][r].
struct MatrixCall {
    GeneratorStage s;
    CodegenValue result;
    uint32_t resultRegister = 0;
    int32_t status = 0;

    MatrixCall(int32_t code, const std::vector<std::vector<float>>& columns) {
        const int32_t n = static_cast<int32_t>(columns.size());
        s.Begin();
        CodegenValueList args = {s.Input("m", 0, n, kTypeFloat, n)};
        for (size_t c = 0; c < columns.size(); ++c) {
            Vec4 v{};
            for (size_t r = 0; r < columns[c].size(); ++r) v[r] = Bits(columns[c][r]);
            s.interpreter.inputs[static_cast<uint32_t>(c)] = v;
        }
        result = code == 141 ? s.Output(0, 1) : s.Local(n, kTypeFloat, n);
        status = s.generator->EmitBuiltinCall(code, &result, &args);
        if (code == 142) {
            ILOperandDesc d;
            s.generator->GetStageResources()->TranslateRegister(result.registerId, &d);
            resultRegister = d.registerNumber;
        }
        s.Finish();
        if (status == 0) s.Run();
    }
    float Determinant() { return sim_il::AsFloat(s.interpreter.outputs[0][0]); }
    float Inverse(uint32_t column, uint32_t row) {
        return sim_il::AsFloat(s.interpreter.temporaries[resultRegister + column][row]);
    }
};

TEST(MatrixBuiltins, DeterminantAndInverse) {
    MatrixCall det2(141, {{1, 2}, {3, 4}});
    ASSERT_EQ(det2.status, 0);
    EXPECT_EQ(det2.Determinant(), -2.0f);
    MatrixCall det3(141, {{2, 0, 1}, {1, 3, 2}, {1, 1, 2}});
    ASSERT_EQ(det3.status, 0);
    EXPECT_EQ(det3.Determinant(), 2 * (6 - 2) - 1 * (0 - 1) + 1 * (0 - 3));
    MatrixCall det4(141, {{1, 0, 2, -1}, {3, 0, 0, 5}, {2, 1, 4, -3}, {1, 0, 5, 0}});
    ASSERT_EQ(det4.status, 0);
    EXPECT_EQ(det4.Determinant(), 30.0f);

    MatrixCall inv2(142, {{1, 2}, {3, 4}});
    ASSERT_EQ(inv2.status, 0);
    const float want2[2][2] = {{-2, 1}, {1.5f, -0.5f}};
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t r = 0; r < 2; ++r) EXPECT_FLOAT_EQ(inv2.Inverse(c, r), want2[c][r]);

    // Inverse times the matrix is the identity.
    for (const auto& m : std::vector<std::vector<std::vector<float>>>{
             {{2, 0, 1}, {1, 3, 2}, {1, 1, 2}},
             {{1, 0, 2, -1}, {3, 0, 0, 5}, {2, 1, 4, -3}, {1, 0, 5, 0}}}) {
        MatrixCall inv(142, m);
        ASSERT_EQ(inv.status, 0);
        const size_t n = m.size();
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j) {
                float sum = 0;  // (inverse * m)[column j][row i]
                for (size_t k = 0; k < n; ++k)
                    sum +=
                        inv.Inverse(static_cast<uint32_t>(k), static_cast<uint32_t>(i)) * m[j][k];
                EXPECT_NEAR(sum, i == j ? 1.0f : 0.0f, 1e-5f) << n << " " << i << " " << j;
            }
    }
}

}  // namespace

namespace {

uint32_t HostPackUnorm(float v, float scale) {
    return static_cast<uint32_t>(std::nearbyint(std::fmin(std::fmax(v, 0.0f), 1.0f) * scale));
}

TEST(BitBuiltins, FrexpAndLdexp) {
    GeneratorStage s;
    s.Begin();
    CodegenValueList args = {s.Input("x", 0), s.Output(1, 4, kTypeInt)};
    CodegenValue out = s.Output(0);
    ASSERT_EQ(s.generator->EmitBuiltinCall(228, &out, &args), 0);
    s.Finish();
    s.interpreter.inputs[0] = F(8.0f, -0.0f, 0.75f, -3.0f);
    ASSERT_TRUE(s.Run());
    EXPECT_EQ(s.interpreter.outputs[0], F(0.5f, 0.0f, 0.75f, -0.75f));
    EXPECT_EQ(s.interpreter.outputs[1], (Vec4{4, 0, 0, 2}));

    GeneratorStage l;
    l.Begin();
    CodegenValueList largs = {l.Input("x", 0), l.Input("e", 1, 4, kTypeInt)};
    CodegenValue lout = l.Output(0);
    ASSERT_EQ(l.generator->EmitBuiltinCall(229, &lout, &largs), 0);
    l.Finish();
    l.interpreter.inputs[0] = F(1.0f, 3.0f, -0.5f, 1.5f);
    l.interpreter.inputs[1] = {3, static_cast<uint32_t>(-2), 10, 0};
    ASSERT_TRUE(l.Run());
    EXPECT_EQ(l.interpreter.outputs[0], F(8.0f, 0.75f, -512.0f, 1.5f));
}

TEST(BitBuiltins, PackAndUnpackMatchTheHost) {
    {
        Call pack(232, {F(0.0f, 1.0f, 0.5f, 2.0f)}, 4, 1, kTypeFloat);
        ASSERT_EQ(pack.status, 0);
        const uint32_t want = HostPackUnorm(0.0f, 255) | HostPackUnorm(1.0f, 255) << 8 |
                              HostPackUnorm(0.5f, 255) << 16 | HostPackUnorm(2.0f, 255) << 24;
        EXPECT_EQ(pack.s.interpreter.outputs[0][0], want);
    }
    {
        Call pack(231, {F(-1.0f, 0.5f)}, 2, 1, kTypeFloat);
        ASSERT_EQ(pack.status, 0);
        const uint32_t lo = static_cast<uint16_t>(-32767);
        const uint32_t hi =
            static_cast<uint16_t>(static_cast<int16_t>(std::nearbyint(0.5f * 32767)));
        EXPECT_EQ(pack.s.interpreter.outputs[0][0], lo | hi << 16);
    }
    {
        Call unpack(237, {Vec4{0x7F00FF80u, 0, 0, 0}}, 1, 4, kTypeFloat);
        ASSERT_EQ(unpack.status, 0);
        EXPECT_EQ(unpack.Result(0), -1.0f);  // -128 / 127 clamps
        EXPECT_NEAR(unpack.Result(1), -1.0f / 127, 1e-7);
        EXPECT_EQ(unpack.Result(2), 0.0f);
        EXPECT_EQ(unpack.Result(3), 1.0f);
        Call unorm(234, {Vec4{0xFFFF0000u, 0, 0, 0}}, 1, 2, kTypeFloat);
        EXPECT_EQ(unorm.Result(0), 0.0f);
        EXPECT_EQ(unorm.Result(1), 1.0f);
    }
    {
        Call pack(238, {F(1.0f, -2.5f)}, 2, 1, kTypeFloat);
        ASSERT_EQ(pack.status, 0);
        EXPECT_EQ(pack.s.interpreter.outputs[0][0], 0x3C00u | 0xC100u << 16);
        Call unpack(239, {Vec4{0x3C00u | 0xC100u << 16, 0, 0, 0}}, 1, 2, kTypeFloat);
        ASSERT_EQ(unpack.status, 0);
        EXPECT_EQ(unpack.Result(0), 1.0f);
        EXPECT_EQ(unpack.Result(1), -2.5f);
    }
}

TEST(BitBuiltins, FindMsbBitFieldsAndCarries) {
    Call msb(251, {Vec4{0, 1, 0x80000000u, 0x00F00000u}}, 4, 4, kTypeUnsignedInt);
    ASSERT_EQ(msb.status, 0);
    EXPECT_NE(msb.listing.find("il98 "), std::string::npos);
    EXPECT_EQ(msb.s.interpreter.outputs[0], (Vec4{0xFFFFFFFFu, 0, 31, 23}));
    Call smsb(251, {Vec4{0, static_cast<uint32_t>(-1), static_cast<uint32_t>(-2), 5}}, 4, 4,
              kTypeInt);
    EXPECT_NE(smsb.listing.find("il100 "), std::string::npos);
    EXPECT_EQ(smsb.s.interpreter.outputs[0], (Vec4{0xFFFFFFFFu, 0xFFFFFFFFu, 0, 2}));

    Call extract(246, {Vec4{0xABCD1234u, 0xF0000000u, 0, 0}, Vec4{8, 28, 0, 0}, Vec4{8, 4, 0, 0}},
                 4, 4, kTypeInt);
    ASSERT_EQ(extract.status, 0);
    EXPECT_EQ(extract.s.interpreter.outputs[0][0], 0x12u);
    EXPECT_EQ(extract.s.interpreter.outputs[0][1], 0xFFFFFFFFu);  // sign of 0xF
    Call insert(247, {Vec4{0xFFFFFFFFu}, Vec4{0x5u}, Vec4{4}, Vec4{4}}, 4, 4, kTypeUnsignedInt);
    ASSERT_EQ(insert.status, 0);
    EXPECT_EQ(insert.s.interpreter.outputs[0][0], 0xFFFFFF5Fu);

    GeneratorStage s;
    s.Begin();
    CodegenValueList args = {s.Input("a", 0, 4, kTypeUnsignedInt),
                             s.Input("b", 1, 4, kTypeUnsignedInt),
                             s.Output(1, 4, kTypeUnsignedInt)};
    CodegenValue out = s.Output(0, 4, kTypeUnsignedInt);
    ASSERT_EQ(s.generator->EmitBuiltinCall(242, &out, &args), 0);
    s.Finish();
    s.interpreter.inputs[0] = {0xFFFFFFFFu, 1, 5, 0x80000000u};
    s.interpreter.inputs[1] = {1, 2, 7, 0x80000000u};
    ASSERT_TRUE(s.Run());
    EXPECT_EQ(s.interpreter.outputs[0], (Vec4{0, 3, 12, 0}));
    EXPECT_EQ(s.interpreter.outputs[1], (Vec4{1, 0, 0, 1}));
}

}  // namespace
