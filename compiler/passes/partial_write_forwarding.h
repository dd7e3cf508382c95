// Partial-write source forwarding. Mode 0: a source reading only channels
// that its defining partial write passed through reads the partial write's
// old value instead, and tied sources skip undefined or pass-through
// producers. Mode 1: later readers of a partial write's old value read its
// result where they read only channels it does not write (its tied source
// then keeps them), and a replicated read by an opcode-6 instruction widens
// its producer to every channel.
#pragma once

#include <vector>

#include "compiler/passes/back_end_pass.h"

class PartialWriteForwarding : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;
    CompilerStatus Run(uint8_t mode);
    CompilerStatus ForwardBlock(IRBlock* block);
    CompilerStatus ForwardInstruction(IRInstruction* x, bool* changed);
    CompilerStatus RedirectBlock(IRBlock* block, std::vector<uint8_t>* marks);
    CompilerStatus WidenReplicatedRead(IRInstruction* i);
};

CompilerStatus CreatePartialWriteForwarding(IRProgram* program, PartialWriteForwarding** out);
void ReleasePartialWriteForwarding(PartialWriteForwarding** holder);
