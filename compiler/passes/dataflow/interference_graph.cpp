#include "compiler/passes/dataflow/interference_graph.h"

#include <cstdlib>
#include <new>

namespace {

// Zeroed arrays of n positions; null when n is 0 or memory runs out.
int32_t* NewPositions(uint32_t n) {
    return n == 0 ? nullptr : static_cast<int32_t*>(calloc(n, sizeof(int32_t)));
}

}  // namespace

InterferenceGraph::InterferenceGraph(uint32_t registerCount, CompilerPlatformRecord platform)
    : registerCount(registerCount), platform(platform) {
    representatives = static_cast<int32_t*>(calloc(registerCount == 0 ? 1 : registerCount,
                                                   sizeof(int32_t)));
    representativeCount = representatives == nullptr ? 0 : registerCount;
}

InterferenceGraph::~InterferenceGraph() {
    for (uint32_t i = 0; i < ranges.count; ++i) ReleaseRangeRecord(&ranges.data[i]);
    delete[] nodes;
    nodes = nullptr;
    free(representatives);
    representatives = nullptr;
    representativeCount = 0;
}

CompilerStatus InterferenceGraph::Initialise() {
    if (representativeCount != registerCount || representatives == nullptr)
        return kStatusOutOfMemory;
    for (uint32_t i = 0; i < registerCount; ++i) representatives[i] = -1;
    delete[] nodes;
    nodes = new (std::nothrow) UnionFindNode[registerCount == 0 ? 1 : registerCount];
    if (nodes == nullptr) return kStatusOutOfMemory;
    for (uint32_t i = 0; i < registerCount; ++i) {
        nodes[i].parent = &nodes[i];
        nodes[i].id = i;
    }
    return kStatusOk;
}

CompilerStatus InterferenceGraph::CreateRangeRecord(uint32_t baseNode, uint32_t count,
                                                    LiveRangeRecord** holder) {
    LiveRangeRecord* record = new (std::nothrow) LiveRangeRecord();
    if (record == nullptr) {
        *holder = nullptr;
        return kStatusOutOfMemory;
    }
    record->referenceCount = 1;
    record->baseNode = baseNode;
    record->registerCountWord = count;
    *holder = record;
    return kStatusOk;
}

void InterferenceGraph::ReleaseRangeRecord(LiveRangeRecord** holder) {
    LiveRangeRecord* record = *holder;
    *holder = nullptr;
    if (record != nullptr && --record->referenceCount == 0) delete record;
}

uint32_t InterferenceGraph::Find(uint32_t r) {
    UnionFindNode* node = &nodes[r];
    while (node->parent != node) {
        node->parent = node->parent->parent;
        node = node->parent;
    }
    return node->id;
}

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
    // Merging a range into itself, or a range whose entry is already cleared,
    // changes nothing.
    if (a == b || a >= ranges.count || b >= ranges.count) return;
    LiveRangeRecord* A = ranges.data[a];
    LiveRangeRecord* B = ranges.data[b];
    if (A == nullptr || B == nullptr) return;
    uint32_t k = A->pairingClass;
    if (k == 0 && A->RegisterCount() % 2 == 0) k = 1;
    if (k != 0) B->pairingClass = (offset & 1) == 0 ? k : (k == 1 ? 2 : 1);
    for (uint32_t i = 0; i < A->RegisterCount(); ++i) {
        const uint32_t x = A->baseNode + i;
        const uint32_t y = B->baseNode + offset + i;
        if (x >= registerCount || y >= registerCount) break;
        const uint32_t rx = Find(x);
        const uint32_t ry = Find(y);
        if (rx != ry) nodes[rx].parent = &nodes[ry];
        if (representatives != nullptr && x < representativeCount)
            representatives[x] = static_cast<int32_t>(b);
        if (y < startCount) starts[y] = Start(x) < starts[y] ? Start(x) : starts[y];
        if (y < endCount) ends[y] = End(x) > ends[y] ? End(x) : ends[y];
    }
    ReleaseRangeRecord(&ranges.data[a]);
}

CompilerStatus CreateIntervalInterferenceGraph(uint32_t registerCount,
                                               IntervalInterferenceGraph** holder,
                                               CompilerPlatformRecord platform) {
    return CreateInterferenceGraphOf(registerCount, holder, platform);
}

