#include "compiler/passes/dataflow/interference_graph.h"

#include <cstdlib>
#include <new>

namespace {

// Zeroed arrays of n positions; null when n is 0 or memory runs out.
int32_t* NewPositions(uint32_t n) {
    return n == 0 ? nullptr : static_cast<int32_t*>(calloc(n, sizeof(int32_t)));
}

}  // namespace

IntervalInterferenceGraph::IntervalInterferenceGraph(uint32_t registerCount,
                                                     CompilerPlatformRecord platform)
    : InterferenceGraph(registerCount, platform) {
    starts = NewPositions(registerCount);
    startCount = starts == nullptr ? 0 : registerCount;
    ends = NewPositions(registerCount);
    endCount = ends == nullptr ? 0 : registerCount;
}

IntervalInterferenceGraph::~IntervalInterferenceGraph() {
    free(ends);
    free(starts);
    ends = starts = nullptr;
    endCount = startCount = 0;
}

bool IntervalInterferenceGraph::Interferes(uint32_t a, uint32_t b) {
    if (a == b) return true;
    if (a >= registerCount || b >= registerCount) return false;
    const uint32_t ra = Find(a);
    const uint32_t rb = Find(b);
    if (End(rb) < Start(ra)) return false;
    return End(ra) >= Start(rb);
}

void IntervalInterferenceGraph::Merge(uint32_t a, uint32_t b, uint8_t offset) {
    // Merging a group into itself, or a group whose slot is already cleared,
    // changes nothing.
    if (a == b || a >= groups.count || b >= groups.count) return;
    RegisterGroup* A = groups.data[a];
    RegisterGroup* B = groups.data[b];
    if (A == nullptr || B == nullptr) return;
    uint32_t k = A->alignmentState;
    if (k == 0 && A->length % 2 == 0) k = 1;
    if (k != 0) B->alignmentState = (offset & 1) == 0 ? k : (k == 1 ? 2 : 1);
    for (uint32_t i = 0; i < A->length; ++i) {
        const uint32_t x = A->firstRegister + i;
        const uint32_t y = B->firstRegister + offset + i;
        if (x >= registerCount || y >= registerCount) break;
        const uint32_t rx = Find(x);
        const uint32_t ry = Find(y);
        if (rx != ry) nodes[rx].parent = &nodes[ry];
        if (x < groupIndexCount) groupIndex[x] = b;
        if (y < startCount) starts[y] = Start(x) < starts[y] ? Start(x) : starts[y];
        if (y < endCount) ends[y] = End(x) > ends[y] ? End(x) : ends[y];
    }
    ReleaseGroup(&groups.data[a]);
}

CompilerStatus CreateIntervalInterferenceGraph(uint32_t registerCount,
                                               IntervalInterferenceGraph** holder,
                                               CompilerPlatformRecord platform) {
    IntervalInterferenceGraph* graph =
        new (std::nothrow) IntervalInterferenceGraph(registerCount, platform);
    if (graph == nullptr) {
        *holder = nullptr;
        return kStatusOutOfMemory;
    }
    graph->referenceCount = 1;
    const CompilerStatus status = graph->Reset();
    if (!StatusSucceeded(status)) {
        delete graph;
        *holder = nullptr;
        return kStatusOutOfMemory;
    }
    *holder = graph;
    return kStatusOk;
}
