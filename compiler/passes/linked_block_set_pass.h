// Linked-block sets: blocks whose live-in registers the liveness keeps live
// at the end of a block beside its successors (a loop's exit target for the
// loop body, dominator-tree siblings on the way up to the exit).
#pragma once

#include "compiler/passes/back_end_pass.h"

class LinkedBlockSetPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;
    CompilerStatus Run();
    CompilerStatus LinkBlock(IRBlock* block, IRBlock* exit);
};

CompilerStatus CreateLinkedBlockSetPass(IRProgram* program, LinkedBlockSetPass** out);
void ReleaseLinkedBlockSetPass(LinkedBlockSetPass** holder);
