// Interference graphs of register allocation: the abstract base with its
// union-find forest over registers, representative array and live-range
// table, and the interval graph, where two registers interfere when the
// closed intervals of their coalesced groups overlap.
#pragma once

#include <cstdint>
#include <new>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/native/pointer_array.h"

// A group of consecutive registers that register allocation colours as one.
struct LiveRangeRecord {
    uint64_t referenceCount = 0;
    uint32_t baseNode = 0;
    // The low byte is the register count.
    uint32_t registerCountWord = 0;
    // Alignment state: 0 none, 1 the first register even, 2 odd.
    uint32_t pairingClass = 0;
    // Register class of the run: 1 general registers, 2 flag registers.
    uint32_t accessTag = 0;
    // Register bank (0-3, 255 any) and bank preference (255 none).
    uint8_t bank = 255;
    uint8_t bankPreference = 255;
    // Colouring bookkeeping of the graph-colouring allocator.
    uint32_t degree = 0;
    uint32_t savedDegree = 0;
    float spillCost = 0.0f;

    uint8_t RegisterCount() const { return static_cast<uint8_t>(registerCountWord); }
    uint32_t FirstRegister() const { return baseNode; }
    uint32_t LastRegister() const { return baseNode + RegisterCount() - 1; }
    uint32_t Alignment() const { return pairingClass; }
    uint32_t RegisterClass() const { return accessTag; }
    bool Contains(uint32_t r) const { return r >= baseNode && r - baseNode < RegisterCount(); }
};
using RegisterGroup = LiveRangeRecord;

class RangeTable : public PointerArray<LiveRangeRecord*> {
  public:
    // Grows the table to n entries (new entries null); false when it cannot.
    bool GrowTo(uint32_t n) {
        if (n <= count) return true;
        Resize(n);
        return count == n;
    }
};

class InterferenceGraph {
  public:
    struct UnionFindNode {
        const void* classTable = nullptr;
        uint64_t referenceCount = 0;
        UnionFindNode* parent = nullptr;
        uint32_t id = 0;
    };

    InterferenceGraph(uint32_t registerCount, CompilerPlatformRecord platform);
    InterferenceGraph(const InterferenceGraph&) = delete;
    InterferenceGraph& operator=(const InterferenceGraph&) = delete;
    virtual ~InterferenceGraph();

    virtual bool Interferes(uint32_t a, uint32_t b) = 0;
    virtual void Merge(uint32_t a, uint32_t b, uint8_t offset) = 0;
    virtual CompilerStatus CreateRangeRecord(uint32_t baseNode, uint32_t registerCount,
                                             LiveRangeRecord** holder);
    virtual void ReleaseRangeRecord(LiveRangeRecord** holder);
    virtual CompilerStatus Initialise();

    // The root's id of register r's group, halving the path on the way.
    uint32_t Find(uint32_t r);

    // Group index of register r's representative, -1 for none; an index
    // outside the tables reads as group 0.
    int32_t GroupIndexOf(uint32_t r);
    RegisterGroup* GroupOf(uint32_t r) {
        const int32_t g = GroupIndexOf(r);
        return g < 0 || static_cast<uint32_t>(g) >= ranges.count ? nullptr : ranges.data[g];
    }
    RegisterGroup* Group(uint32_t g) const { return g < ranges.count ? ranges.data[g] : nullptr; }
    uint32_t GroupCount() const { return ranges.count; }
    // The first and the last distinct group that the run touches (-1 none).
    void FindRangeGroups(uint32_t first, uint32_t count, int32_t* firstGroup, int32_t* lastGroup);
    // Extends group target over the run and, when other is not -1, over group
    // other, absorbing every group the new span covers.
    void MergeRangeIntoGroup(uint32_t first, uint32_t count, int32_t target, int32_t other);
    // Makes one group cover the run: extends or merges the groups it touches,
    // or creates a new one of register class tag. 1, or 4 without memory.
    CompilerStatus AddRegisterRange(uint32_t first, uint32_t count, uint32_t tag);
    // Trace hook of the allocators; no effect.
    void DumpGraph(uint32_t, uint32_t, uint32_t) {}

    uint64_t referenceCount = 0;
    uint32_t registerCount;
    UnionFindNode* nodes = nullptr;
    int32_t* representatives = nullptr;
    uint32_t representativeCount = 0;
    RangeTable ranges;
    CompilerPlatformRecord platform;
    // Group index that merged destinations gather in; -1 until the first
    // merge.
    int32_t mergeTarget = -1;
};

class IntervalInterferenceGraph : public InterferenceGraph {
  public:
    IntervalInterferenceGraph(uint32_t registerCount, CompilerPlatformRecord platform);
    ~IntervalInterferenceGraph() override;

    bool Interferes(uint32_t a, uint32_t b) override;
    void Merge(uint32_t a, uint32_t b, uint8_t offset) override;
    CompilerStatus Initialise() override { return InterferenceGraph::Initialise(); }

    int32_t Start(uint32_t r) const { return r < startCount ? starts[r] : 0; }
    int32_t End(uint32_t r) const { return r < endCount ? ends[r] : 0; }

    int32_t* starts = nullptr;
    uint32_t startCount = 0;
    int32_t* ends = nullptr;
    uint32_t endCount = 0;
};

// Makes a graph of class G with one reference and runs its set-up; 4 and a
// null holder when memory runs out.
template <typename G>
CompilerStatus CreateInterferenceGraphOf(uint32_t registerCount, G** holder,
                                         CompilerPlatformRecord platform) {
    G* graph = new (std::nothrow) G(registerCount, platform);
    if (graph == nullptr) {
        *holder = nullptr;
        return kStatusOutOfMemory;
    }
    graph->referenceCount = 1;
    const CompilerStatus status = graph->Initialise();
    if (!StatusSucceeded(status)) {
        delete graph;
        *holder = nullptr;
        return kStatusOutOfMemory;
    }
    *holder = graph;
    return kStatusOk;
}

// Makes the graph with one reference and runs its set-up; 4 and a null
// holder when memory runs out.
CompilerStatus CreateIntervalInterferenceGraph(uint32_t registerCount,
                                               IntervalInterferenceGraph** holder,
                                               CompilerPlatformRecord platform);
void ReleaseInterferenceGraph(InterferenceGraph** holder);
