// Phi copy insertion: pinning, isolation of results and arguments, the
// conversion of loop-end join moves, and values kept by the rewrite.
#include <gtest/gtest.h>

#include "compiler/passes/pass_fields.h"
#include "compiler/passes/phi_copy_insertion_pass.h"
#include "tests/support/ir_evaluator.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Imm;
using ir_kit::Kit;
using ir_kit::Reg;
using V = std::vector<uint32_t>;

CompilerStatus RunPass(Kit& kit) {
    PhiCopyInsertionPass* pass = nullptr;
    EXPECT_EQ(CreatePhiCopyInsertionPass(kit.program, &pass), kStatusOk);
    const CompilerStatus status = pass->Run();
    ReleasePhiCopyInsertionPass(&pass);
    return status;
}

std::vector<std::vector<uint32_t>> Outputs(Kit& kit) {
    return ir_kit::OutputsForSeeds(kit.program, 8);
}

TEST(PhiCopyInsertion, NoPhisNoChange) {
    Kit kit;
    std::vector<IRBlock*> b = kit.Diamond();
    kit.Constant(b[1], 1, 1);
    kit.Finish();
    EXPECT_EQ(RunPass(kit), kStatusOk);
    EXPECT_EQ(Kit::Opcodes(b[1]), V{ir_kit::kConstant});
    EXPECT_EQ(Kit::Opcodes(b[3]), V{});
}

TEST(PhiCopyInsertion, IsolatedPhiGetsResultAndArgumentCopies) {
    Kit kit(/*payloadRegisters=*/4);
    kit.layout->registersAfterPayload = 40;  // fresh registers start at 44
    std::vector<IRBlock*> b = kit.Diamond();
    kit.Constant(b[1], 10, 11);
    kit.Constant(b[1], 11, 12);
    kit.Flow(b[1], 53);
    kit.Constant(b[2], 20, 21);
    kit.Constant(b[2], 21, 22);
    kit.Branch(b[2], 9);  // ends in a branch: the copy goes before it
    IRInstruction* phi = kit.Phi(b[3], 30, {10, 20}, /*count=*/2);
    kit.Store(b[3], Reg{30}, Reg{31});
    kit.Finish();
    const auto before = Outputs(kit);
    EXPECT_EQ(RunPass(kit), kStatusOk);
    // Result: r30 := r44 (two registers) after the phis.
    EXPECT_EQ(phi->Destination(0).value, 44u);
    EXPECT_EQ(Kit::Opcodes(b[3]), (V{1036, 18, ir_kit::kStore}));
    IRInstruction* result = b[3]->Begin()->next->instruction;
    EXPECT_EQ(result->Destination(0).value, 30u);
    EXPECT_EQ(result->Source(0).value, 44u);
    EXPECT_EQ(result->Destination(0).registerCount, 2);
    EXPECT_EQ(result->simdWidth, 8);
    // Arguments: after the opcode-53 instruction, before the branch.
    EXPECT_EQ(Kit::Opcodes(b[1]), (V{ir_kit::kConstant, ir_kit::kConstant, 53, 18}));
    EXPECT_EQ(Kit::Opcodes(b[2]), (V{ir_kit::kConstant, ir_kit::kConstant, 18, ir_kit::kBranch}));
    EXPECT_EQ(phi->Source(0).value, 46u);
    EXPECT_EQ(phi->Source(1).value, 48u);
    EXPECT_EQ(kit.layout->registersAfterPayload, 46u);
    EXPECT_TRUE(kit.UseDefConsistent());
    EXPECT_EQ(kit.program->useDefTable->GetDefiningInstruction(44), phi);
    EXPECT_EQ(Outputs(kit), before);
}

TEST(PhiCopyInsertion, PinnedPhisAndTheirDependentsGetNoCopies) {
    Kit kit;
    std::vector<IRBlock*> b = kit.Blocks(6);
    for (auto [from, to] : {std::pair{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 4}, {3, 5}, {4, 5}})
        Kit::Edge(b[from], b[to]);
    ir_kit::KitInstruction* address = kit.Make(14, 700, 1, 0);
    address->Destination(0).value = 1;
    kit.Append(b[1], address);
    kit.Constant(b[2], 2, 5);
    IRInstruction* pinned = kit.Phi(b[3], 3, {1, 2});
    IRInstruction* dependent = kit.Phi(b[5], 4, {3, 3});
    kit.Finish();
    EXPECT_EQ(RunPass(kit), kStatusOk);
    EXPECT_NE(pinned->GetKind34Word(), 0u);
    EXPECT_NE(dependent->GetKind34Word(), 0u);
    EXPECT_EQ(Kit::Opcodes(b[3]), V{1036});
    EXPECT_EQ(Kit::Opcodes(b[1]), V{700});
    EXPECT_EQ(pinned->Source(0).value, 1u);
}

