// The read-back of a performance query: the completion test with its flush
// and wait flags, the raw result area built from the snapshot buffer, and
// the data block of each counter set computed from it.
#pragma once

#include <cstdint>

struct GLContext;
struct PerfQueryObject;

inline constexpr uint32_t kPerfQueryFlush = 0x83FA;
inline constexpr uint32_t kPerfQueryWait = 0x83FB;

// Writes the sample's data block and *bytesWritten (0 while the sample is
// not complete). The wait of kPerfQueryWait has no time-out.
void ReadPerfQueryData(PerfQueryObject* object, GLContext* context, uint32_t flags,
                       int32_t dataSize, void* data, uint32_t* bytesWritten);

// What the read-back computes from a raw result area, given the context's
// rendering-core count and device class code; the set's block is
// `blockSize` bytes and cleared first. Returns the bytes written.
uint32_t ComputePerfQueryBlock(uint32_t queryId, const uint8_t* raw, uint32_t cores,
                               uint32_t deviceClass, uint8_t* block, uint32_t blockSize);
