#include "gl/query/perf_counter_sets.h"

#include <initializer_list>

#include "os/os_device.h"

namespace {

struct NamedCounterSet {
    uint32_t id;
    const char* name;
    uint32_t dataSize;
    uint32_t counters;
};

constexpr NamedCounterSet kCounterSetNames[] = {
#define PERF_COUNTER_SET(id, name, dataSize, counters) {id, name, dataSize, counters},
#include "gl/query/perf_counter_set_names.inc"
#undef PERF_COUNTER_SET
};

struct CounterSetList {
    int32_t productFamily;
    std::initializer_list<uint32_t> ids;
};

const CounterSetList kCounterSetLists[] = {
#define PERF_COUNTER_SET_LIST(family, ...) {family, {__VA_ARGS__}},
#include "gl/query/perf_counter_set_lists.inc"
#undef PERF_COUNTER_SET_LIST
};

const NamedCounterSet* FindCounterSet(int32_t id) {
    for (const auto& entry : kCounterSetNames) {
        if (entry.id == static_cast<uint32_t>(id)) return &entry;
    }
    return nullptr;
}

}  // namespace

const char* CounterSetName(int32_t id) {
    const NamedCounterSet* set = FindCounterSet(id);
    return set != nullptr ? set->name : nullptr;
}

bool GetCounterSetSize(int32_t id, uint32_t* dataSize, uint32_t* counters) {
    const NamedCounterSet* set = FindCounterSet(id);
    if (set == nullptr) return false;
    *dataSize = set->dataSize;
    *counters = set->counters;
    return true;
}

uint32_t CounterSetInstanceLimit(int32_t id) {
    return id == 0x102 || static_cast<uint32_t>(id) == 0x80000106 ? 8191 : 28672;
}

void ValidateCounterSets(PerformanceQueryRegistry* registry, OsDevice* device) {
    if (registry->validated != 0) return;
    registry->validated = 1;
    // The replacements of 516, 519, 520 and 521, when the device says the
    // counters of the full sets are unavailable.
    static constexpr int32_t kReplaced[][2] = {
        {0x204, 0x20A}, {0x207, 0x20B}, {0x208, 0x20C}, {0x209, 0x20D}};
    bool replaceable = false;
    for (int32_t id : registry->ids) {
        for (const auto& pair : kReplaced) replaceable |= id == pair[0];
    }
    // Only a successful answer that leaves the flag clear replaces them.
    bool flag = true;
    if (!replaceable || device == nullptr ||
        OsDevice::QueryCounterAvailability(device, &flag) == 0 || flag) {
        return;
    }
    for (int32_t& id : registry->ids) {
        for (const auto& pair : kReplaced) {
            if (id == pair[0]) id = pair[1];
        }
    }
}

void FillPerformanceQueryRegistry(PerformanceQueryRegistry* registry, int32_t productFamily) {
    *registry = PerformanceQueryRegistry{};
    for (const char*& name : registry->names) name = "";
    for (const CounterSetList& list : kCounterSetLists) {
        if (list.productFamily != productFamily) continue;
        int slot = 0;
        for (const uint32_t id : list.ids) {
            if (slot == kCounterSetSlots) break;
            registry->ids[slot] = static_cast<int32_t>(id);
            registry->names[slot] = CounterSetName(static_cast<int32_t>(id));
            ++slot;
        }
    }
}
