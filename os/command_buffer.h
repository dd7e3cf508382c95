// A context's command buffer: the batch the hardware-state emitter fills, its
// submission to the kernel, the throttles that bound the GPU work in flight
// and the list of fences behind GL sync objects.
//
// Commands and indirect state are written into CPU copies and uploaded with
// one call per buffer when the batch is submitted.
#pragma once

#include <intel_bufmgr.h>

#include <cstdint>

#include "os/os_device.h"
#include "os/os_fence.h"

inline constexpr uint32_t kDefaultBatchSize = 131072;
// Bytes of a batch buffer object beyond its command area: the 16-byte header,
// the end word and room for the emitter's last commands.
inline constexpr uint32_t kBatchExtraBytes = 4116;
inline constexpr uint32_t kBatchHeaderBytes = 16;
inline constexpr uint32_t kBatchStartBytes = 24;  // written by the emitter at a batch start
inline constexpr uint32_t kBatchAlignment = 4096;

inline constexpr uint32_t kBatchHeaderWord = 0x61010008;
inline constexpr uint32_t kBatchEndWord = 0x05000000;
// Bits of the second word of the batch start that give the state bytes used.
inline constexpr uint32_t kBatchStateUsedMask = 0x000FFC00;
inline constexpr uint32_t kStateRelocationOffset = 8;
inline constexpr uint32_t kStateRelocationDelta = 1;
inline constexpr uint32_t kStateRelocationReadDomains = 0x10;

// libdrm_intel aborts the process on the 8,191st relocation of one buffer
// object; submission adds one for the state buffer, so the emitter may make
// one fewer than this.
inline constexpr uint32_t kMaxBatchRelocations = 8190;

inline constexpr int32_t kDefaultThrottleFrames = 3;
inline constexpr int32_t kDefaultInFlightLimit = 8;
inline constexpr int64_t kIdleWaitStepNs = 100000000;

// Answer of GetReportContextTag.
inline constexpr uint32_t kReportContextTag = 0x12345;

// What a performance query hands to the command buffer: its configuration
// word (kind in the high 16 bits) and whether it carries a register
// configuration and has register writes to send with the next batch.
struct PerfQueryState {
    uint32_t configuration;
    uint8_t carriesRegisterConfiguration;
    uint8_t registerWritesToSend;
    void* registerConfiguration;  // filled by the metrics support
};

struct CommandBuffer {
    OsDevice* device;      // one use of it is held
    uint8_t* commandArea;  // batch CPU copy + 16
    uint32_t batchSize;    // bytes of the command area
    uint32_t remaining;    // end of the usable command area
    uint32_t position;     // committed command bytes
    uint32_t pendingLength;
    uint32_t submittedCount;
    uint8_t perfConfigurationPending;
    uint32_t lastPerfConfiguration;
    uint8_t* stateArea;  // null without a state buffer
    uint32_t stateSize;
    uint32_t stateUsed;
    FenceList fences;
    drm_intel_bo* batchBo;
    drm_intel_bo* stateBo;
    drm_intel_context* hardwareContext;  // null when none could be made
    uint8_t* batchCopy;
    uint8_t* stateCopy;
    uint32_t batchCopyCapacity;
    uint32_t stateCopyCapacity;
    uint32_t relocationCount;
    uint32_t relocationCapacity;
    drm_intel_bo* lastSubmitted;
    drm_intel_bo** throttleRing;
    drm_intel_bo* groupFirst;  // first batch of the current in-flight group
    // The batch submitted last, held until the next submission: an idle one
    // that no other slot here holds becomes the batch after it, so that its
    // relocation lists stay allocated instead of being freed and allocated
    // again with every batch.
    drm_intel_bo* previousBatch;
    uint64_t previousBatchBytes;
    uint32_t ringSlotCount;
    uint32_t inFlightLimit;
    uint32_t ringIndex;
    uint32_t inFlightCount;

    // Null when memory or the first batch cannot be had.
    static CommandBuffer* Create(OsDevice* device);
    static int Destroy(OsDevice* device, CommandBuffer* buffer);
    // Makes a new current batch of size bytes (0 means the default size).
    static bool AllocateBatch(CommandBuffer* buffer, uint32_t size);
    // The state area of a new state buffer of size bytes, or null.
    static uint8_t* AllocateStateBuffer(CommandBuffer* buffer, uint32_t size);
    // Forgets the current batch without executing it; fences are untouched.
    static void DiscardBatch(CommandBuffer* buffer);
    // Executes the current batch and makes the next one of nextSize bytes.
    // False when the kernel refused the batch (it stays current, exactly as
    // it was) or when the next batch could not be made (none is current).
    static bool Submit(CommandBuffer* buffer, uint32_t ignoredA, uint32_t ignoredB,
                       uint32_t nextSize);
    static void SignalFences(CommandBuffer* buffer);
    static void RetireAllFences(CommandBuffer* buffer);
    // Bounds the frames in flight to the ring's slot count.
    static void ThrottleFrame(CommandBuffer* buffer);
    static void Release(CommandBuffer* buffer);

    // Decides whether the query's register configuration goes out with the
    // next batch: filled after a perf-configuration change, sent when the
    // configuration differs from the last one sent.
    static void PreparePerfConfiguration(CommandBuffer* buffer, PerfQueryState* query,
                                         void* configuration);
    static uint32_t GetReportContextTag(const CommandBuffer* buffer);
    static bool IsPerfConfigurationPending(const CommandBuffer* buffer);
    static void ClearPerfConfigurationPending(CommandBuffer* buffer);
    static void NoteBatchStarted(CommandBuffer* buffer);
};

// Relocation entries the emitter may make in a batch of size bytes.
uint32_t BatchRelocationCapacity(uint32_t size);
