// The table of performance-query counter sets of a context: the sets an
// application can enumerate and find by name, filled for the device's
// product family when the context's hardware side is set up.
#pragma once

#include <cstdint>

inline constexpr int kCounterSetSlots = 16;

// What the device's hardware information tells the sampling and the
// read-back; the devices of this system set none of the flags.
struct PerfSamplingDevice {
    uint8_t reportsSkipped;       // no hardware reports are written
    uint8_t quarterLastRegister;  // the 0x2348 difference is divided by 4
    uint8_t noWideCounters;       // 0x91B8 and 0x91C0 are not stored
    uint8_t sixteenthWideB;       // R(504) of 516 and 517 is divided by 16
    uint8_t flushBeforeSampling;  // a hardware begin ends the batch first
    uint32_t runningCounter;      // read at the begin and end of hardware samples
};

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
    PerfSamplingDevice sampling;
};

// The name of a counter set, or null for an id without one.
const char* CounterSetName(int32_t id);

// Resets the table and fills the counter sets of the product family (none
// for a family without performance counters).
void FillPerformanceQueryRegistry(PerformanceQueryRegistry* registry, int32_t productFamily);

// The data size in bytes and the counter count of a set; false for an id
// that names none.
bool GetCounterSetSize(int32_t id, uint32_t* dataSize, uint32_t* counters);
// Live sampling objects a set's group may have: 8191 for the pipeline sets,
// 28672 for the others.
uint32_t CounterSetInstanceLimit(int32_t id);

struct OsDevice;
// Once per context, at the first entry point that reads the table: where
// the device reports the full hardware sets unavailable, 516, 519, 520 and
// 521 become their replacements 522 to 525 (names unchanged).
void ValidateCounterSets(PerformanceQueryRegistry* registry, OsDevice* device);
