// Hands the kind-42 instructions to the translator that produced the
// program: first the opcode-819 and opcode-820 forms, then every instruction
// of the kind-42 group, which is erased after its hook has replaced it.
#pragma once

#include <cstdint>

#include "compiler/passes/back_end_pass.h"

class Kind42LoweringPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;

    // The pair phase, then (when it succeeded) the group phase; *changed is
    // set when a hook changed the block structure.
    CompilerStatus Run(uint8_t* changed);
    CompilerStatus LowerPairInstructions(uint8_t* changed);
    CompilerStatus LowerPairInstructionsInBlock(IRBlock* block, uint8_t* changed);
    CompilerStatus LowerGroupInstructions(uint8_t* changed);
    CompilerStatus LowerGroupInstructionsInBlock(IRBlock* block, uint8_t* changed);
};

CompilerStatus CreateKind42LoweringPass(IRProgram* program, Kind42LoweringPass** out);
void ReleaseKind42LoweringPass(Kind42LoweringPass** holder);
CompilerStatus RunKind42Lowering(IRProgram* program, uint8_t* changed);
