// The family-9 Vec4 lowerings: the one-instruction double operations, the
// bit-field sequences of IL 110 and 359, the double compare IL 223, and IL
// 11, 115, 257, 309/310 and the program-entry operation.
#include <gtest/gtest.h>

#include "compiler/ir/ir_compare_kinds.h"
#include "tests/compiler/translate/vec4_evaluator.h"
#include "tests/compiler/translate/vec4_fixture.h"

namespace vec4_family9_test {

namespace {

using namespace vec4_test;

constexpr uint32_t kPredicated = 1u << 15;

TEST_F(Fixture, ComponentwiseDoubleOperationsReloadThePartialDestination) {
    Create();
    EXPECT_EQ(Run(9, {TempDst(0)}, {Temp(1)}),
              "k0 op18 w8 g0 dst=r100 src=r301\n"
              "k8 op214 w8 g0 dst=r200 src=r100\n"
              "k0 op18 w8 g0 dst=r300 src=r200\n");
    // A partial mask reloads the destination after every source.
    Run(61, {TempDst(0, 0x3)}, {Temp(1), Temp(2), Temp(3)});
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{18, 18, 18, 18, 18, 18, 218, 18}));
    // IL 10 gets FLAG(0) as a second destination.
    Run(10, {TempDst(0)}, {Temp(1), Temp(2), Temp(3)});
    EXPECT_EQ(DumpIRInstruction(*Nth(3)), "k8 op215 w8 g0 dst=r200;r250 src=r100,r101,r102");
}

TEST_F(Fixture, WideningMasksSpanTwoChannels) {
    Create();
    struct Case {
        uint32_t mask;
        uint8_t loaded;
    };
    for (const Case c : {Case{0x2, 0x3}, Case{0xA, 0xF}, Case{0x8, 0x3}}) {
        Clear();
        Add(192, {TempDst(0, c.mask)}, {Src(kILRegImmediate, 0)}, [](ILInstruction& r) {
            for (uint32_t k = 0; k < 4; ++k) r.SetSourceLiteral(0, k, 0x12345678);
        });
        // A literal load shows the mask it was given: one move per group.
        ASSERT_EQ(Translate(list->Count() - 1), 1u);
        EXPECT_EQ(Nth(1)->Destination(0).channel, c.loaded) << c.mask;
        EXPECT_EQ(Nth(3)->opcode, 225u);
        EXPECT_EQ(Nth(3)->Destination(0).channel, c.mask);
    }
}

TEST_F(Fixture, DoubleCompareNeedsAKnownKind) {
    Create();
    Run(223 | 7u << 9, {TempDst(0)}, {Temp(1), Temp(2)}, nullptr, 2);
    EXPECT_EQ(stream.Count(), 0u);
    Run(223 | 4u << 9, {TempDst(0, 0x3)}, {Temp(1), Temp(2)});
    EXPECT_EQ(DumpIRInstruction(*Nth(4)), "k9 op223 w8 g0 dst=r200.xy,r0.none;r250 src=r100,r101");
    EXPECT_EQ(static_cast<Kind9Instruction*>(Nth(4))->GetRelation(), 4u);
}

TEST_F(Fixture, BitFieldSequences) {
    Create();
    // IL 359: four bytes of 159, 159, 157, 183, 168, 168, with 163, 163
    // after the first three.
    Run(359, {TempDst(0)}, {Temp(1), Temp(2), Temp(3)});
    std::vector<uint32_t> expected = {18, 18, 18};
    for (uint32_t k = 0; k < 4; ++k) {
        for (uint32_t op : {159u, 159u, 157u, 183u, 168u, 168u}) expected.push_back(op);
        if (k < 3) {
            expected.push_back(163);
            expected.push_back(163);
        }
    }
    expected.push_back(18);
    EXPECT_EQ(Opcodes(), expected);
    EXPECT_EQ(DumpIRInstruction(*Nth(3)), "k8 op159 w8 g0 dst=r260 src=r100,#0x000000ff");
    // IL 110 expanded: two nested ifs on the field width and offset, and no
    // predicate sources without an IL predicate.
    owner.SetOption(TranslatorOption::kExpandOpcode110, true);
    Create();
    Run(110, {TempDst(0)}, {Temp(1), Temp(2), Temp(3)});
    EXPECT_EQ(Opcodes(),
              (std::vector<uint32_t>{18,   18,   18, 159,  158,  51,  118,  52, 9999, 159,
                                     168,  158,  51, 168,  162,  168, 237,  52, 9999, 237,
                                     9999, 9999, 53, 9999, 9999, 53,  9999, 18}));
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next) {
        if (n->instruction->kindId == 8) {
            EXPECT_EQ(n->instruction->extraSourceCount, 0u);
        }
    }
    // Without the capability IL 110 is one IR 239.
    owner.SetOption(TranslatorOption::kExpandOpcode110, false);
    Create();
    Run(110, {TempDst(0)}, {Temp(1), Temp(2), Temp(3)});
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{18, 18, 18, 239, 18}));
}

