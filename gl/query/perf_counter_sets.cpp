#include "gl/query/perf_counter_sets.h"

#include <initializer_list>

namespace {

struct NamedCounterSet {
    uint32_t id;
    const char* name;
};

constexpr NamedCounterSet kCounterSetNames[] = {
#define PERF_COUNTER_SET(id, name) {id, name},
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

}  // namespace

const char* CounterSetName(int32_t id) {
    for (const auto& entry : kCounterSetNames) {
        if (entry.id == static_cast<uint32_t>(id)) return entry.name;
    }
    return nullptr;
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