void ReleaseInterferenceGraph(InterferenceGraph** holder) {
    InterferenceGraph* graph = *holder;
    *holder = nullptr;
    if (graph != nullptr && --graph->referenceCount == 0) delete graph;
}

int32_t InterferenceGraph::GroupIndexOf(uint32_t r) {
    if (nodes == nullptr || r >= registerCount) return 0;
    const uint32_t root = Find(r);
    if (representatives == nullptr || root >= representativeCount) return 0;
    return representatives[root];
}

void InterferenceGraph::FindRangeGroups(uint32_t first, uint32_t count, int32_t* firstGroup,
                                        int32_t* lastGroup) {
    *firstGroup = -1;
    *lastGroup = -1;
    const uint32_t n = static_cast<uint8_t>(count);
    if (n == 0) return;
    uint32_t found = n;
    for (uint32_t k = 0; k < n; ++k) {
        const int32_t g = GroupIndexOf(first + k);
        if (g != -1) {
            *firstGroup = g;
            found = k;
            break;
        }
    }
    if (found == n) return;
    for (uint32_t k = n - 1; k > found; --k) {
        const int32_t g = GroupIndexOf(first + k);
        if (g == -1) continue;
        if (g != *firstGroup) *lastGroup = g;
        break;
    }
}

void InterferenceGraph::MergeRangeIntoGroup(uint32_t first, uint32_t count, int32_t target,
                                            int32_t other) {
    RegisterGroup* t = Group(static_cast<uint32_t>(target));
    if (t == nullptr) return;
    const uint32_t s = t->FirstRegister();
    const uint32_t l = t->RegisterCount();
    uint32_t end = s + l;
    if (first + static_cast<uint8_t>(count) > end) end = first + static_cast<uint8_t>(count);
    if (other != -1) {
        if (RegisterGroup* o = Group(static_cast<uint32_t>(other)))
            if (o->FirstRegister() + o->RegisterCount() > end)
                end = o->FirstRegister() + o->RegisterCount();
    }
    const uint32_t start = first < s ? first : s;
    const uint8_t length = static_cast<uint8_t>(end - start);
    if (length <= l && start == s) return;
    for (uint32_t p = start; p < start + length;) {
        const int32_t g = GroupIndexOf(p);
        if (g != -1 && g != target && static_cast<uint32_t>(g) < ranges.count &&
            ranges.data[g] != nullptr) {
            const uint32_t skip = ranges.data[g]->RegisterCount();
            ReleaseRangeRecord(&ranges.data[g]);
            p += skip == 0 ? 1 : skip;
            continue;
        }
        ++p;
    }
    t->baseNode = start;
    t->registerCountWord = length;
    for (uint32_t p = start; p < start + length; ++p)
        if (p < representativeCount) representatives[p] = target;
    if (((start ^ s) & 1) != 0) {
        if (t->pairingClass == 0) {
            if (length % 2 == 0) t->pairingClass = 2;
        } else if (t->pairingClass == 1) {
            t->pairingClass = 2;
        } else if (t->pairingClass == 2) {
            t->pairingClass = 1;
        }
    }
}

CompilerStatus InterferenceGraph::AddRegisterRange(uint32_t first, uint32_t count, uint32_t tag) {
    int32_t firstGroup, lastGroup;
    FindRangeGroups(first, count, &firstGroup, &lastGroup);
    if (firstGroup != -1) {
        MergeRangeIntoGroup(first, count, firstGroup, lastGroup);
        return kStatusOk;
    }
    RegisterGroup* group = nullptr;
    CompilerStatus status = CreateRangeRecord(first, static_cast<uint8_t>(count), &group);
    if (!StatusSucceeded(status)) return (status & ~1u) | kStatusOutOfMemory;
    group->bank = 255;
    group->bankPreference = 255;
    group->accessTag = tag;
    const uint32_t index = ranges.count;
    if (!ranges.GrowTo(index + 1)) {
        ReleaseRangeRecord(&group);
        return (status & ~1u) | kStatusOutOfMemory;
    }
    ranges.data[index] = group;
    for (uint32_t k = 0; k < static_cast<uint8_t>(count); ++k)
        if (first + k < representativeCount) representatives[first + k] = static_cast<int32_t>(index);
    return status;
}
