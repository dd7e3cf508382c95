#include "compiler/backend/scheduling_latency_table.h"

#include <algorithm>

#include "compiler/backend/decoded_instruction.h"
#include "compiler/ir/compiler_platform_record.h"
#include "compiler/native/native_code_emitter.h"

namespace {

constexpr uint32_t kFamily9SendLatency[SchedulingLatencyTable::kTargets] = {
    2, 75, 300, 200, 400, 2, 50, 50, 200, 60, 400, 50, 200, 200, 200};
constexpr uint32_t kLaterSendLatency[SchedulingLatencyTable::kTargets] = {
    2, 75, 300, 200, 200, 2, 50, 50, 200, 200, 200, 50, 200, 200, 200};

}  // namespace

void FillSchedulingLatencyTable(SchedulingLatencyTable* table, const PlatformRecord& platform,
                                uint32_t generalRegisters) {
    table->platform = platform;
    table->generalRegisters = generalRegisters;
    const int32_t family = platform.CoreFamily();
    const bool later = family == 10 || family == 11 || family == 12 ||
                       family == static_cast<int32_t>(kNextCoreFamily);
    std::fill(std::begin(table->sendLatency), std::end(table->sendLatency), 200u);
    std::copy(std::begin(later ? kLaterSendLatency : kFamily9SendLatency),
              std::end(later ? kLaterSendLatency : kFamily9SendLatency), table->sendLatency);
    table->issueCyclesPerPass = 2;
    table->overlapOccupancy = later ? 15 : 16;
    table->defaultLatency = 2;
    table->sendResultBase = later ? 15 : 16;
    table->sendResultExtra = 4;
    table->writeLatency[kTrackGeneral] = 16;
    table->writeLatency[kTrackAccumulator] = 4;
    table->writeLatency[kTrackFlag] = 16;
    table->writeLatency[kTrackOther] = 16;
    table->antiLatency = 2;
    table->antiLatencyAfterSend = 40;
    table->otherTrackers = later ? 14 : 13;
    table->flagTrackers = 8;
}

void FillSchedulingLatencyTable(SchedulingLatencyTable* table, const NativeCodeEmitter& emitter) {
    PlatformRecord platform;
    emitter.GetPlatformRecord(&platform);
    // Word 2 of the limits record is the register budget.
    FillSchedulingLatencyTable(table, platform, static_cast<uint32_t>(emitter.payload.words[2]));
}

uint32_t EdgeLatency(const SchedulingLatencyTable& table, const DecodedInstruction& instruction,
                     uint32_t kind, uint32_t trackerClass) {
    switch (kind) {
        case kDependOrder:
            return 0;
        case kDependReadAfterWrite:
        case kDependWriteAfterWrite:
            if (instruction.send)
                return std::max(table.sendResultBase + table.sendResultExtra,
                                instruction.sendLatency);
            return trackerClass < 4 ? table.writeLatency[trackerClass] : table.defaultLatency;
        case kDependWriteAfterRead:
            return instruction.send ? table.antiLatencyAfterSend : table.antiLatency;
        default:
            return table.defaultLatency;
    }
}
