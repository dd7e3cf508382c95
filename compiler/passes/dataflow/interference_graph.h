// The interval interference graph: two registers interfere when the closed
// intervals of their coalesced groups overlap.
#pragma once

#include <cstdint>

#include "compiler/passes/interference_graph.h"

class IntervalInterferenceGraph : public InterferenceGraph {
  public:
    IntervalInterferenceGraph(uint32_t registerCount, CompilerPlatformRecord platform);
    ~IntervalInterferenceGraph() override;

    bool Interferes(uint32_t a, uint32_t b) override;
    void Merge(uint32_t a, uint32_t b, uint8_t offset) override;
    CompilerStatus Reset() override { return InterferenceGraph::Reset(); }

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
