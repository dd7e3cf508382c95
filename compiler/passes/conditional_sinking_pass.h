// Moves a computation into the more deeply nested block that dominates all
// of its users, never into a deeper loop, keeping the blocks' live sets and
// register pressure current and reporting the growth of the peak pressure.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/passes/back_end_pass.h"

class IRBlock;

// What the memory messages of each block depend on, per block id: an array
// of values, with the sections of message parameter kinds 19, 20 and 26.
// A message of those kinds moves only where the table says its state holds;
// a table that does not describe messages (or none) keeps them in place.
class BlockMessageStateTable {
  public:
    uint32_t Lookup(uint32_t block, uint32_t kind, uint32_t index) const;

    std::vector<std::vector<uint32_t>> blocks;
    uint32_t sectionBase[3] = {0, 0, 0};  // kinds 19, 20, 26
    bool describesMessages = false;
};

class ConditionalSinkingPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;
    using BlockList = std::vector<IRBlock*>;
    using InstructionList = std::vector<IRInstruction*>;

    // tables: one per function (null entries, or null for all: no table).
    CompilerStatus Run(BlockMessageStateTable* const* tables);
    CompilerStatus SinkBlock(IRBlock* block, const BlockMessageStateTable* table,
                             std::vector<uint32_t>* pressure);
    CompilerStatus FindTarget(IRBlock* block, const BlockMessageStateTable* table,
                              IRInstruction* instruction, InstructionList* users, BlockList* path,
                              IRBlock** target);
    void UpdatePathLiveness(IRInstruction* instruction, const BlockList& path,
                            std::vector<uint32_t>* pressure);
    bool DependsOnOpcode703Or704(IRInstruction* instruction, uint32_t depth);

    int32_t pressureIncrease = 0;
};

CompilerStatus CreateConditionalSinkingPass(IRProgram* program, ConditionalSinkingPass** out);
void ReleaseConditionalSinkingPass(ConditionalSinkingPass** holder);
// The pipeline's step: whether anything moved and the pressure increase.
CompilerStatus RunConditionalSinking(IRProgram* program, BlockMessageStateTable* const* tables,
                                     uint8_t* moved, uint32_t* increase);
