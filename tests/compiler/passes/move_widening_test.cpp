// Move widening: groups of single-register moves read as one wide operand
// become one wide move; widths spread through phis and widened moves; the
// group must be the moves D+k <- S+k in a row.
#include <gtest/gtest.h>

#include "compiler/passes/move_widening_pass.h"
#include "tests/support/ir_evaluator.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Kit;
using ir_kit::Reg;
using V = std::vector<uint32_t>;

CompilerStatus Widen(Kit& kit, uint8_t allBlocks) {
    MoveWideningPass* pass = nullptr;
    EXPECT_EQ(CreateMoveWideningPass(kit.program, &pass), kStatusOk);
    const CompilerStatus status = pass->Run(8, allBlocks);
    ReleaseMoveWideningPass(&pass);
    return status;
}

// Moves base+k <- source+k for k < n, then a reader of base with count
// `readCount`, then stores of every register.
void Group(Kit& kit, IRBlock* b, uint32_t base, uint32_t source, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) kit.Move(b, base + k, source + k);
}

TEST(MoveWidening, AGroupReadWideBecomesOneMoveAndWidensItsSources) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    Group(kit, b, 10, 1, 4);   // the moves filling S..S+3 = 10..13
    Group(kit, b, 20, 10, 4);  // R..R+3 <- S..S+3
    kit.Store(b, Reg{20, 4}, Reg{21}, Reg{22}, Reg{23});
    kit.Finish();
    const auto before = ir_kit::OutputsForSeeds(kit.program, 4);
    EXPECT_EQ(Widen(kit, 1), kStatusOk);
    EXPECT_EQ(Kit::Opcodes(b), (V{18, 18, ir_kit::kStore}));
    EXPECT_EQ(b->Begin()->instruction->Destination(0).registerCount, 4);
    EXPECT_EQ(b->Begin()->instruction->Source(0).value, 1u);
    EXPECT_EQ(b->Begin()->next->instruction->Destination(0).registerCount, 4);
    EXPECT_TRUE(kit.UseDefConsistent());
    EXPECT_EQ(ir_kit::OutputsForSeeds(kit.program, 4), before);
}

TEST(MoveWidening, NarrowReadersAndBrokenGroupsStay) {
    for (int variant = 0; variant < 3; ++variant) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        kit.Move(b, 20, 10);
        // 0: read narrow; 1: the next move is not 21 <- 11; 2: something else
        // between the moves.
        if (variant == 2) kit.Constant(b, 30, 7);
        kit.Move(b, 21, variant == 1 ? 12 : 11);
        kit.Store(b, Reg{20, static_cast<uint8_t>(variant == 0 ? 1 : 2)}, Reg{21});
        kit.Finish();
        EXPECT_EQ(Widen(kit, 1), kStatusOk);
        uint32_t moves = 0;
        for (IRPosition n = b->Begin(); n != b->End(); n = n->next)
            moves +=
                n->instruction->opcode == 18 && n->instruction->Destination(0).registerCount == 1;
        EXPECT_EQ(moves, 2u) << variant;
    }
}

TEST(MoveWidening, WidthsSpreadThroughPhis) {
    Kit kit;
    std::vector<IRBlock*> b = kit.Diamond(9);
    Group(kit, b[1], 10, 1, 2);
    Group(kit, b[2], 12, 3, 2);
    kit.Phi(b[3], 20, {10, 12}, 2);
    kit.Store(b[3], Reg{20, 2});
    kit.Finish();
    EXPECT_EQ(Widen(kit, 1), kStatusOk);
    EXPECT_EQ(Kit::Opcodes(b[1]), (V{18}));
    EXPECT_EQ(b[1]->Begin()->instruction->Destination(0).registerCount, 2);
    EXPECT_EQ(b[2]->Begin()->instruction->Destination(0).registerCount, 2);
}

TEST(MoveWidening, WithoutAllBlocksOnlyExitBlocksOfSubroutinesWiden) {
    Kit kit;
    IRBlock* main = kit.Blocks(1)[0];
    Group(kit, main, 10, 1, 2);
    kit.Store(main, Reg{10, 2});
    IRFunction* sub = kit.AddFunction(5);
    (void)sub;
    std::vector<IRBlock*> s = kit.Blocks(2, 1);
    Kit::Edge(s[0], s[1]);
    Group(kit, s[0], 30, 1, 2);
    Group(kit, s[1], 40, 1, 2);
    kit.Store(s[1], Reg{30, 2}, Reg{40, 2});
    kit.Finish();
    EXPECT_EQ(Widen(kit, 0), kStatusOk);
    EXPECT_EQ(main->InstructionCount(), 3u) << "the main function is left alone";
    EXPECT_EQ(s[0]->InstructionCount(), 2u) << "not the exit block";
    EXPECT_EQ(s[1]->InstructionCount(), 2u) << "the exit block widens";
}

}  // namespace
