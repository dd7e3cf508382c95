// Records which input registers and components and which constant slots the
// program really reads, then dissolves the input and constant-register
// markers: their destinations' readers read the matching sources, and the
// markers are flagged for removal.
#pragma once

#include <cstdint>

#include "compiler/passes/back_end_pass.h"

class InputUsageMaskPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;

    CompilerStatus Run();
    CompilerStatus ComputeMasks();
    CompilerStatus ForwardMarkerRegisters();

    uint32_t word = 0;
    uint8_t flags[2] = {0, 0};
    uint32_t componentMasks[4] = {0, 0, 0, 0};
    uint64_t constantSlotMask = 0;

  private:
    CompilerStatus ForwardDestinations(IRInstruction* marker);
};

CompilerStatus CreateInputUsageMaskPass(IRProgram* program, InputUsageMaskPass** out);
void ReleaseInputUsageMaskPass(InputUsageMaskPass** holder);
CompilerStatus RunInputUsageMasks(IRProgram* program);
