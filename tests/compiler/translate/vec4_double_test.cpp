// The family-9 double-precision division and reciprocal run on a small
// evaluator of the Vec4 IR they are built from, against host arithmetic;
// and the register-operation emitters they use.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>

#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/translate/vec4_support.h"
#include "tests/compiler/translate/vec4_evaluator.h"
#include "tests/compiler/translate/vec4_fixture.h"

namespace {

using namespace vec4_test;

struct Double : Fixture {
    Double() {
        TranslatorRegisterNames::Vec4& v = layout.names.vec4;
        v.stagingColumnCount = 20;
        for (uint32_t c = 0; c < 20; ++c) v.staging[c] = 900 + c;
    }
    static Vec4Evaluator::Reg Pair(double d) {
        uint64_t b;
        std::memcpy(&b, &d, 8);
        const uint32_t lo = static_cast<uint32_t>(b), hi = static_cast<uint32_t>(b >> 32);
        return {lo, hi, lo, hi};
    }
    static double First(const Vec4Evaluator::Reg& r) {
        const uint64_t b = uint64_t{r[1]} << 32 | r[0];
        double d;
        std::memcpy(&d, &b, 8);
        return d;
    }
    // IL 62 (a / b) or IL 63 (1 / b) run on the evaluator.
    double Evaluate(uint32_t il, double a, double b, ILOperand s0 = Temp(1),
                    ILOperand s1 = Temp(2)) {
        Clear();
        const uint32_t index = Add(il, {TempDst(0)}, {s0, s1});
        EXPECT_EQ(Translate(index), 1u);
        Vec4Evaluator e;
        e.regs[301] = Pair(il == 62 ? a : b);
        e.regs[302] = Pair(b);
        e.Run(stream);
        const Vec4Evaluator::Reg r = e.regs[300];
        EXPECT_EQ(r[0], r[2]);
        EXPECT_EQ(r[1], r[3]);
        return First(r);
    }
};

void ExpectSame(double got, double want, const char* what) {
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << what;
        return;
    }
    uint64_t g, w;
    std::memcpy(&g, &got, 8);
    std::memcpy(&w, &want, 8);
    EXPECT_EQ(g, w) << what << ": " << got << " vs " << want;
}

TEST_F(Double, DivisionMatchesTheHost) {
    Create();
    const double inf = std::numeric_limits<double>::infinity();
    const double pairs[][2] = {
        {1, 3},
        {2, 3},
        {-7.5, 0.25},
        {1e300, 1e-5},
        {3, 1e308},
        {1e-300, 1e10},
        {355, 113},
        {-0.0, 5},
        {12345.678, -9.87654321},
        {1, 0},
        {-1, 0},
        {0, 0},
        {4, inf},
        {inf, 2},
        {std::nan(""), 2},
        {2.2250738585072014e-308, 0.5},
        {1.7976931348623157e308, 0.5},
    };
    for (const auto& p : pairs) {
        const std::string what = std::to_string(p[0]) + " / " + std::to_string(p[1]);
        ExpectSame(Evaluate(62, p[0], p[1]), p[0] / p[1], what.c_str());
    }
}

TEST_F(Double, ReciprocalMatchesTheHost) {
    Create();
    for (double b : {3.0, -0.1, 7e-300, 2.5e307, 1.0, 0.0, -0.0}) {
        const std::string what = "1 / " + std::to_string(b);
        ExpectSame(Evaluate(63, 0, b, Temp(2)), 1.0 / b, what.c_str());
    }
}

TEST_F(Double, OperandModifiersGiveTheSign) {
    Create();
    const ILOperand minusA = Src(kILRegTemporary, 1, 0xE4, true);
    const ILOperand absB = Src(kILRegTemporary, 2, 0xE4, false, true);
    const ILOperand minusAbsB = Src(kILRegTemporary, 2, 0xE4, true, true);
    ExpectSame(Evaluate(62, 6, 4, minusA, Temp(2)), -1.5, "-a / b");
    ExpectSame(Evaluate(62, 6, -4, Temp(1), absB), 1.5, "a / |b|");
    ExpectSame(Evaluate(62, -6, -4, minusA, minusAbsB), -1.5, "-a / -|b|");
    ExpectSame(Evaluate(63, 0, -4, minusAbsB), -0.25, "1 / -|b|");
}

