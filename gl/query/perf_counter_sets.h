// The table of performance-query counter sets of a context: the sets an
// application can enumerate and find by name, filled for the device's
// product family when the context's hardware side is set up.
#pragma once

#include <cstdint>

inline constexpr int kCounterSetSlots = 16;

struct PerformanceQueryRegistry {
    // Set ids (0 = empty) and their names ("" for empty entries), filled
    // from index 0 upward in enumeration order.
    int32_t ids[kCounterSetSlots];
    const char* names[kCounterSetSlots];
    // 0 until the first performance-query entry point has checked the sets.
    uint8_t validated;
    uint32_t capabilityWord;
    // Device metric parameters, set by the first sampling object.
    uint32_t threadsPerCore;
    uint32_t coreCount;
    uint32_t deviceClass;
};

// The name of a counter set, or null for an id without one.
const char* CounterSetName(int32_t id);

// Resets the table and fills the counter sets of the product family (none
// for a family without performance counters).
void FillPerformanceQueryRegistry(PerformanceQueryRegistry* registry, int32_t productFamily);
