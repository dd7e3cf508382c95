// Moves the entry block's kind-16 loads of opcodes 703 and 704 next to
// their readers when those all lie in one block, shortening the live range
// of the loaded value.
#pragma once

#include "compiler/native/pooled_list.h"
#include "compiler/passes/back_end_pass.h"

using PooledWorkList = PooledList<IRBlock*>;
using MovedInstructionList = PooledList<IRInstruction*>;

class EntryBlockSinking : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;
    // relaxed = 1 applies the group-9 reader test only in blocks with a
    // non-zero region word.
    CompilerStatus Run(uint32_t relaxed);
    CompilerStatus CollectTargetBlocks(IRBlock* entry, PooledWorkList* targets);
    CompilerStatus SinkIntoBlock(IRBlock* block, uint32_t relaxed, MovedInstructionList* moved);
};

CompilerStatus CreateEntryBlockSinking(IRProgram* program, EntryBlockSinking** out);
void ReleaseEntryBlockSinking(EntryBlockSinking** holder);
