// Structural analysis of a control-flow graph: one leaf per block, reduced
// by ten fixed shapes (sequences, if-shapes, multi-way branches, four loop
// shapes) into a region tree when the graph is structured. On the way every
// block gets its loop depth.
#pragma once

#include <cstdint>

#include "compiler/ir/bit_set.h"
#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/native/pointer_array.h"
#include "compiler/native/pooled_list.h"

class ControlFlowGraph;
class IRBlock;

enum RegionKind : uint32_t {
    kRegionLeaf = 0,
    kRegionSequence = 1,
    kRegionIfThen = 2,
    kRegionIfThenElse = 3,
    kRegionTwoCondition = 4,
    kRegionIfThenBreak = 5,
    kRegionSelfLoop = 6,
    kRegionPreTestedLoop = 7,
    kRegionPostTestedLoop = 8,
    kRegionEndlessLoop = 9,
    kRegionMultiWay = 10,
};

class RegionNode : public CompilerObject {
  public:
    RegionNode() = default;
    ~RegionNode() override = default;

    void ClearDataFlowSets();
    void CopyLiveInFromEntryChild();
    RegionNode* FirstChild() const {
        return children.count == 0 ? nullptr : children.sentinel.next->value;
    }

    uint64_t referenceCount = 0;
    PointerArray<RegionNode*> predecessors;
    PointerArray<RegionNode*> successors;
    PooledList<RegionNode*> children;
    IRBlock* block = nullptr;
    uint32_t kind = kRegionLeaf;
    uint32_t id = 0;
    uint32_t loopDepth = 0;
    uint8_t isLeaf = 0;
    uint8_t absorbed = 0;
    uint8_t endsInBreak = 0;
    uint8_t endsInContinue = 0;
    RegionNode* breakTarget = nullptr;
    PointerArray<RegionNode*> breakSources;
    RegionNode* latch = nullptr;
    uint8_t leavesLoop = 0;
    // Region-structured liveness.
    BitSet liveInRegular;
    BitSet liveInExtra;
    BitSet liveOutRegular;
    BitSet liveOutExtra;
    uint8_t liveOutComputed = 0;
    uint32_t visitCount = 0;
};

class RegionAnalysis : public CompilerObject {
  public:
    RegionAnalysis() = default;
    ~RegionAnalysis() override;
    virtual CompilerStatus Initialise() { return kStatusOk; }

    CompilerStatus Build(ControlFlowGraph* graph);
    RegionNode* Root() const { return nodes.count == 0 ? nullptr : nodes.data[0]; }

    uint64_t referenceCount = 0;
    PooledList<RegionNode*> allNodes;
    PointerArray<RegionNode*> nodes;
    uint8_t fullyReduced = 0;
    uint32_t nextNodeId = 0;
};

// 1 with one reference in the holder; 6 and a null holder without memory.
CompilerStatus CreateRegionAnalysis(RegionAnalysis** holder);
void ReleaseRegionAnalysis(RegionAnalysis** holder);

// The graph's analysis: created empty with the graph, built on request,
// rebuilt (released, created and built) after the control flow changed.
RegionAnalysis* GraphRegions(ControlFlowGraph* graph);
CompilerStatus InitialiseGraphRegions(ControlFlowGraph* graph);
CompilerStatus BuildGraphRegions(ControlFlowGraph* graph);
CompilerStatus RebuildGraphRegions(ControlFlowGraph* graph);
void ReleaseGraphRegions(ControlFlowGraph* graph);
