// Replaces SIMD-16 operations whose neighbours already work on halves by a
// low and a high SIMD-8 half: sources built by joins are read as their
// halves, other wide sources are split, splits of the result read the halves
// directly and a join rebuilds the value for the remaining SIMD-16 readers.
#pragma once

#include <cstdint>

#include "compiler/passes/back_end_pass.h"

struct IRInstructionListNode;

class Simd16SplitPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;

    CompilerStatus Run();
    bool ShouldSplit(IRInstruction* instruction);
    CompilerStatus SplitBlock(IRBlock* block);
    // Every source of a user of oldRegister that names it with exactly the
    // register count reads newRegister.
    CompilerStatus ReplaceRegisterInUsers(uint32_t oldRegister, uint32_t newRegister,
                                          uint32_t registerCount);

  private:
    CompilerStatus SplitInstruction(IRBlock* block, IRInstructionListNode* position);
    uint32_t FreshRegister();
};

CompilerStatus CreateSimd16SplitPass(IRProgram* program, Simd16SplitPass** out);
void ReleaseSimd16SplitPass(Simd16SplitPass** holder);
CompilerStatus RunSimd16Split(IRProgram* program);
