// Immediate promotion: the count table, the selection against the
// threshold, loads and sources rewritten to the constant register, and the
// vector load at the program's start.
#include <gtest/gtest.h>

#include "compiler/ir/ir_kind16.h"
#include "compiler/passes/immediate_promotion_pass.h"
#include "tests/support/ir_evaluator.h"

namespace {

using namespace ir_kit;
using V = std::vector<uint32_t>;

struct PromotionKit : Kit {
    PromotionKit() : block(NewBlock()) {}
    // Runs with the threshold; the selected values come back.
    V Run(uint32_t threshold) {
        Finish();
        ImmediatePromotionPass* pass = nullptr;
        EXPECT_EQ(CreateImmediatePromotionPass(program, &pass), kStatusOk);
        pass->threshold = threshold;
        ImmediatePromotionPass::Values selected, registers;
        EXPECT_EQ(pass->Run(&selected, &registers), kStatusOk);
        EXPECT_EQ(pass->MaterialiseConstants(selected, registers), kStatusOk);
        replaced = pass->resultCount;
        constantRegister = registers.empty() ? ~0u : registers[0];
        ReleaseImmediatePromotionPass(&pass);
        return selected;
    }
    IRBlock* block;
    uint32_t replaced = 0;
    uint32_t constantRegister = 0;
};

TEST(ImmediatePromotion, ThresholdSelectsAndLoadsBecomeComponentMoves) {
    PromotionKit kit;
    for (uint32_t r = 0; r < 3; ++r) kit.Constant(kit.block, 10 + r, 7);
    kit.Constant(kit.block, 20, 9);
    kit.Constant(kit.block, 21, 9);
    kit.Store(kit.block, Reg{10}, Reg{20});
    EXPECT_EQ(kit.Run(3), (V{7}));
    EXPECT_EQ(kit.replaced, 3u);
    // The vector load first, then three moves and the untouched loads of 9.
    EXPECT_EQ(Kit::Opcodes(kit.block), (V{628, 28, 28, 28, kConstant, kConstant, kStore}));
    IRInstruction* load = kit.block->Begin()->instruction;
    // The family's class: the root kind-16 class has no encoding of it.
    EXPECT_NE(dynamic_cast<Kind16Instruction12*>(load), nullptr);
    EXPECT_EQ(load->Destination(0).value, kit.constantRegister);
    EXPECT_EQ(load->AllSourceCount(), 1u);
    EXPECT_EQ(load->Source(0).value, 7u);
    EXPECT_EQ(load->uniformityValue, -1);
    IRInstruction* move = kit.block->Begin()->next->instruction;
    EXPECT_EQ(move->Destination(0).value, 10u);
    EXPECT_EQ(move->Source(0).value, kit.constantRegister);
    EXPECT_EQ(move->Source(0).subRegister, 0);
    EXPECT_TRUE(kit.UseDefConsistent());
}

TEST(ImmediatePromotion, OnlyTheEightMostUsedValues) {
    PromotionKit kit;
    // Value v is used v + 2 times, for v = 0..8; the least used (0) drops.
    uint32_t r = 10;
    for (uint32_t v = 0; v < 9; ++v)
        for (uint32_t k = 0; k < v + 2; ++k) kit.Constant(kit.block, r++, 100 + v);
    EXPECT_EQ(kit.Run(2), (V{108, 107, 106, 105, 104, 103, 102, 101}));
}

TEST(ImmediatePromotion, EqualCountsKeepTheFirstCountedFirst) {
    Kit kit;
    ImmediatePromotionPass* pass = nullptr;
    ASSERT_EQ(CreateImmediatePromotionPass(kit.program, &pass), kStatusOk);
    for (uint32_t v : {5u, 6u, 6u, 5u, 7u}) ASSERT_EQ(pass->CountConstant(v, false), kStatusOk);
    ASSERT_EQ(pass->counts.size(), 3u);
    EXPECT_EQ(pass->counts[0], (std::pair<uint32_t, uint32_t>{6, 2}));
    EXPECT_EQ(pass->counts[1], (std::pair<uint32_t, uint32_t>{5, 2}));
    EXPECT_EQ(pass->counts[2], (std::pair<uint32_t, uint32_t>{7, 1}));
    ReleaseImmediatePromotionPass(&pass);
}

TEST(ImmediatePromotion, FloatSourcesMatchTheNegation) {
    PromotionKit kit;
    for (uint32_t r = 0; r < 2; ++r) kit.Constant(kit.block, 10 + r, FloatBits(2.0f));
    KitInstruction* floatUse = kit.Op(kit.block, kFloatMultiply, Reg{20}, Reg{1},
                                      Imm{FloatBits(-2.0f)});
    floatUse->allowsModifiers = true;
    KitInstruction* integerUse = kit.Op(kit.block, kFloatMultiply, Reg{21}, Reg{1},
                                        Imm{FloatBits(-2.0f)});
    integerUse->dataType = kIRTypeS32;
    EXPECT_EQ(kit.Run(3), (V{FloatBits(2.0f)}));
    EXPECT_EQ(floatUse->Source(1).value, kit.constantRegister);
    EXPECT_FALSE(floatUse->Source(1).IsImmediate());
    EXPECT_TRUE(floatUse->Source(1).IsNegated());
    EXPECT_TRUE(kit.program->useDefTable->ContainsUse(kit.constantRegister, floatUse));
    EXPECT_TRUE(integerUse->Source(1).IsImmediate());
}

}  // namespace
