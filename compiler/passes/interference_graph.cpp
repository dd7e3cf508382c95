#include "compiler/passes/interference_graph.h"

#include <cstdlib>
#include <new>

CompilerStatus RegisterGroup::Create(uint32_t first, uint8_t length, RegisterGroup** out) {
    *out = nullptr;
    RegisterGroup* group = new (std::nothrow) RegisterGroup(first, length);
    if (group == nullptr) return kStatusOutOfMemory;
    group->referenceCount = 1;
    const CompilerStatus status = group->Initialize();
    if (!StatusSucceeded(status)) {
        delete group;
        return status;
    }
    *out = group;
    return status;
}

InterferenceGraph::InterferenceGraph(uint32_t registerCount, CompilerPlatformRecord platform)
    : registerCount(registerCount), platform(platform) {
    groupIndex = static_cast<uint32_t*>(
        calloc(registerCount == 0 ? 1 : registerCount, sizeof(uint32_t)));
    groupIndexCount = groupIndex == nullptr ? 0 : registerCount;
}

InterferenceGraph::~InterferenceGraph() {
    for (uint32_t i = 0; i < groups.count; ++i) ReleaseGroup(&groups.data[i]);
    delete[] nodes;
    nodes = nullptr;
    groups.FreeStorage();
    free(groupIndex);
    groupIndex = nullptr;
    groupIndexCount = 0;
}

CompilerStatus InterferenceGraph::CreateGroup(uint32_t first, uint8_t length,
                                              RegisterGroup** out) {
    return RegisterGroup::Create(first, length, out);
}

void InterferenceGraph::ReleaseGroup(RegisterGroup** slot) {
    RegisterGroup* group = *slot;
    *slot = nullptr;
    if (group != nullptr && --group->referenceCount == 0) delete group;
}

CompilerStatus InterferenceGraph::Reset() {
    if (groupIndexCount != registerCount || groupIndex == nullptr) return kStatusOutOfMemory;
    for (uint32_t i = 0; i < registerCount; ++i) groupIndex[i] = kNoGroup;
    delete[] nodes;
    nodes = new (std::nothrow) RegisterSetNode[registerCount == 0 ? 1 : registerCount];
    if (nodes == nullptr) return kStatusOutOfMemory;
    for (uint32_t i = 0; i < registerCount; ++i) {
        nodes[i].parent = &nodes[i];
        nodes[i].representative = i;
    }
    return kStatusOk;
}

uint32_t InterferenceGraph::Find(uint32_t r) {
    if (nodes == nullptr || r >= registerCount) return r;
    RegisterSetNode* node = &nodes[r];
    while (node->parent != node) {
        node->parent = node->parent->parent;
        node = node->parent;
    }
    return node->representative;
}

uint32_t InterferenceGraph::GroupOf(uint32_t r) {
    const uint32_t representative = Find(r);
    return representative < groupIndexCount ? groupIndex[representative] : 0;
}

void InterferenceGraph::FindRangeGroups(uint32_t first, uint32_t count, int32_t* firstGroup,
                                        int32_t* lastGroup) {
    *firstGroup = -1;
    *lastGroup = -1;
    const uint32_t n = static_cast<uint8_t>(count);
    if (n == 0) return;
    uint32_t found = n;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t g = GroupOf(first + k);
        if (g != kNoGroup) {
            *firstGroup = static_cast<int32_t>(g);
            found = k;
            break;
        }
    }
    if (found == n) return;
    for (uint32_t k = n; k-- > found + 1;) {
        const uint32_t g = GroupOf(first + k);
        if (g == kNoGroup) continue;
        if (static_cast<int32_t>(g) != *firstGroup) *lastGroup = static_cast<int32_t>(g);
        return;
    }
}

void InterferenceGraph::MergeRangeIntoGroup(uint32_t first, uint32_t count, int32_t target,
                                            int32_t other) {
    RegisterGroup* t = Group(static_cast<uint32_t>(target));
    if (t == nullptr) return;
    const uint32_t s = t->firstRegister;
    const uint8_t l = t->length;
    uint32_t end = s + l;
    const uint32_t runEnd = first + static_cast<uint8_t>(count);
    if (runEnd > end) end = runEnd;
    if (other != -1) {
        const RegisterGroup* o = Group(static_cast<uint32_t>(other));
        if (o != nullptr && o->firstRegister + o->length > end) end = o->firstRegister + o->length;
    }
    const uint32_t start = first < s ? first : s;
    const uint8_t length = static_cast<uint8_t>(end - start);
    if (length <= l && start == s) return;
    if (length != 0) {
        for (uint32_t p = start; p < start + length;) {
            const uint32_t g = GroupOf(p);
            if (g == kNoGroup || g == static_cast<uint32_t>(target)) {
                ++p;
                continue;
            }
            if (g >= groups.count) groups.Resize(g + 1);
            uint32_t skip = 1;
            if (g < groups.count) {
                RegisterGroup* absorbed = groups.data[g];
                groups.data[g] = nullptr;
                if (absorbed != nullptr && absorbed->length != 0) skip = absorbed->length;
                ReleaseGroup(&absorbed);
            }
            p += skip;
        }
    }
    t->firstRegister = start;
    t->length = length;
    for (uint32_t p = start; p < start + length; ++p)
        SetGroupIndex(p, static_cast<uint32_t>(target));
    if (((start ^ s) & 1) != 0) {
        switch (t->alignmentState) {
        case 0:
            if (length % 2 == 0) t->alignmentState = 2;
            break;
        case 1:
            t->alignmentState = 2;
            break;
        case 2:
            t->alignmentState = 1;
            break;
        default:
            break;
        }
    }
}

CompilerStatus InterferenceGraph::AddRegisterRange(uint32_t first, uint32_t count, uint32_t tag) {
    int32_t firstGroup = -1;
    int32_t lastGroup = -1;
    FindRangeGroups(first, count, &firstGroup, &lastGroup);
    if (firstGroup != -1) {
        MergeRangeIntoGroup(first, count, firstGroup, lastGroup);
        return kStatusOk;
    }
    RegisterGroup* group = nullptr;
    const CompilerStatus status = CreateGroup(first, static_cast<uint8_t>(count), &group);
    if (!StatusSucceeded(status)) return (status & ~1u) | 4u;
    group->accessTag = tag;
    const uint32_t index = groups.count;
    groups.Resize(index + 1);
    if (groups.count != index + 1) {
        ReleaseGroup(&group);
        return (status & ~1u) | 4u;
    }
    groups.data[index] = group;
    for (uint32_t k = 0; k < static_cast<uint8_t>(count); ++k) SetGroupIndex(first + k, index);
    return status;
}

void ReleaseInterferenceGraph(InterferenceGraph** holder) {
    InterferenceGraph* graph = *holder;
    *holder = nullptr;
    if (graph != nullptr && --graph->referenceCount == 0) delete graph;
}
