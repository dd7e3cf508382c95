// Moves computations whose inputs do not change inside a loop into the
// loop's pre-header, as many levels outwards as their inputs and the
// register budget allow; a result still needed after the loop keeps a copy
// in the old place.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compiler/passes/back_end_pass.h"

class BlockMessageStateTable;
class ControlFlowGraph;
class IRBlock;
struct IRInstructionListNode;

struct HoistLoop {
    uint32_t depth = 0;
    IRBlock* first = nullptr;
    IRBlock* last = nullptr;
    IRBlock* preHeader = nullptr;
    std::vector<IRBlock*> blocks;
    HoistLoop* parent = nullptr;
    IRInstructionListNode* insertion = nullptr;
    uint16_t marker = 0;
    uint8_t barrier = 0;
    uint32_t maximumPressure = 0;
    uint32_t addedPressure = 0;
};

class LoopInvariantHoistingPass : public BackEndPass {
  public:
    LoopInvariantHoistingPass(IRProgram* program, int32_t budget)
        : BackEndPass(program), budget(budget) {}

    struct Work {
        const BlockMessageStateTable* table;
        std::vector<HoistLoop*> loopOf;  // innermost loop per block id
        std::vector<uint32_t> pressure;  // per loop depth
        std::vector<uint32_t> registerMap;
    };

    CompilerStatus Run(BlockMessageStateTable* const* tables);
    CompilerStatus HoistFunction(ControlFlowGraph* graph, const BlockMessageStateTable* table);
    CompilerStatus HoistFromLoop(HoistLoop* loop, Work* work);
    CompilerStatus FindTarget(HoistLoop* loop, IRInstruction* instruction, IRBlock* block,
                              uint8_t* movable, HoistLoop** target, Work* work);
    int32_t PressureCost(IRInstruction* instruction, const HoistLoop* loop);
    // Moves the instruction at *cursor; *cursor becomes what the walk
    // examines next.
    CompilerStatus MoveInstruction(IRBlock* block, IRInstructionListNode** cursor,
                                   HoistLoop* target, Work* work);

    int32_t budget;
};

CompilerStatus CreateLoopInvariantHoistingPass(IRProgram* program, int32_t budget,
                                               LoopInvariantHoistingPass** out);
void ReleaseLoopInvariantHoistingPass(LoopInvariantHoistingPass** holder);
// The pipeline's step; *changed when an instruction left a loop.
CompilerStatus RunLoopInvariantHoisting(IRProgram* program, int32_t budget,
                                        BlockMessageStateTable* const* tables, uint8_t* changed);
