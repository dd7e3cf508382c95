#include "gl/query/perf/raw_counter_record.h"

#include <cstdlib>
#include <cstring>

#include "gl/query/perf/metrics_device.h"
#include "gl/query/perf/metrics_state.h"

namespace {

uint32_t Word(const uint8_t* bytes, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes + offset, 4);
    return value;
}

void Put32(uint8_t* bytes, uint32_t offset, uint32_t value) {
    std::memcpy(bytes + offset, &value, 4);
}

void Put64(uint8_t* bytes, uint32_t offset, uint64_t value) {
    std::memcpy(bytes + offset, &value, 8);
}

// A 44-bit little-endian counter value.
uint64_t Wide(const uint8_t* bytes, uint32_t offset) {
    uint64_t value = 0;
    for (int i = 0; i < 5; ++i) value |= uint64_t{bytes[offset + i]} << (8 * i);
    return value | uint64_t{bytes[offset + 5] & 0x0Fu} << 40;
}

// Timestamp ticks to nanoseconds, multiplication first.
uint64_t TicksToNanoseconds(uint64_t ticks) {
    return ticks * 1000000000ull / 12500000ull;
}

bool KeepsReportList(int32_t kind) {
    return kind == 6 || kind == 9;
}

}  // namespace

int32_t ComputeRawHardwareCounters(uint8_t* record, const uint8_t* reports, uint64_t hostTime,
                                   void* /*reportList*/, bool /*reportsWritten*/) {
    const uint32_t beginTag = Word(reports, kBeginReportOffset) >> 12;
    const uint32_t endTag = Word(reports, kEndReportOffset) >> 12;
    if (beginTag == 0 || endTag == 0) return 0;

    std::memset(record, 0, kRawCounterRecordSize);
    Put32(record, kRawReportId, 1);
    Put32(record, kRawReportsCount, 1);

    const uint32_t beginStamp = Word(reports, kBeginReportOffset + 4);
    const uint32_t endStamp = Word(reports, kEndReportOffset + 4);
    const uint64_t hostFrequency = GetHostClockFrequency();
    const uint64_t tb = ExtendTimestamp(hostTime, hostFrequency, beginStamp);
    uint64_t te = ExtendTimestamp(hostTime, hostFrequency, endStamp);
    if (te < tb) te += 1ull << 32;

    const int32_t result = SendMetricsInterval(tb, te);
    if (result == kChannelDone) {
        const int32_t kind = GetPlatformKind();
        if (kind >= 4 && kind <= 7) {
            const uint64_t fb = DecodeCoreFrequency(kind, Word(reports, kFrequencySnapshotsOffset));
            const uint64_t fe =
                DecodeCoreFrequency(kind, Word(reports, kFrequencySnapshotsOffset + 4));
            Put64(record, kRawCoreFrequency, fe);
            Put32(record, kRawFrequencyChanged, fb != fe);
        }
        Put64(record, kRawTotalTime, TicksToNanoseconds(te - tb));
        for (uint32_t w = 3; w <= 63; ++w) {
            Put64(record, kRawCounterDeltas + 8 * (w - 3),
                  WrappingDelta32(Word(reports, kEndReportOffset + 4 * w),
                                  Word(reports, kBeginReportOffset + 4 * w)));
        }
        Put64(record, kRawWideA, Wide(reports, kEndWideAOffset) - Wide(reports, kBeginWideAOffset));
        Put64(record, kRawWideB, Wide(reports, kEndWideBOffset) - Wide(reports, kBeginWideBOffset));
    }
    Put64(record, kRawBeginTimestamp, TicksToNanoseconds(beginStamp));
    Put32(record, kRawSplitOccured,
          Word(reports, kSplitWordsOffset) != Word(reports, kSplitWordsOffset + 4));
    return result;
}

bool CreateReportList(void** slot) {
    if (slot == nullptr || *slot != nullptr || !IsMetricsEnabled() ||
        !KeepsReportList(GetPlatformKind())) {
        return false;
    }
    void* list = std::calloc(1, kReportListRecordSize);
    if (list == nullptr) return false;
    Put32(static_cast<uint8_t*>(list), 16, QueryReportBufferSize());
    *slot = list;
    return true;
}

// An empty slot is an error only where the platform keeps report lists.
bool ReleaseReportList(void** slot) {
    if (slot == nullptr) return true;
    if (*slot != nullptr) {
        std::free(*slot);
        return true;
    }
    return !KeepsReportList(GetPlatformKind());
}
