// The control-flow graph of one IR function: the translator's flat
// instruction stream cut into basic blocks with their edges, jump targets
// resolved, nesting depths recorded, and the blocks numbered in forward and
// backward depth-first order with dominator and post-dominator trees.
#pragma once

#include <cstdint>

#include "compiler/backend/ir_block.h"
#include "compiler/ir/ir_use_def_table.h"

class IRFunction;

// IR opcodes of the structured control-flow instructions (kind 3).
namespace ir_flow {
inline constexpr uint32_t kIf = 51, kElse = 52, kEndIf = 53, kLoop = 54, kEndLoop = 55,
                          kEndLoopB = 60;
inline constexpr uint32_t kExitFirst = 56, kExitLast = 59, kExitPlain = 61, kJump = 62;
inline constexpr uint32_t kExtendedA = 63, kExtendedB = 64, kExtendedC = 65;
}  // namespace ir_flow

class ControlFlowGraph : public CompilerObject {
  public:
    ControlFlowGraph() = default;
    ~ControlFlowGraph() override;
    virtual CompilerStatus Init() { return kStatusOk; }

    CompilerStatus Build(IRInstructionStream* stream, IRUseDefTable* table, bool resolveLabels,
                         bool elseWithoutFallThrough, uint32_t endLabel, bool mainFunction);
    CompilerStatus OpenBlockAfter(IRBlock* previous, IRUseDefTable* table,
                                  uint32_t innerConditionalDepth, uint32_t conditionalDepth,
                                  uint32_t loopDepth, IRBlock** out);

    CompilerStatus ComputeForwardOrder(BitSet* visited);
    CompilerStatus ComputeBackwardOrder(BitSet* visited);
    CompilerStatus ComputeDominators();
    CompilerStatus ComputePostDominators();
    void ClearDominance();
    IRBlock* FindBlockById(uint32_t id) const;
    // Re-cuts the blocks after passes restructured them: splits at labels and
    // after conditional and loop begins, relinks targets and renumbers.
    CompilerStatus RebuildBlocks(IRUseDefTable* table);
    // Points each extended control-flow instruction at the label in front of
    // the next block-top marker of a later block.
    CompilerStatus ResolveForwardJumps();
    CompilerStatus PatchJumpTarget(uint32_t blockIndex, IRInstruction* jump);
    // Puts the block at position, shifting later blocks up; 4 (and the block
    // released) when the array cannot grow.
    CompilerStatus InsertBlockAt(bool makeExit, IRBlock* block, uint32_t position);
    // The second destination of the last kind-6 instruction that differs from
    // *value, walking the blocks in reverse forward order.
    void FindLastKind6SecondDestination(uint32_t* value);
    void CompleteBuild() {}

    uint32_t BlockCount() const { return blocks.count; }
    IRBlock* Block(uint32_t i) const { return blocks.data[i]; }

    uint64_t referenceCount = 0;
    IRFunction* function = nullptr;
    IRArena* arena = nullptr;
    CompilerPlatformRecord platform{};
    BackendContext* backendContext = nullptr;
    uint8_t ownsBlocks = 1;
    PointerArray<IRBlock*> blocks;
    IRBlock* entry = nullptr;
    IRBlock* exit = nullptr;
    UseDefArray<uint32_t> forwardOrder;
    UseDefArray<uint32_t> backwardOrder;
    uint8_t hasLoops = 0;
    uint8_t group12 = 0;
    uint8_t operandModifiers = 0;
    uint8_t extendedControlFlow = 0;
    // The graph's region analysis (one reference), released with the graph.
    CompilerObject* regionAnalysis = nullptr;
};

CompilerStatus CreateControlFlowGraph(IRArena* arena, BackendContext* context, IRFunction* function,
                                      ControlFlowGraph** out, CompilerPlatformRecord platform);
void ReleaseControlFlowGraph(ControlFlowGraph** graph);

template <typename T>
class SegmentedStack;
// The blocks of the dominator tree below root in pre-order, children taken
// from the last to the first.
CompilerStatus DominatorTreePreorder(IRBlock* root, SegmentedStack<IRBlock*>* out);

// Immediate (post-)dominator from the predecessors (successors) that have
// one, by the two-finger intersection over the order numbers.
CompilerStatus UpdateImmediateDominator(IRBlock* block, IRBlock* fallback, bool* changed);
CompilerStatus UpdateImmediatePostDominator(IRBlock* block, IRBlock* fallback, bool* changed);
