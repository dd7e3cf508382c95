// Finds the registers whose values are known to be multiples of 4 (an
// optimistic forward analysis over the program in SSA form: the IL
// registers may hold anything, created registers start as multiples) and
// tags the kind-42 messages whose tested sources are such registers.
#pragma once

#include <cstdint>

#include "compiler/passes/back_end_pass.h"

class BitSet;

class MultipleOfFourTaggingPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;

    CompilerStatus Run();
};

CompilerStatus CreateMultipleOfFourTaggingPass(IRProgram* program, MultipleOfFourTaggingPass** out);
void ReleaseMultipleOfFourTaggingPass(MultipleOfFourTaggingPass** holder);
CompilerStatus RunMultipleOfFourTagging(IRProgram* program);
