// The data-flow analysis pass: written-on-all-paths sets, liveness with
// dead-instruction marking (along the block order or the region tree),
// removal of the marked instructions, entry definitions for registers read
// before any write, and call summaries. Results stay in the IR's sets.
#pragma once

#include <cstdint>

#include "compiler/ir/bit_set.h"
#include "compiler/native/pooled_list.h"
#include "compiler/passes/back_end_pass.h"

class ControlFlowGraph;
class IRBlock;
class IRFunction;
class IRInstruction;
class ILCodeUnit;
class RegionNode;

// Arguments of one run, in the order the callers give them.
struct DataFlowRunArguments {
    uint32_t registerCount = 0;
    uint8_t linkedLiveIn = 0;
    uint8_t liveness = 0;
    uint8_t writtenOnAllPaths = 0;
    uint8_t removeDead = 0;
    uint8_t entryDefinitions = 0;
    uint32_t regularThreshold = 0;
    uint32_t extraThreshold = 0;
    uint8_t callSummaries = 0;
    uint8_t hookFlag = 0;
    uint32_t unused = 0;
    uint8_t regionWalk = 0;
};

// Queue of code units: pushed at the front, taken from the back.
class CodeUnitWorkList : public PooledList<ILCodeUnit*> {
  public:
    bool Push(ILCodeUnit* unit) { return InsertBefore(Begin(), unit) != nullptr; }
    ILCodeUnit* Take() { return PopBack(); }
};

// Follower lists of the region walk.
class RegionNodeList : public PooledList<RegionNode*> {
  public:
    bool Push(RegionNode* region) { return InsertBefore(Begin(), region) != nullptr; }
    // Puts every element of other in front, in other's order; false when a
    // node cannot be had.
    bool PrependAll(const RegionNodeList& other);
    void Clear() {
        while (count != 0) Remove(sentinel.previous);
    }
};

class DataFlowAnalysisPass : public BackEndPass {
  public:
    DataFlowAnalysisPass(IRProgram* program, int32_t mode) : BackEndPass(program), mode(mode) {}

    CompilerStatus Run(const DataFlowRunArguments& arguments);

    // Written on all paths.
    CompilerStatus ComputeWrittenOnAllPaths(uint32_t registerCount);
    CompilerStatus ComputeFunctionWrittenOnAllPaths(ControlFlowGraph* graph, BitSet* working,
                                                    uint32_t registerCount, bool* changed);
    CompilerStatus TransferBlockWritten(ControlFlowGraph* graph, IRBlock* block, BitSet* working,
                                        bool* changed);
    CompilerStatus RemoveMarkedInstructions();
    CompilerStatus InsertEntryDefinitions(uint32_t regularThreshold, uint32_t extraThreshold);
    CompilerStatus DefineLiveInRegisters(IRBlock* block, bool isProtected,
                                         uint32_t regularThreshold, uint32_t extraThreshold);

    // Liveness along the block order.
    CompilerStatus ComputeLiveness(uint32_t registerCount, bool linkedLiveIn);
    CompilerStatus ResetLivenessSets(IRFunction* function);
    CompilerStatus ResizeFunctionLivenessSets(IRFunction* function, uint32_t registerCount);
    CompilerStatus ComputeFunctionLiveness(ControlFlowGraph* graph, BitSet* w, BitSet* x,
                                           uint32_t registerCount, bool linkedLiveIn,
                                           bool kindZero, bool* programChanged);
    CompilerStatus TransferBlockLiveness(ControlFlowGraph* graph, IRBlock* block, BitSet* w,
                                         BitSet* x, bool linkedLiveIn, bool kindZero,
                                         bool exitBlock, bool* sweepChanged,
                                         bool* programChanged);
    CompilerStatus ComputeBlockLiveOut(ControlFlowGraph* graph, IRBlock* block, BitSet* w,
                                       BitSet* x, bool kindZero, bool exitBlock);
    void TestDestinationsLive(IRInstruction* instruction, const BitSet* w, const BitSet* x,
                              bool* regularLive, bool* extraLive);
    CompilerStatus KillDestinations(ControlFlowGraph* graph, IRInstruction* instruction,
                                    BitSet* w, BitSet* x, BitSet* t, BitSet* u,
                                    uint32_t registerCount, bool* programChanged);
    CompilerStatus GenSources(ControlFlowGraph* graph, IRInstruction* instruction, BitSet* w,
                              BitSet* x);

    // Liveness along the region tree.
    struct RegionWalkContext {
        BitSet* w;
        BitSet* x;
        uint32_t registerCount;
        bool linkedLiveIn;
        ControlFlowGraph* graph;
        // The followers' union of live-in sets, kept across the walk so that
        // a region's update allocates only when the sets grow.
        BitSet* unionRegular;
        BitSet* unionExtra;
    };
    CompilerStatus ComputeLivenessByRegions(uint32_t registerCount, bool linkedLiveIn);
    void ResetRegionTree(RegionNode* root);
    CompilerStatus WalkFunctionRegions(RegionNode* root, BitSet* w, BitSet* x,
                                       uint32_t registerCount, bool linkedLiveIn, bool kindZero,
                                       bool* programChanged, ControlFlowGraph* graph);
    CompilerStatus WalkRegion(RegionNode* region, uint32_t loopDepth, bool descend,
                              bool* changed, RegionNodeList* followers, bool force,
                              RegionWalkContext* context);
    bool UpdateRegionLiveOut(RegionNode* region, RegionNodeList* followers,
                             RegionWalkContext* context);

    // Call summaries.
    CompilerStatus ComputeCallSummaries(uint32_t registerCount);
    CompilerStatus ComputeLocalSummary(IRFunction* function, uint32_t registerCount);
    void CollectDefinitions(ControlFlowGraph* graph, BitSet* regular, BitSet* extra);
    void CollectUses(ControlFlowGraph* graph, BitSet* regular, BitSet* extra);
    CompilerStatus PropagateCallSummaries(IRFunction* function);

    bool WideMode() const { return mode > 2; }
    // The callee of a call instruction; null for any other instruction.
    // *missing is set when the call names no function of the program.
    IRFunction* CalleeOf(IRInstruction* instruction, bool* missing);

    int32_t mode;
    // Reused temporaries of the live-out computation.
    BitSet liveOutScratch[3];
};

CompilerStatus CreateDataFlowAnalysisPass(IRProgram* program, int32_t mode,
                                          DataFlowAnalysisPass** out);
void ReleaseDataFlowAnalysisPass(DataFlowAnalysisPass** holder);

// Creates the pass in the mode, runs it with the arguments and the program's
// region-walk flag, releases it; the creation status without bit 0 when it
// cannot be made.
// The given count, raised past every register an operand of the program
// names.
uint32_t ProgramRegisterSpan(IRProgram* program, uint32_t registerCount);

CompilerStatus RunDataFlowAnalysisPass(IRProgram* program, uint32_t registerCount,
                                       uint8_t linkedLiveIn, uint8_t liveness,
                                       uint8_t writtenOnAllPaths, uint8_t removeDead,
                                       uint8_t entryDefinitions, uint32_t regularThreshold,
                                       uint32_t extraThreshold, uint8_t callSummaries,
                                       int32_t mode, uint8_t hookFlag, uint32_t value);
