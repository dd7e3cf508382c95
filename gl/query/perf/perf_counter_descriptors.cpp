#include "gl/query/perf/perf_counter_descriptors.h"

#include <array>
#include <cstddef>

namespace {

enum class Counter : uint8_t {
#define PERF_COUNTER(id, name, counterType, dataType, size, rawMaximum, description) id,
#define PERF_COUNTER_TABLE(...)
#include "gl/query/perf/perf_counter_descriptors.inc"
#undef PERF_COUNTER
#undef PERF_COUNTER_TABLE
};

constexpr PerfCounterDescriptor kCatalogue[] = {
#define PERF_COUNTER(id, name, counterType, dataType, size, rawMaximum, description) \
    {true, name, description, 0, size, counterType, dataType, rawMaximum},
#define PERF_COUNTER_TABLE(...)
#include "gl/query/perf/perf_counter_descriptors.inc"
#undef PERF_COUNTER
#undef PERF_COUNTER_TABLE
};

// Lays out a table: each counter at the first multiple of its own size at or
// after the end of the previous one.
template <size_t N>
constexpr std::array<PerfCounterDescriptor, N> LayOut(const Counter (&counters)[N]) {
    std::array<PerfCounterDescriptor, N> table{};
    uint32_t offset = 0;
    for (size_t i = 0; i < N; ++i) {
        table[i] = kCatalogue[static_cast<size_t>(counters[i])];
        const uint32_t size = table[i].dataSize;
        offset = (offset + size - 1) / size * size;
        table[i].dataOffset = offset;
        offset += size;
    }
    return table;
}

#define PERF_COUNTER(...)
#define PERF_COUNTER_TABLE(queryId, ...)               \
    namespace table##queryId {                         \
        using enum Counter;                            \
        constexpr Counter kCounters[] = {__VA_ARGS__}; \
        constexpr auto kTable = LayOut(kCounters);     \
    }
#include "gl/query/perf/perf_counter_descriptors.inc"
#undef PERF_COUNTER
#undef PERF_COUNTER_TABLE

struct CounterTable {
    uint32_t queryId;
    const PerfCounterDescriptor* descriptors;
    uint32_t count;
};

constexpr CounterTable kTables[] = {
#define PERF_COUNTER(...)
#define PERF_COUNTER_TABLE(queryId, ...) \
    {queryId, table##queryId::kTable.data(), static_cast<uint32_t>(table##queryId::kTable.size())},
#include "gl/query/perf/perf_counter_descriptors.inc"
#undef PERF_COUNTER
#undef PERF_COUNTER_TABLE
};

const CounterTable* FindTable(uint32_t queryId) {
    // 519 shares the table of 516.
    if (queryId == 519) queryId = 516;
    for (const CounterTable& table : kTables) {
        if (table.queryId == queryId) return &table;
    }
    return nullptr;
}

constexpr PerfCounterDescriptor kAbsent{};

}  // namespace

const PerfCounterDescriptor& GetPerfCounterDescriptor(uint32_t queryId, int32_t index) {
    const CounterTable* table = FindTable(queryId);
    if (table == nullptr || index < 1 || static_cast<uint32_t>(index) > table->count) {
        return kAbsent;
    }
    return table->descriptors[index - 1];
}

bool GetPerfCounterTableSize(uint32_t queryId, uint32_t* counters, uint32_t* dataSize) {
    const CounterTable* table = FindTable(queryId);
    *counters = 0;
    *dataSize = 0;
    if (table == nullptr) return false;
    const PerfCounterDescriptor& last = table->descriptors[table->count - 1];
    *counters = table->count;
    *dataSize = last.dataOffset + last.dataSize;
    return true;
}
