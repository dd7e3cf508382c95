// The tail block rewrite: the fixed chain from a kind-16 start to a
// conditional, the erased tail after the label's block and the block moved
// to the exit.
#include <gtest/gtest.h>

#include "compiler/ir/ir_join_kinds.h"
#include "compiler/passes/tail_block_rewrite_pass.h"
#include "tests/support/ir_test_kit.h"

namespace {

using namespace ir_kit;
using V = std::vector<uint32_t>;

constexpr uint32_t kLabel = 77;

struct Chain {
    // Blocks: 0 the chain, 1 the block before the label's, 2 the label's,
    // 3 and 4 the tail (4 the exit). With the 325 step given two extra
    // destinations, or the final 51 missing, the chain does not match.
    explicit Chain(Kit& kit, uint8_t step325Extras = 1, bool withConditional = true)
        : b(kit.Blocks(5)) {
        for (uint32_t i = 0; i + 1 < b.size(); ++i) Kit::Edge(b[i], b[i + 1]);
        IRInstruction* start = nullptr;
        EXPECT_EQ(CreateKind16Instruction(&kit.program->arena, 341, 8, 1, 0, &start, kit.platform),
                  kStatusOk);
        start->SetKind16Word(1);
        start->Destination(0).value = 10;
        Kit::SetSource(start, 0, Imm{1});
        Kit::SetSource(start, 1, Imm{2});
        kit.Append(b[0], start);
        KitInstruction* u1 = kit.Make(16, 325, 1, 1, step325Extras, 0);
        u1->Destination(0).value = 90;
        u1->ExtraDestination(0).value = 11;
        if (step325Extras > 1) u1->ExtraDestination(1).value = 91;
        Kit::SetSource(u1, 0, Reg{10});
        kit.Append(b[0], u1);
        uint32_t r = 11;
        for (uint32_t opcode : {21u, 334u, 336u, 627u}) {
            kit.Op(b[0], opcode, Reg{r + 1}, Reg{r});
            ++r;
        }
        KitInstruction* u6 = kit.Make(16, 24, 1, 1, 1, 0);
        u6->Destination(0).value = 92;
        u6->ExtraDestination(0).value = 20;
        Kit::SetSource(u6, 0, Reg{r});
        kit.Append(b[0], u6);
        if (withConditional) {
            KitFlow* x = kit.Make<KitFlow>(3, 51, 0, 1, 0, 1);
            Kit::SetSource(x, 0, Reg{kLabel});
            x->ExtraSource(0).value = 20;
            kit.Append(b[0], x);
        }
        Label(kit, b[1], 5);
        kit.Constant(b[1], 30, 1);
        kit.Store(b[1], Reg{30});
        Label(kit, b[2], kLabel);
        kit.Constant(b[2], 31, 2);
        kit.Constant(b[3], 32, 3);
        Label(kit, b[3], 6);
        kit.Store(b[4], Reg{32});
        kit.Finish();
    }
    static void Label(Kit& kit, IRBlock* block, uint32_t number) {
        KitInstruction* l = kit.Make(32, 0, 0, 1);
        Kit::SetSource(l, 0, Reg{number});
        kit.Append(block, l);
    }
    std::vector<IRBlock*> b;
};

TEST(TailBlockRewrite, MatchedChainErasesTheTailAndMovesTheBlockToTheExit) {
    Kit kit;
    Chain c(kit);
    TailBlockRewritePass* pass = nullptr;
    ASSERT_EQ(CreateTailBlockRewritePass(kit.program, &pass), kStatusOk);
    ASSERT_EQ(pass->Run(), kStatusOk);
    EXPECT_EQ(pass->changeCount, 1u);
    ReleaseTailBlockRewritePass(&pass);
    // The label stays in its block, the rest moves in order to the exit.
    EXPECT_EQ(Kit::Opcodes(c.b[1]), (V{0}));
    EXPECT_EQ(Kit::Opcodes(c.b[2]), (V{0, kConstant}));
    EXPECT_EQ(Kit::Opcodes(c.b[3]), (V{0}));
    EXPECT_EQ(Kit::Opcodes(c.b[4]), (V{kConstant, kStore}));
    EXPECT_EQ(c.b[4]->Begin()->instruction->block, c.b[4]);
    EXPECT_TRUE(kit.UseDefConsistent());
}

TEST(TailBlockRewrite, UnmatchedChainsChangeNothing) {
    for (const auto& [extras, conditional] : {std::pair<uint8_t, bool>{2, true}, {1, false}}) {
        Kit kit;
        Chain c(kit, extras, conditional);
        ASSERT_EQ(RunTailBlockRewrite(kit.program), kStatusOk);
        EXPECT_EQ(c.b[1]->InstructionCount(), 3u);
        EXPECT_EQ(c.b[3]->InstructionCount(), 2u);
        EXPECT_EQ(c.b[4]->InstructionCount(), 1u);
    }
}

TEST(TailBlockRewrite, SecondUseOfALevelCanComplete) {
    // The first 21 user of the 325 result is a dead end; the second
    // continues to the conditional.
    Kit kit;
    Chain c(kit);
    IRInstruction* deadEnd = kit.Make(16, 21, 1, 1);
    deadEnd->Destination(0).value = 95;
    Kit::SetSource(deadEnd, 0, Reg{11});
    ASSERT_EQ(c.b[0]->InsertInstructionBefore(c.b[0]->Begin()->next->next, deadEnd), kStatusOk);
    // The dead end, registered last, comes first in the use chain.
    ASSERT_EQ(kit.program->useDefTable->GetUse(11, 0), deadEnd);
    TailBlockRewritePass* pass = nullptr;
    ASSERT_EQ(CreateTailBlockRewritePass(kit.program, &pass), kStatusOk);
    IRInstruction* found = nullptr;
    pass->FindConditionChain(10, &found);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->opcode, 51u);
    ReleaseTailBlockRewritePass(&pass);
}

}  // namespace
