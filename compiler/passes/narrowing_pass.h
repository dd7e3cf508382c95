// Narrowing of marked instructions: candidates (narrow mark 1) that read an
// unmarked value or feed a reader that cannot take a narrowed value lose
// their mark until nothing changes; the rest become SIMD-8 instructions of
// one-register operands (mark 2) and their readers read one register.
#pragma once

#include "compiler/passes/back_end_pass.h"

class NarrowingPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;
    CompilerStatus Run();
    CompilerStatus DropUnsupportedMarks(IRBlock* block, bool* changed);
    CompilerStatus NarrowBlock(IRBlock* block);

  private:
    uint32_t ReservedRegister() const;
};

// The narrowing of one instruction: SIMD width 8, multi-register operands
// spanning one register (regular sources read as one-register sources),
// the visited flag and narrow mark 2. The kind-16 and move forms narrow
// the same operands.
void NarrowInstruction(IRInstruction* instruction);

CompilerStatus CreateNarrowingPass(IRProgram* program, NarrowingPass** out);
void ReleaseNarrowingPass(NarrowingPass** holder);
