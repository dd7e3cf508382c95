// Interference graphs of register allocation: the abstract base with its
// union-find forest over registers, representative array and live-range
// table, and the interval graph, where two registers interfere when the
// closed intervals of their coalesced groups overlap.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/native/pointer_array.h"

// A group of consecutive registers that register allocation colours as one.
struct LiveRangeRecord {
    uint64_t referenceCount = 0;
    uint32_t baseNode = 0;
    // The low byte is the register count.
    uint32_t registerCountWord = 0;
    uint32_t pairingClass = 0;

    uint8_t RegisterCount() const { return static_cast<uint8_t>(registerCountWord); }
};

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

    uint64_t referenceCount = 0;
    uint32_t registerCount;
    UnionFindNode* nodes = nullptr;
    int32_t* representatives = nullptr;
    uint32_t representativeCount = 0;
    RangeTable ranges;
    CompilerPlatformRecord platform;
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

// Makes the graph with one reference and runs its set-up; 4 and a null
// holder when memory runs out.
CompilerStatus CreateIntervalInterferenceGraph(uint32_t registerCount,
                                               IntervalInterferenceGraph** holder,
                                               CompilerPlatformRecord platform);
void ReleaseInterferenceGraph(InterferenceGraph** holder);
