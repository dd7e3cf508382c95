// Performance-query sampling: the begin and end workers, the per-kind
// samplers that make the GPU write register and report snapshots into a
// sampling object's snapshot buffer, and the clock-gating programming of
// hardware samples.
#pragma once

#include <cstdint>

struct GLContext;
struct OsBuffer;
struct PerfQueryManager;
struct PerfQueryObject;

// Snapshot-buffer layout.
inline constexpr uint32_t kPipelineBeginOffset = 0;
inline constexpr uint32_t kPipelineEndOffset = 88;
inline constexpr uint32_t kPipelineMarkerOffset = 176;
inline constexpr uint32_t kPipelineRegisterCount = 8;
inline constexpr uint32_t kPipelineFirstRegister = 0x2310;  // + 8 i
inline constexpr uint32_t kHardwareMarkerOffset = 640;
inline constexpr uint32_t kHardwareSplitBegin = 648;
inline constexpr uint32_t kHardwareSplitEnd = 652;
inline constexpr uint32_t kHardwareSaveSlot = 664;
inline constexpr uint32_t kHardwareScratchSlot = 668;
inline constexpr uint32_t kHardwareFrequencyBegin = 676;
inline constexpr uint32_t kHardwareFrequencyEnd = 680;
inline constexpr uint32_t kSpecialMarkerOffset = 0;

// Registers of the hardware samples.
inline constexpr uint32_t kSplitRegister = 0x2094;
inline constexpr uint32_t kReportControlRegister = 0x2360;
inline constexpr uint32_t kReportControlValue = 0x17;
inline constexpr uint32_t kReportScratchRegister = 0x2420;
inline constexpr uint32_t kWideCounterARegister = 0x91B8;
inline constexpr uint32_t kWideCounterBRegister = 0x91C0;
inline constexpr uint32_t kFrequencyRegister = 0xA01C;
inline constexpr uint32_t kNullRenderingRegister = 0x20C0;
inline constexpr uint32_t kNullRenderingOn = 0x001C001C;
inline constexpr uint32_t kNullRenderingOff = 0x001C0000;

inline constexpr uint32_t kCmdStoreImmediate = 0x10000003;
inline constexpr uint32_t kCmdPerformanceReport = 0x14000001;
inline constexpr uint64_t kClockGatingSavedMarker = 0x12345678ABCDEF01ull;
inline constexpr int kClockGatingRestoreRounds = 100000;

// Workers of glBeginPerfQueryQUELT and glEndPerfQueryQUELT, run under the
// namespace lock.
void BeginPerfQueryWorker(PerfQueryManager* manager, GLContext* context, uint32_t handle);
void EndPerfQueryWorker(PerfQueryManager* manager, GLContext* context, uint32_t handle);

bool BeginSample(PerfQueryObject* object, GLContext* context);
bool EndSample(PerfQueryObject* object, GLContext* context);

// Puts back the clock-gating registers that a hardware sample programmed:
// from the saved copy once the GPU has written it, else the entries'
// restore values. Only while the process-wide programmed flag is set.
void RestoreClockGatingRegisters(GLContext* context);

// The buffer's last use by a batch (the later of its two stamps).
uint64_t LastBatchUse(const OsBuffer* buffer);
