// Dead-value simplification: the registers whose values never reach a real
// computation are found over the whole program, and the opcode-378/380
// instructions writing only such registers become a copy of their one
// traceable source or a constant load.
#pragma once

#include "compiler/passes/back_end_pass.h"

class BitSet;

class DeadValueSimplification : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;
    CompilerStatus Run();
    CompilerStatus SimplifyBlock(IRBlock* block, const BitSet& set, uint8_t* changed);
};

CompilerStatus CreateDeadValueSimplification(IRProgram* program, DeadValueSimplification** out);
void ReleaseDeadValueSimplification(DeadValueSimplification** holder);
