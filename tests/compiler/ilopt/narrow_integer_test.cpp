// Narrow-integer lowering: the rule table, conversions in front of register
// sources, width tags, and the special cases.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/ilopt/narrow_integer_lowering.h"
#include "tests/compiler/ilopt/ilopt_test_support.h"

namespace {

using backend_test::Instruction;
using ilopt_test::InputSource;
using ilopt_test::Opcodes;
using ilopt_test::Out;
using ilopt_test::Program;
using ilopt_test::Temp;
using ilopt_test::TempSource;
using Ops = std::vector<uint32_t>;

uint32_t DstTag(ILOperand w) {
    return static_cast<uint32_t>((w >> 45) & 3);
}
uint32_t SrcTag(ILOperand w) {
    return static_cast<uint32_t>((w >> 53) & 3);
}

class NarrowTest : public testing::Test {
  protected:
    std::vector<const ILInstruction*> Lower(Program& p) {
        p.End();
        NarrowIntegerLowering* lowering = nullptr;
        EXPECT_EQ(NarrowIntegerLowering::Create(&device.optimizer, p.p, &lowering), kStatusOk);
        EXPECT_EQ(lowering->Run(), kStatusOk);
        NarrowIntegerLowering::Release(&lowering);
        return ilopt_test::MainList(p.p);
    }
    Ops Main(Program& p) { return Opcodes(p->GetRegisterFileSet()->mainList); }
    backend_test::Device device{11, 2};
};

TEST(NarrowRules, Table) {
    uint32_t count = 0;
    const NarrowIntegerRule* rules = NarrowIntegerLowering::Rules(&count);
    ASSERT_EQ(count, 72u);  // 71 rules and the closing row
    EXPECT_EQ(rules[count - 1].key, 467u);
    const NarrowIntegerRule* r = NarrowIntegerLowering::FindRule(123);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->replacement, 89u);
    EXPECT_EQ(r->conversion, 206u);
    r = NarrowIntegerLowering::FindRule(191);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->replacement, 163u);
    EXPECT_EQ(r->destinationTag, 2u);
    EXPECT_EQ(NarrowIntegerLowering::FindRule(190), nullptr);
    EXPECT_EQ(NarrowIntegerLowering::FindRule(82), nullptr);
}

TEST_F(NarrowTest, ConversionsAndTags) {
    Program p(device);
    p.Op(116, Temp(1), {TempSource(2), TempSource(3)});
    const auto list = Lower(p);
    ASSERT_EQ(Main(p), (Ops{206, 206, 82, 450}));
    EXPECT_EQ(DstTag(list[0]->GetDestination(0)), 2u);
    EXPECT_EQ(ILOperandIndex(list[0]->GetSource(0)), 3u);  // last source first
    EXPECT_EQ(DstTag(list[2]->GetDestination(0)), 2u);
    EXPECT_EQ(ILOperandIndex(list[2]->GetSource(0)), ILOperandIndex(list[1]->GetDestination(0)));
    EXPECT_EQ(ILOperandIndex(list[2]->GetSource(1)), ILOperandIndex(list[0]->GetDestination(0)));
    EXPECT_EQ(SrcTag(list[2]->GetSource(0)), 2u);
    EXPECT_TRUE(p->GetRegisterFileSet()->operandMarks);

    Program q(device);
    q.Op(146, Temp(1), {TempSource(2)});
    const auto l = Lower(q);
    ASSERT_EQ(Main(q), (Ops{208, 144, 450}));
    EXPECT_EQ(DstTag(l[0]->GetDestination(0)), 0u);
    EXPECT_EQ(DstTag(l[1]->GetDestination(0)), 1u);
}

TEST_F(NarrowTest, ImmediatesAndAdjustments) {
    Program p(device);
    p.Op(102, Temp(1), {TempSource(2)});
    Instruction imm(102);
    imm.Dst(0, Temp(1)).Immediate(0, 7);
    p.Add(imm);
    p.Op(102, Out(0), {TempSource(2)});
    const auto list = Lower(p);
    ASSERT_EQ(Main(p), (Ops{207, 101, 82, 101, 207, 101, 82, 450}));
    EXPECT_EQ(list[2]->GetSourceLiteral(1, 0), 0u - 16u);
    EXPECT_EQ(ILOperandIndex(list[2]->GetSource(0)), 1u);
    // An output result is adjusted through a temporary.
    EXPECT_EQ(ILOperandType(list[5]->GetDestination(0)), uint32_t{kILRegTemporary});
    EXPECT_EQ(ILOperandIndex(list[6]->GetSource(0)), ILOperandIndex(list[5]->GetDestination(0)));
    EXPECT_EQ(ILOperandType(list[6]->GetDestination(0)), uint32_t{kILRegOutput});

    Program q(device);
    Instruction keep(103);
    keep.Dst(0, Temp(1)).Immediate(0, 7);
    q.Add(keep);
    Instruction cleared(120);
    cleared.Dst(0, Temp(1)).Src(0, TempSource(2)).Immediate(1, 3);
    q.Add(cleared);
    const auto l = Lower(q);
    EXPECT_EQ(SrcTag(l[0]->GetSource(0)), 2u);
    EXPECT_EQ(SrcTag(l[2]->GetSource(1)), 0u);
}

TEST_F(NarrowTest, DivisionsShareScratchTemporaries) {
    Program p(device);
    for (int k = 0; k < 2; ++k) {
        Instruction div(117);
        div.Dst(0, Temp(1, 1)).Dst(1, Temp(4, 1)).Src(0, TempSource(2)).Src(1, TempSource(3));
        p.Add(div);
    }
    const auto list = Lower(p);
    const Ops one = {206, 206, 2, 2, 83, 2, 2};
    Ops expected = one;
    expected.insert(expected.end(), one.begin(), one.end());
    expected.push_back(450);
    ASSERT_EQ(Main(p), expected);
    EXPECT_EQ(list[4]->GetDestination(0) & 0xFFFFFFFFu, list[11]->GetDestination(0) & 0xFFFFFFFFu);
    EXPECT_EQ(ILOperandIndex(list[2]->GetDestination(0)),
              ILOperandIndex(list[9]->GetDestination(0)));
}

TEST_F(NarrowTest, OtherProgramsKeepTheirInstructions) {
    Program p(device);
    p.Mov(Temp(1), TempSource(2)).Op(82, Temp(1), {TempSource(1), TempSource(2)});
    Lower(p);
    EXPECT_EQ(Main(p), (Ops{1, 82, 450}));
    EXPECT_FALSE(p->GetRegisterFileSet()->operandMarks);
}

}  // namespace