TEST(PhiCopyInsertion, UndefinedArgumentsKeepTheirRegisterUnlessPayload) {
    Kit kit(/*payloadRegisters=*/8);
    std::vector<IRBlock*> b = kit.Diamond();
    IRInstruction* phi = kit.Phi(b[3], 20, {3, 12});  // r3 payload, r12 undefined
    kit.Store(b[3], Reg{20});
    kit.Finish();
    EXPECT_EQ(RunPass(kit), kStatusOk);
    EXPECT_EQ(Kit::Opcodes(b[1]), V{18});
    EXPECT_EQ(Kit::Opcodes(b[2]), V{});
    EXPECT_NE(phi->Source(0).value, 3u);
    EXPECT_EQ(phi->Source(1).value, 12u);
}

TEST(PhiCopyInsertion, LoopEndJoinKeepsItsResultAndConvertsLeadingMoves) {
    // 0 -> 1 -> 3, 0 -> 2 -> 3, 0 -> 3: block 3 ends a loop and has three
    // predecessors; it starts with a phi and two moves.
    Kit kit;
    std::vector<IRBlock*> b = kit.Blocks(4);
    for (auto [from, to] : {std::pair{0, 1}, {0, 2}, {1, 3}, {2, 3}, {0, 3}})
        Kit::Edge(b[from], b[to]);
    kit.Constant(b[0], 1, 4);
    kit.Constant(b[0], 5, 6);
    kit.Constant(b[1], 2, 7);
    kit.Constant(b[2], 3, 8);
    kit.Branch(b[0], 9);
    b[3]->loopEnd = 1;
    IRInstruction* phi = kit.Phi(b[3], 10, {2, 3, 1});
    kit.Move(b[3], 11, 5);
    kit.Move(b[3], 12, 5, 1, /*extra=*/true);
    kit.Store(b[3], Reg{10}, Reg{11});
    kit.Finish();
    const auto before = Outputs(kit);
    EXPECT_EQ(RunPass(kit), kStatusOk);
    EXPECT_EQ(phi->Destination(0).value, 10u);  // result kept
    EXPECT_NE(phi->Source(0).value, 2u);        // arguments copied
    EXPECT_EQ(Kit::Opcodes(b[3]), (V{1037, 1036, 1036, ir_kit::kStore}));
    for (IRPosition n = b[3]->merges.Begin(); n != b[3]->merges.End(); n = n->next)
        if (n->instruction != phi) {
            EXPECT_NE(n->instruction->GetKind34Word(), 0u);
        }
    // Each predecessor got an argument copy for the old phi and one for each
    // converted move.
    EXPECT_EQ(Kit::Opcodes(b[1]), (V{ir_kit::kConstant, 18, 18, 19}));
    EXPECT_EQ(Kit::Opcodes(b[0]),
              (V{ir_kit::kConstant, ir_kit::kConstant, 18, 18, 19, ir_kit::kBranch}));
    EXPECT_TRUE(kit.UseDefConsistent());
    EXPECT_EQ(Outputs(kit), before);
}

TEST(PhiCopyInsertion, LoopEndJoinAfterABlockEndingInAContinueConvertsItsMoves) {
    // 0 -> 1 -> 3, 0 -> 2 -> 3: block 2, just before the loop end and its
    // first predecessor, ends in a continue (opcode 56) that jumps to it.
    Kit kit;
    std::vector<IRBlock*> b = kit.Blocks(4);
    for (auto [from, to] : {std::pair{0, 1}, {0, 2}, {2, 3}, {1, 3}}) Kit::Edge(b[from], b[to]);
    kit.Constant(b[0], 5, 6);
    kit.Branch(b[0], 9);
    kit.Constant(b[1], 2, 7);
    kit.Constant(b[2], 3, 8);
    kit.Flow(b[2], 56);
    b[3]->loopEnd = 1;
    IRInstruction* phi = kit.Phi(b[3], 10, {3, 2});
    kit.Move(b[3], 11, 5);
    kit.Store(b[3], Reg{10}, Reg{11});
    kit.Finish();
    const auto before = Outputs(kit);
    EXPECT_EQ(RunPass(kit), kStatusOk);
    EXPECT_EQ(phi->Destination(0).value, 10u);
    EXPECT_EQ(Kit::Opcodes(b[3]), (V{1036, 1036, ir_kit::kStore}));
    // The continue block's copies go before its continue.
    EXPECT_EQ(Kit::Opcodes(b[2]), (V{ir_kit::kConstant, 18, 18, 56}));
    EXPECT_EQ(Kit::Opcodes(b[1]), (V{ir_kit::kConstant, 18, 18}));
    EXPECT_TRUE(kit.UseDefConsistent());
    EXPECT_EQ(Outputs(kit), before);
}