TEST_F(Double, TooFewStagingRegistersAreRefused) {
    layout.names.vec4.stagingColumnCount = 19;
    Create();
    Run(62, {TempDst(0)}, {Temp(1), Temp(2)}, nullptr, 2);
    EXPECT_EQ(stream.Count(), 0u);
}

TEST_F(Double, ReciprocalSkipsTheResidualSteps) {
    Create();
    Run(63, {TempDst(0)}, {Temp(2)});
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next) {
        EXPECT_NE(n->instruction->opcode, 78u);
        EXPECT_NE(n->instruction->opcode, 79u);
    }
    // z and w only: the single-precision lane is y and the conversion reads
    // the second double first.
    Run(63, {TempDst(0, 0xC)}, {Temp(2)});
    bool seen = false;
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
        if (n->instruction->opcode == 225) {
            EXPECT_EQ(DumpIRInstruction(*n->instruction),
                      "k8 op225 w8 g0 dst=r260.y,r0.none src=r903.zwxy");
            seen = true;
        }
    EXPECT_TRUE(seen);
}

TEST_F(Fixture, RegisterOperationEmitters) {
    Create();
    auto* t = static_cast<Vec4InstructionTranslator9*>(translator);
    const ILOperand dst = ILWithIndex(kILDefaultDestination, 40);
    // An absent source takes the immediate; a full mask names every channel.
    ASSERT_EQ(t->EmitRegisterOpOneSource(&stream, 159, dst, ILWithIndex(kILDefaultSource, 7), 31),
              1u);
    ASSERT_EQ(t->EmitImmediateMove(&stream, ILWithWriteMask(dst, 0x5), 9), 1u);
    // IR 183 takes the second word as its flag source.
    ASSERT_EQ(t->EmitRegisterOp(&stream, 183, dst, ILWithIndex(kILDefaultSource, 7),
                                ILWithSwizzle(ILWithIndex(kILDefaultSource, 250), 0x55), 3),
              1u);
    // Outside its table nothing is built.
    EXPECT_EQ(t->EmitRegisterOp(&stream, 165, dst, kILDefaultSource, kILDefaultSource, 0), 2u);
    EXPECT_EQ(
        t->EmitDoubleOp(&stream, 219, dst, kILDefaultSource, kILDefaultSource, kILDefaultSource),
        2u);
    ASSERT_EQ(
        t->EmitDoubleOp(&stream, 215, dst, kILDefaultSource, kILDefaultSource, kILDefaultSource),
        1u);
    ASSERT_EQ(
        t->EmitDoubleOp(&stream, 224, dst, kILDefaultSource, kILDefaultSource, kILDefaultSource),
        1u);
    // 2^52 as a pair does not pack: low halves into x and z, high into y, w.
    ASSERT_EQ(t->EmitFloatPairConstant(&stream, dst, 0, 0x43300000), 1u);
    EXPECT_EQ(Dump(),
              "k8 op159 w8 g0 dst=r40 src=r7,#0x0000001f\n"
              "k8 op118 w8 g0 dst=r40.xz src=#0x00000009\n"
              "k8 op183 w8 g0 dst=r40 src=r7,#0x00000003;r250.yyyy\n"
              "k8 op215 w8 g0 dst=r40;r250 src=r0,r0,r0\n"
              "k8 op224 w8 g0 dst=r40 src=r0,r0;r250\n"
              "k8 op118 w8 g0 dst=r40.xz src=#0x00000000\n"
              "k8 op118 w8 g0 dst=r40.yw src=#0x43300000\n");
}

}  // namespace
