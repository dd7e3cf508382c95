// The constant descriptions of the performance counters of every counter
// set that has named counters. The order of a set's table is the layout of
// its result record.
#pragma once

#include <cstdint>

inline constexpr uint32_t kCounterTypeEvent = 0x9407;
inline constexpr uint32_t kCounterTypeDurationNorm = 0x9408;
inline constexpr uint32_t kCounterTypeDurationRaw = 0x9409;
inline constexpr uint32_t kCounterTypeThroughput = 0x940A;
inline constexpr uint32_t kCounterTypeRaw = 0x940B;
inline constexpr uint32_t kCounterDataUint32 = 0x9402;
inline constexpr uint32_t kCounterDataUint64 = 0x9403;
inline constexpr uint32_t kCounterDataFloat = 0x9404;

struct PerfCounterDescriptor {
    bool present;
    const char* name;
    const char* description;
    uint32_t dataOffset;
    uint32_t dataSize;
    uint32_t counterType;
    uint32_t dataType;
    uint64_t rawMaximum;
};

// The descriptor of counter `index` (1-based) of the set `queryId`; the
// absent descriptor (all zero) for an index out of range or a set without
// a table.
const PerfCounterDescriptor& GetPerfCounterDescriptor(uint32_t queryId, int32_t index);

// The counter count and the result-record size of a set's table; false
// (both 0) for a set without one.
bool GetPerfCounterTableSize(uint32_t queryId, uint32_t* counters, uint32_t* dataSize);