// IL 359 for every write mask: each written channel is S2 plus the sum, over
// the four bytes whose byte of S0 is not 0, of |byte of S0 - byte of S1|;
// the other channels keep the destination's old value.
TEST_F(Fixture, MaskedByteDifferenceSumForEveryWriteMask) {
    const Vec4Evaluator::Reg s0 = {0x01020304u, 0xFF00FF00u, 0x00000000u, 0x80407F01u};
    const Vec4Evaluator::Reg s1 = {0x04030201u, 0x01FF02FFu, 0x12345678u, 0x7F80FF02u};
    const Vec4Evaluator::Reg s2 = {10, 20, 30, 40};
    const Vec4Evaluator::Reg old = {0x55, 0x66, 0x77, 0x88};
    for (uint32_t mask = 1; mask <= 0xF; ++mask) {
        Create();
        Clear();
        Run(359, {TempDst(0, mask)}, {Temp(1), Temp(2), Temp(3)});
        Vec4Evaluator e;
        e.regs[300] = old;
        e.regs[301] = s0;
        e.regs[302] = s1;
        e.regs[303] = s2;
        e.Run(stream);
        for (uint32_t c = 0; c < 4; ++c) {
            uint32_t sum = s2[c];
            for (uint32_t k = 0; k < 4; ++k) {
                const int32_t a = int32_t(s0[c] >> (8 * k) & 0xFF);
                const int32_t b = int32_t(s1[c] >> (8 * k) & 0xFF);
                if (a != 0) sum += uint32_t(a > b ? a - b : b - a);
            }
            EXPECT_EQ(e.regs[300][c], (mask >> c & 1) != 0 ? sum : old[c])
                << "mask " << mask << " channel " << c;
        }
    }
}

TEST_F(Fixture, FamilyNineOperations) {
    Create();
    // IL 11: the destination value only for the partial destination 0.
    Run(11, {TempDst(0, 0x2), TempDst(1)}, {Temp(2), Temp(3), Temp(4)});
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{18, 18, 18, 18, 157, 183, 183, 132, 18, 18}));
    // IL 115 stores with its own mask.
    Run(115, {TempDst(0, 0x6)}, {Temp(1), Temp(2), Temp(3), Temp(4)});
    EXPECT_EQ(DumpIRInstruction(*Nth(stream.Count() - 1)), "k8 op132 w8 g0 dst=r300.yz src=r200");
    // IL 257 keeps its destination on family 10 only.
    Run(257, {}, {});
    EXPECT_EQ(Nth(0)->destinationCount, 0u);
    Create(10);
    Run(257, {}, {});
    EXPECT_EQ(Nth(0)->destinationCount, 1u);
    // IL 309 with a plain resource: the reply copied with IR 18.
    Create();
    Run(309, {TempDst(0)}, {Temp(1), Src(kILRegTextureResource, 3)});
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{18, 1015, 18, 18}));
    Run(309, {TempDst(0)}, {Temp(1), Temp(3)}, nullptr, 2);
    EXPECT_EQ(stream.Count(), 0u);
}

TEST_F(Fixture, ProgramEntryOperationByMode) {
    program = new BackEndProgram(nullptr, 2, 0);
    ASSERT_EQ(program->Initialize(), kStatusOk);
    Create();
    uint32_t* words = program->GetRegisterFileSet()->modeWords;
    words[2] = 0;
    EXPECT_EQ(translator->EmitProgramEntryOp(program, &stream), 1u);
    EXPECT_EQ(stream.Count(), 0u);
    words[2] = 2;
    EXPECT_EQ(translator->EmitProgramEntryOp(program, &stream), 1u);
    EXPECT_EQ(Dump(), "k0 op84 w8 g0 all src=#0x00000004\n");
}

}  // namespace

}  // namespace vec4_family9_test
