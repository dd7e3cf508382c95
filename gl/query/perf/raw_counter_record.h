// The raw hardware-counter record: the time, counter differences, wide
// counters, core frequency and flags computed from the pair of counter
// reports that a hardware sample leaves in its snapshot buffer.
#pragma once

#include <cstdint>

inline constexpr uint32_t kRawCounterRecordSize = 536;
inline constexpr uint32_t kReportListRecordSize = 1052;

// Snapshot-buffer offsets of the report pair.
inline constexpr uint32_t kBeginReportOffset = 0;
inline constexpr uint32_t kBeginWideAOffset = 256;
inline constexpr uint32_t kBeginWideBOffset = 264;
inline constexpr uint32_t kEndReportOffset = 320;
inline constexpr uint32_t kEndWideAOffset = 576;
inline constexpr uint32_t kEndWideBOffset = 584;
inline constexpr uint32_t kSplitWordsOffset = 648;
inline constexpr uint32_t kFrequencySnapshotsOffset = 676;

// Record offsets.
inline constexpr uint32_t kRawTotalTime = 0;
inline constexpr uint32_t kRawCounterDeltas = 8;
inline constexpr uint32_t kRawBeginTimestamp = 360;
inline constexpr uint32_t kRawWideA = 496;
inline constexpr uint32_t kRawWideB = 504;
inline constexpr uint32_t kRawSplitOccured = 512;
inline constexpr uint32_t kRawFrequencyChanged = 516;
inline constexpr uint32_t kRawCoreFrequency = 520;
inline constexpr uint32_t kRawReportId = 528;
inline constexpr uint32_t kRawReportsCount = 532;

// Fills `record` from the report pair; an untagged report leaves it as it
// was. `hostTime` is the sample's end time in microseconds. The report
// list and the flag are accepted for the callers' sake and not read. The
// result is the interval request's channel result.
int32_t ComputeRawHardwareCounters(uint8_t* record, const uint8_t* reports, uint64_t hostTime,
                                   void* reportList, bool reportsWritten);

// Makes the report-list record of a sampling object on platform kinds 6
// and 9 while metrics are enabled; false otherwise or when the slot is
// null or taken.
bool CreateReportList(void** slot);
// Frees the slot's record (the slot keeps its value); see the definition
// for the empty-slot answer.
bool ReleaseReportList(void** slot);
