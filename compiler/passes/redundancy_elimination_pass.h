// Dominator-tree redundancy elimination: in a pre-order walk of each
// function's dominator tree, an instruction that recomputes the value of
// an equivalent instruction of its block or of a dominating block is
// removed and its readers read the earlier registers; in full mode plain
// register copies are folded into their readers as well.
#pragma once

#include <vector>

#include "compiler/passes/back_end_pass.h"

class ValueKeyMap;

class RedundancyEliminationPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;
    CompilerStatus Run(uint8_t keepMoveTypes, uint32_t restrictedMode);
    CompilerStatus ProcessBlock(IRBlock* block, ValueKeyMap* map);
    bool TiedToSharedSource(IRInstruction* q);
    bool KeptByPartialWrite(uint32_t value);
    static bool IsPlainCopy(IRInstruction* i);

    // Per register: later definitions whose value key equalled that of
    // the register's definition but which were not equivalent to it.
    std::vector<std::vector<uint32_t>> candidateLists;

  private:
    bool Equivalent(IRInstruction* q, IRBlock* block, uint32_t r, bool typed);
    CompilerStatus Rewrite(IRInstruction* q, uint32_t r);
    uint8_t keepMoveTypes_ = 0;
    uint32_t restrictedMode_ = 0;
};

CompilerStatus CreateRedundancyEliminationPass(IRProgram* program, RedundancyEliminationPass** out);
void ReleaseRedundancyEliminationPass(RedundancyEliminationPass** holder);
