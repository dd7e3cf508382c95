// Forwarding of the copies of opcodes 27, 28 and 29: their readers read the
// copied source directly and a copy nobody reads any more is erased.
#pragma once

#include "compiler/passes/back_end_pass.h"

class Opcode27To29Forwarding : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;
    CompilerStatus Run();
    CompilerStatus ForwardInBlock(IRBlock* block);
};

// The mode (0, 1 or 2 at the pipeline's three call sites) changes nothing.
CompilerStatus CreateOpcode27To29Forwarding(IRProgram* program, uint32_t mode,
                                            Opcode27To29Forwarding** out);
void ReleaseOpcode27To29Forwarding(Opcode27To29Forwarding** holder);
