// Moves the entry block's kind-16 loads of opcodes 703 and 704 next to
// their readers when those all lie in one block, shortening the live range
// of the loaded value.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compiler/backend/ir_block.h"
#include "compiler/native/pooled_list.h"
#include "compiler/passes/back_end_pass.h"

using PooledWorkList = PooledList<IRBlock*>;

class EntryBlockSinking : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;

    // The first node of each load a block held when it was first asked
    // about, sorted by instruction; a taken node is cleared.
    struct PositionEntry {
        const IRInstruction* instruction;
        IRPosition node;
    };
    // What one function's sinking has learnt so far: each register's verdict
    // on its readers (redone when one of them moves), the loads already
    // moved, and per block the node of each load still in it.
    struct SinkingState {
        std::vector<uint8_t> verdicts;
        std::unordered_set<const IRInstruction*> moved;
        std::unordered_map<const IRBlock*, std::vector<PositionEntry>> positions;
    };

    // relaxed = 1 applies the group-9 reader test only in blocks with a
    // non-zero region word.
    CompilerStatus Run(uint32_t relaxed);
    CompilerStatus CollectTargetBlocks(IRBlock* entry, PooledWorkList* targets);
    CompilerStatus SinkIntoBlock(IRBlock* block, uint32_t relaxed, SinkingState* state);

  private:
    static constexpr uint8_t kVerdictUnknown = 0;
    static constexpr uint8_t kVerdictSinks = 1;
    static constexpr uint8_t kVerdictStays = 2;

    // Whether r's readers all lie in one block, none a merge and none of
    // group 9 where that test applies.
    bool ReadersAllowSinking(uint32_t r, uint32_t relaxed, SinkingState* state);
    // The node of the load d in home, dropped from the index as d leaves;
    // null when home does not hold d.
    static IRPosition PositionIn(IRBlock* home, const IRInstruction* d, SinkingState* state);
};

CompilerStatus CreateEntryBlockSinking(IRProgram* program, EntryBlockSinking** out);
void ReleaseEntryBlockSinking(EntryBlockSinking** holder);
