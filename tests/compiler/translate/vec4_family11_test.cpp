// The family-11 and family-12 Vec4 forms: the sample-position query over 2
// to 16 samples (evaluated), and the double division, reciprocal and square
// root as one macro instruction, as golden IR.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <string>

#include "compiler/ir/ir_kind8.h"
#include "tests/compiler/translate/vec4_evaluator.h"
#include "tests/compiler/translate/vec4_fixture.h"

namespace vec4_family11_test {

namespace {

using namespace vec4_test;

constexpr uint32_t kTexture = 5;

uint32_t Bits(float x) {
    return std::bit_cast<uint32_t>(x);
}

// Runs what follows the sample-count message with its reply (x the sample
// count, w the surface code) and the staged sample index, and answers IL
// destination temporary 0.
std::array<uint32_t, 4> Positions(Fixture& f, uint32_t count, uint32_t code, uint32_t sample) {
    uint32_t k = 0, message = 0;
    for (IRInstructionListNode* n = f.stream.Begin(); n != f.stream.End(); n = n->next) {
        ++k;
        if (n->instruction->opcode == 203) message = k;
    }
    EXPECT_NE(message, 0u);
    for (; message != 0; --message) {
        IRInstruction* i = f.stream.Unlink(f.stream.Begin());
        ReleaseInstructionReference(&i);
    }
    Vec4Evaluator e;
    e.regs[210] = {count, 0, 0, code};
    e.regs[101] = {sample, sample, sample, sample};
    e.Run(f.stream);
    return e.regs[300];
}

TEST_F(Fixture, Family11SamplePositionsForEveryCount) {
    struct Case {
        uint32_t count, code, sample;
        float x, y;
    };
    const Case cases[] = {
        {2, 3, 1, -0.25f, -0.25f},
        {4, 3, 0, -0.125f, -0.375f},
        {8, 3, 7, 0.4375f, -0.4375f},
        {16, 3, 9, 0.0f, -0.4375f},
        {16, 3, 12, -0.5f, 0.0f},
        {16, 3, 15, -0.4375f, -0.5f},
        {16, 3, 3, 0.25f, -0.0625f},
        // A sample outside the count, a count without a table and a surface
        // that is not multisampled leave the cleared value.
        {4, 3, 4, 0.0f, 0.0f},
        {32, 3, 0, 0.0f, 0.0f},
        {4, 2, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.code << " " << c.sample);
        Create(11);
        // Destination .xyzw, resource swizzle .xyxy: z repeats x, w repeats y.
        Run(284, {TempDst(0)}, {Src(kTexture, 3, 0x44), Temp(1)});
        EXPECT_EQ(Positions(*this, c.count, c.code, c.sample),
                  (std::array<uint32_t, 4>{Bits(c.x), Bits(c.y), Bits(c.x), Bits(c.y)}));
    }
}

TEST_F(Fixture, Family11SamplePositionStructure) {
    Create(11);
    const std::string ir = Run(284, {TempDst(0)}, {Src(kTexture, 3), Temp(1)});
    // One payload register and a full mask: no gather, no split; one test
    // per sample of the four tables; x and y each one flagged move.
    uint32_t tests = 0, moves = 0, gathers = 0;
    for (uint32_t op : Opcodes()) {
        tests += op == 157;
        moves += op == 118;
        gathers += op == 47 || op == 50;
    }
    EXPECT_EQ(tests, 30u);
    EXPECT_EQ(moves, 60u);
    EXPECT_EQ(gathers, 0u);
    EXPECT_EQ(ir.substr(0, ir.find("k9 op157")),
              "k0 op18 w8 g0 dst=r101 src=r301\n"
              "k8 op119 w8 g0 dst=r200 src=#0x00000000\n"
              "k10 op203 w8 g0 dst=r210,r0.none src=r280\n"
              "k9 op158 w8 g0 dst=r250 src=r210.wwww,#0x00000003\n"
              "k3 op51 w8 g0 src=#0x000003e9,#0x000003e8;r250.wwww\n"
              "k9 op158 w8 g0 dst=r250 src=r210.xxxx,#0x00000002\n"
              "k3 op51 w8 g0 src=#0x000003eb,#0x000003ea;r250.xxxx\n");
}

ILOperand TempSrc(uint32_t i, uint32_t swizzle, bool negate, bool absolute = false) {
    return Src(kILRegTemporary, i, swizzle, negate, absolute);
}
ILOperand TempOut(uint32_t i, uint32_t mask, bool saturate) {
    return Dst(kILRegTemporary, i, mask, saturate);
}

TEST_F(Fixture, Family11DoubleDivisionReciprocalAndSquareRootAsOneMacro) {
    struct Case {
        uint32_t family, opcode;
        ILOperand dst;
        ILOperand sources[2];
        CompilerStatus status;
        const char* golden;
    };
    // Staged sources without modifiers; the doubles 0.0 and 1.0 (and 0.5)
    // in scratch registers; the flag register as the macro's extra
    // destination; a final move for a sign, a saturate or a partial mask.
    const Case cases[] = {
        // Both sources negated: the signs cancel, no final move.
        {11,
         62,
         TempDst(0),
         {TempSrc(1, 0xE4, true), TempSrc(2, 0xE4, true)},
         1,
         "k0 op18 w8 g0 dst=r100 src=r301\n"
         "k0 op18 w8 g0 dst=r101 src=r302\n"
         "k8 op119 w8 g0 dst=r104 src=#0x00000000\n"
         "k8 op119 w8 g0 dst=r105 src=#0x3e003e00\n"
         "k8 op248 w8 g0 dst=r200,r0.none,r0.none,r0.none,r0.none,r0.none,r0.none;r250 "
         "src=r100,r101,r104,r105\n"
         "k0 op18 w8 g0 dst=r300 src=r200\n"},
        // .xy: the old value first; the swizzled absolute dividend copied;
        // the quotient in the second result register, negated into .xy.
        {11,
         62,
         TempDst(0, 0x3),
         {TempSrc(1, 0x4E, false, true), TempSrc(2, 0xE4, true)},
         1,
         "k0 op18 w8 g0 dst=r100 src=r301\n"
         "k0 op18 w8 g0 dst=r101 src=r302\n"
         "k0 op18 w8 g0 dst=r200 src=r300\n"
         "k8 op214 w8 g0 dst=r102.xy src=|r100.zwxy|\n"
         "k8 op119 w8 g0 dst=r104 src=#0x00000000\n"
         "k8 op119 w8 g0 dst=r105 src=#0x3e003e00\n"
         "k8 op248 w8 g0 dst=r210,r0.none,r0.none,r0.none,r0.none,r0.none,r0.none;r250 "
         "src=r102,r101,r104,r105\n"
         "k8 op214 w8 g0 dst=r200.xy src=-r210\n"
         "k0 op18 w8 g0 dst=r300 src=r200\n"},
        // Reciprocal: 1.0 / r in mode 1; the saturate by the final move.
        {11,
         63,
         TempOut(0, 0xF, true),
         {Temp(1)},
         1,
         "k0 op18 w8 g0 dst=r100 src=r301\n"
         "k8 op119 w8 g0 dst=r104 src=#0x00000000\n"
         "k8 op119 w8 g0 dst=r105 src=#0x3e003e00\n"
         "k8 op248 w8 g0 dst=r200,r0.none,r0.none,r0.none,r0.none,r0.none,r0.none;r250 "
         "src=r105,r100,r104,r105\n"
         "k8 op214 w8 g0 dst=r200:sat src=r200\n"
         "k0 op18 w8 g0 dst=r300 src=r200\n"},
        // Square root, full mask, no modifiers: three constants, the macro
        // in mode 2 and the store.
        {11,
         68,
         TempDst(0),
         {Temp(1)},
         1,
         "k0 op18 w8 g0 dst=r100 src=r301\n"
         "k8 op119 w8 g0 dst=r102 src=#0x00000000\n"
         "k8 op119 w8 g0 dst=r103 src=#0x3e003e00\n"
         "k8 op119 w8 g0 dst=r104 src=#0x3c003c00\n"
         "k8 op249 w8 g0 dst=r200,r0.none,r0.none,r0.none,r0.none,r0.none;r250 "
         "src=r100,r102,r103,r104\n"
         "k0 op18 w8 g0 dst=r300 src=r200\n"},
        // All three modifiers go into the copy; .zw saturated at the end.
        {11,
         68,
         TempOut(0, 0xC, true),
         {TempSrc(1, 0xEE, true, true)},
         1,
         "k0 op18 w8 g0 dst=r100 src=r301\n"
         "k0 op18 w8 g0 dst=r200 src=r300\n"
         "k8 op214 w8 g0 dst=r101.zw src=-|r100.zwzw|\n"
         "k8 op119 w8 g0 dst=r102 src=#0x00000000\n"
         "k8 op119 w8 g0 dst=r103 src=#0x3e003e00\n"
         "k8 op119 w8 g0 dst=r104 src=#0x3c003c00\n"
         "k8 op249 w8 g0 dst=r210,r0.none,r0.none,r0.none,r0.none,r0.none;r250 "
         "src=r101,r102,r103,r104\n"
         "k8 op214 w8 g0 dst=r200.zw:sat src=r210\n"
         "k0 op18 w8 g0 dst=r300 src=r200\n"},
        // Family 12 takes the same square-root macro.
        {12,
         68,
         TempDst(0),
         {Temp(1)},
         1,
         "k0 op18 w8 g0 dst=r100 src=r301\n"
         "k8 op119 w8 g0 dst=r102 src=#0x00000000\n"
         "k8 op119 w8 g0 dst=r103 src=#0x3e003e00\n"
         "k8 op119 w8 g0 dst=r104 src=#0x3c003c00\n"
         "k8 op249 w8 g0 dst=r200,r0.none,r0.none,r0.none,r0.none,r0.none;r250 "
         "src=r100,r102,r103,r104\n"
         "k0 op18 w8 g0 dst=r300 src=r200\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.family << " IL " << c.opcode);
        Create(c.family);
        const std::string ir =
            c.opcode == 62 ? Run(c.opcode, {c.dst}, {c.sources[0], c.sources[1]}, nullptr, c.status)
                           : Run(c.opcode, {c.dst}, {c.sources[0]}, nullptr, c.status);
        EXPECT_EQ(ir, c.golden);
    }
}

TEST_F(Fixture, GenericLoweringAndFamily12KeepTheFamily9Division) {
    // The family-9 sequence needs twenty staging columns.
    TranslatorRegisterNames::Vec4& v = layout.names.vec4;
    v.stagingColumnCount = 20;
    for (uint32_t c = 10; c < 20; ++c) v.staging[c] = 900 + c;
    // Each run hands out the same labels.
    auto run = [&](uint32_t opcode) {
        owner.labels.nextLabel = 1000;
        return Run(opcode, {TempDst(0)}, {Temp(1), Temp(2)});
    };
    for (const uint32_t opcode : {62u, 63u}) {
        SCOPED_TRACE(opcode);
        Create(9);
        const std::string family9 = run(opcode);
        ASSERT_NE(family9, "");
        EXPECT_EQ(family9.find("op248"), std::string::npos);
        Create(12);
        EXPECT_EQ(run(opcode), family9);
        Create(11);
        translator->SetOption(TranslatorOption::kGenericMathLowering, true);
        EXPECT_EQ(run(opcode), family9);
    }
}

}  // namespace

}  // namespace vec4_family11_test
