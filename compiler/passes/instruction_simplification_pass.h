// Offers every instruction of the program its own simplification and puts
// any replacement it returns in its place. Instructions are visited per
// function with a map of the register constants known so far, blocks from
// the last of the block order to the first.
#pragma once

#include <cstdint>

#include "compiler/passes/back_end_pass.h"

class ConstantValueMap;
class IRBlock;

class InstructionSimplificationPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;

    CompilerStatus Run();
    CompilerStatus SimplifyBlock(IRBlock* block, ConstantValueMap* constants);

    // Counted by simplifications whose rewrite needs a later clean-up.
    uint32_t followUpCount = 0;
};

struct SimplifyContext;

CompilerStatus CreateInstructionSimplificationPass(IRProgram* program,
                                                   InstructionSimplificationPass** out);
void ReleaseInstructionSimplificationPass(InstructionSimplificationPass** holder);

// Asks one instruction for its simplification; out stays null when it has
// nothing to offer. The instructions that compute a replacement's sources
// come back in the context, which the caller creates empty.
CompilerStatus OfferSimplification(IRInstruction* instruction, IRInstruction** out,
                                   IRUseDefTable* table, ConstantValueMap* constants,
                                   RegisterLayout* layout, InstructionSimplificationPass* pass,
                                   SimplifyContext* context);

// The pipeline's step: create, run, release; the replacements and the
// follow-up count come back.
CompilerStatus RunInstructionSimplification(IRProgram* program, uint32_t* changes,
                                            uint32_t* followUps);
