// The hardware layer's view of a context's batch: where commands are written
// in the command buffer's current batch, the batch sizes, and the stamp of
// the last submitted batch.
#pragma once

#include <cstdint>

#include "os/platform_types.h"

struct CommandBuffer;
struct OsDevice;
struct OsBuffer;

inline constexpr uint32_t kDefaultBatchCommandBytes = 24576;
inline constexpr uint32_t kDefaultSurfaceStateBytes = 16384;
inline constexpr int kBatchHeapEntryCount = 5;

// A GPU buffer the batch keeps for its own state.
struct BatchHeapEntry {
    OsBuffer* buffer;
    void* mapping;
    uint32_t size;
    uint32_t used;

    // Unmaps and releases the entry's buffer and clears the entry.
    static void Release(BatchHeapEntry* entry, OsDevice* device);
};

struct BatchBuffer {
    OsDevice* device;
    CommandBuffer* commandBuffer;
    const WorkaroundTable* workarounds;
    BatchHeapEntry heap[kBatchHeapEntryCount];
    uint32_t commandBytes;       // command bytes of one batch
    uint32_t surfaceStateBytes;  // state buffer bytes of one batch
    uint32_t totalBytes;         // both, the size asked of the command buffer
    uint32_t submittedStamp;     // batches submitted so far
    uint8_t holdsCommands;       // something was recorded since the batch started
    uint8_t platformReady;
    uint8_t systemThread;
    PlatformRecord platform;

    // Clears the record and chooses the batch sizes from the settings.
    static void Init(BatchBuffer* batch);
    // Attaches the batch to its device and command buffer and starts the
    // first batch; false when that batch cannot be made.
    static bool Bind(BatchBuffer* batch, OsDevice* device, CommandBuffer* commandBuffer,
                     const WorkaroundTable* workarounds);
    // Keeps the platform data the emitter needs; false without a platform.
    static bool SetPlatform(BatchBuffer* batch, const PlatformRecord* platform,
                            const FeatureTable* features);
    static void EnableSystemThread(BatchBuffer* batch);
    // Releases the heap entries, last first, and detaches the batch.
    static void Release(BatchBuffer* batch);

    // Starts the command buffer's current batch: its state buffer and the
    // batch start words. False when there is no current batch.
    static bool StartBatch(BatchBuffer* batch);
    // Appends `count` words to the current batch and marks it as holding
    // commands; false (nothing written) when they do not fit.
    static bool Emit(BatchBuffer* batch, const uint32_t* words, uint32_t count);
    // Bytes still free for commands in the current batch (0 without one).
    static uint32_t FreeBytes(const BatchBuffer* batch);
    // Offset of the next command and end of the command area.
    static uint32_t UsedOffset(const BatchBuffer* batch);
    static uint32_t EndOffset(const BatchBuffer* batch);
};
