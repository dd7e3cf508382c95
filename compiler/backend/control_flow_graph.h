// The control-flow graph of one IR function: the translator's flat
// instruction stream cut into basic blocks with their edges, jump targets
// resolved, nesting depths recorded, and the blocks numbered in forward and
// backward depth-first order with dominator and post-dominator trees.
#pragma once

#include <cstdint>

#include "compiler/backend/ir_block.h"
#include "compiler/backend/segmented_stack.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/native/pooled_list.h"

class IRFunction;
class IRProgram;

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
    // Creates the graph's region analysis through the pass table.
    virtual CompilerStatus Init();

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
    // A graph whose blocks copy this graph's (sharing their instructions),
    // numbered from firstId with the depth offsets, and the same edges; it
    // does not own its blocks, which are handed on. 1, 2 or 4; *out null on
    // failure.
    CompilerStatus Clone(uint32_t firstId, uint32_t conditionalOffset, uint32_t loopOffset,
                         ControlFlowGraph** out);
    // Places a copy of every subroutine a multi-target call may reach between
    // the call block and a new continuation block, which becomes *current.
    CompilerStatus ExpandMultiTargetCall(IRInstruction* call, IRPosition streamPosition,
                                         IRProgram* program, IRBlock** current,
                                         uint32_t conditionalDepth, uint32_t loopDepth,
                                         uint32_t innerConditionalDepth);
    // The graph's region analysis, through the pass table of the function's
    // program: build it, or release it and build a new one after the control
    // flow changed.
    CompilerStatus BuildRegions();
    CompilerStatus RebuildRegions();
    // Encodes every block in array order; stops at the first failure.
    CompilerStatus EmitFunction(IREmitter* emitter);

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

// Map from a block to its copy, for one clone; the bucket count comes from a
// fixed ladder of primes by the source graph's block count.
class BlockMap {
  public:
    struct Entry {
        IRBlock* key;
        uint32_t hash;
        IRBlock* copy;
    };
    using Bucket = PooledList<Entry*>;

    explicit BlockMap(uint32_t blockCount);
    ~BlockMap();
    BlockMap(const BlockMap&) = delete;
    BlockMap& operator=(const BlockMap&) = delete;

    static uint32_t BucketCountFor(uint32_t blockCount);
    static uint32_t Hash(const IRBlock* block);
    // 1, or 0 when memory runs out.
    uint32_t Insert(IRBlock* block, IRBlock* copy);
    // 1 with the copy, or 0.
    uint32_t Find(const IRBlock* block, IRBlock** copy) const;

    PointerArray<Bucket*> buckets;
    uint32_t highWater = 0;
    uint32_t entryCount = 0;
};

// The blocks of the dominator tree below root in pre-order, children taken
// from the last to the first.
CompilerStatus DominatorTreePreorder(IRBlock* root, SegmentedStack<IRBlock*>* out);

// Immediate (post-)dominator from the predecessors (successors) that have
// one, by the two-finger intersection over the order numbers.
CompilerStatus UpdateImmediateDominator(IRBlock* block, IRBlock* fallback, bool* changed);
CompilerStatus UpdateImmediatePostDominator(IRBlock* block, IRBlock* fallback, bool* changed);