// A loop end whose only predecessor ends in a continue (56 or 57): its move
// becomes a pinned phi of one source fed by a copy before the continue, so
// nothing stands between the continue's target and the loop's end. With a
// predecessor that ends otherwise the move stays.
TEST(PhiCopyInsertion, LoopEndJoinReachedOnlyByAContinueConvertsItsMoves) {
    for (uint32_t last : {56u, 57u, 0u}) {
        Kit kit;
        std::vector<IRBlock*> b = kit.Blocks(3);
        Kit::Edge(b[0], b[1]);
        Kit::Edge(b[1], b[2]);
        kit.Constant(b[0], 5, 6);
        kit.Constant(b[1], 3, 8);
        if (last != 0) kit.Flow(b[1], last);
        b[2]->loopEnd = 1;
        kit.Move(b[2], 11, 5);
        kit.Store(b[2], Reg{11}, Reg{3});
        kit.Finish();
        const auto before = Outputs(kit);
        EXPECT_EQ(RunPass(kit), kStatusOk) << last;
        if (last == 0) {
            EXPECT_EQ(Kit::Opcodes(b[2]), (V{18, ir_kit::kStore}));
            EXPECT_EQ(Kit::Opcodes(b[1]), V{ir_kit::kConstant});
        } else {
            EXPECT_EQ(Kit::Opcodes(b[2]), (V{1036, ir_kit::kStore})) << last;
            EXPECT_EQ(Kit::Opcodes(b[1]), (V{ir_kit::kConstant, 18, last})) << last;
            IRInstruction* phi = b[2]->merges.Begin()->instruction;
            EXPECT_EQ(phi->Destination(0).value, 11u);
            EXPECT_EQ(phi->AllSourceCount(), 1u);
            EXPECT_NE(phi->GetKind34Word(), 0u);
        }
        EXPECT_TRUE(kit.UseDefConsistent()) << last;
        EXPECT_EQ(Outputs(kit), before) << last;
    }
}

// A loop whose end is a join: the join's own phi feeds the loop's head
// directly, but a value that a phi of a block inside the loop made (the join
// after an inner loop or an if) is copied like any other value, so that two
// phis of the head that take it get registers of their own (the allocator
// gives a phi and its uncopied argument one register).
TEST(PhiCopyInsertion, HeadPhisAfterALoopEndJoinCopyValuesOfOtherPhis) {
    // 0 -> 1 (the head), 1 -> 2 (the body) or 7 (the exit); 2 -> 3 or 4,
    // both -> 5 (a join: v); 5 -> 6 or 8, 6 -> 8 (the loop end, a join: w);
    // 8 -> 1.
    Kit kit;
    std::vector<IRBlock*> b = kit.Blocks(9);
    for (auto [from, to] : {std::pair{0, 1}, {1, 2}, {1, 7}, {2, 3}, {2, 4}, {3, 5}, {4, 5},
                            {5, 6}, {5, 8}, {6, 8}, {8, 1}})
        Kit::Edge(b[from], b[to]);
    kit.Constant(b[0], 1, 4);
    kit.Constant(b[0], 2, 5);
    kit.Constant(b[0], 3, 1);
    // The trip counter: 1, then 0.
    kit.Phi(b[1], 40, {3, 41});
    kit.Op(b[1], ir_kit::kShiftRight, Reg{41}, Reg{40}, Imm{1});
    kit.Branch(b[1], 40);
    kit.Branch(b[2], 9);
    kit.Constant(b[3], 10, 7);
    kit.Constant(b[4], 11, 8);
    kit.Phi(b[5], 12, {10, 11});
    kit.Branch(b[5], 9);
    kit.Constant(b[6], 13, 3);
    b[8]->loopEnd = 1;
    kit.Phi(b[8], 14, {13, 12});
    IRInstruction* fromOwn = kit.Phi(b[1], 22, {1, 14});
    IRInstruction* second = kit.Phi(b[1], 21, {2, 12});
    IRInstruction* first = kit.Phi(b[1], 20, {1, 12});
    kit.Store(b[7], Reg{20}, Reg{21}, Reg{22});
    kit.Finish();
    const auto before = Outputs(kit);
    EXPECT_EQ(RunPass(kit), kStatusOk);
    const uint32_t a = first->Source(1).value, c = second->Source(1).value;
    EXPECT_NE(a, c);
    // Each copy in the loop end became one of its pinned phis, fed by a copy
    // in each of its predecessors.
    for (uint32_t r : {a, c}) {
        IRInstruction* d = kit.program->useDefTable->GetDefiningInstruction(r);
        ASSERT_NE(d, nullptr) << r;
        EXPECT_EQ(d->block, b[8]) << r;
        EXPECT_EQ(d->opcode, 1036u) << r;
        EXPECT_NE(d->GetKind34Word(), 0u) << r;
        EXPECT_NE(d->Source(0).value, d->Source(1).value) << r;
    }
    EXPECT_EQ(fromOwn->Source(1).value, 14u);
    EXPECT_TRUE(kit.UseDefConsistent());
    EXPECT_EQ(Outputs(kit), before);
}

TEST(PhiCopyInsertion, FailuresOfThePhiShapes) {
    {  // a phi with more sources than its block has predecessors
        Kit kit;
        std::vector<IRBlock*> b = kit.Blocks(2);
        Kit::Edge(b[0], b[1]);
        kit.Constant(b[0], 1, 1);
        kit.Phi(b[1], 5, {1, 1});
        kit.Finish();
        EXPECT_EQ(RunPass(kit), kStatusFailed);
    }
}

}  // namespace
