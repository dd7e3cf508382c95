// The timing figures of the native list scheduler: per-family latencies in
// cycles, the general-register count its trackers cover and the sizes of
// the small trackers. One record per scheduling run.
#pragma once

#include <cstdint>

#include "os/platform_types.h"

class NativeCodeEmitter;
struct DecodedInstruction;

// Tracker classes of register ranges and dependency edges.
enum SchedulingTrackerClass : uint32_t {
    kTrackGeneral = 0,
    kTrackAccumulator = 1,
    kTrackFlag = 2,
    kTrackOther = 3,
    kTrackNone = 4,
};

// Kinds of dependency edges.
enum DependencyKind : uint32_t {
    kDependOrder = 0,
    kDependReadAfterWrite = 1,
    kDependWriteAfterRead = 2,
    kDependWriteAfterWrite = 3,
};

struct SchedulingLatencyTable {
    static constexpr uint32_t kTargets = 15;

    PlatformRecord platform{};
    uint32_t issueCyclesPerPass = 2;
    uint32_t overlapOccupancy = 16;
    uint32_t sendLatency[kTargets] = {};
    uint32_t defaultLatency = 2;
    uint32_t sendResultBase = 16;
    uint32_t sendResultExtra = 4;
    // Write latency by tracker class: general, accumulator, flag, other.
    uint32_t writeLatency[4] = {16, 4, 16, 16};
    uint32_t antiLatency = 2;
    uint32_t antiLatencyAfterSend = 40;
    uint32_t generalRegisters = 0;
    uint32_t otherTrackers = 13;
    uint32_t flagTrackers = 8;

    int32_t CoreFamily() const { return platform.CoreFamily(); }
};

// Fills the table for a core family and a register budget; family 9 and any
// unknown family take the family-9 figures.
void FillSchedulingLatencyTable(SchedulingLatencyTable* table, const PlatformRecord& platform,
                                uint32_t generalRegisters);
// The same from an emitter: its platform and the register budget of its
// limits record.
void FillSchedulingLatencyTable(SchedulingLatencyTable* table, const NativeCodeEmitter& emitter);

// Latency of an edge of the given kind and tracker class whose earlier end
// is instruction.
uint32_t EdgeLatency(const SchedulingLatencyTable& table, const DecodedInstruction& instruction,
                     uint32_t kind, uint32_t trackerClass);
