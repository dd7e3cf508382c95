// Phi copy insertion: before register allocation, pins the phis that must
// keep their registers, isolates every other phi with a fresh result and
// argument registers joined by copies, and turns the moves at the head of
// loop-end join blocks into pinned phis fed by predecessor copies.
#pragma once

#include "compiler/passes/back_end_pass.h"

class ControlFlowGraph;

class PhiCopyInsertionPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;
    using BlockOperation = CompilerStatus (PhiCopyInsertionPass::*)(IRBlock*, ControlFlowGraph*);

    CompilerStatus Run();
    // Pre-order walk of the dominator tree, children from the last to the
    // first.
    CompilerStatus WalkDominatorTree(ControlFlowGraph* graph, BlockOperation operation);
    CompilerStatus PinPhis(IRBlock* block, ControlFlowGraph* graph);
    CompilerStatus IsolatePhis(IRBlock* block, ControlFlowGraph* graph);
    CompilerStatus ConvertJoinMoves(IRBlock* block, ControlFlowGraph* graph);
    // The copy newRegister := valueRegister at the end of the predecessor
    // (before a terminating branch or control-flow instruction).
    CompilerStatus InsertPredecessorCopy(IRInstruction* phi, IRBlock* predecessor, uint8_t width,
                                         uint32_t newRegister, uint32_t valueRegister, bool typed);
};

CompilerStatus CreatePhiCopyInsertionPass(IRProgram* program, PhiCopyInsertionPass** out);
void ReleasePhiCopyInsertionPass(PhiCopyInsertionPass** holder);
