// The batch a context is writing: its command area inside the command
// buffer's memory, the surface-state area of the batch, the indirect-state
// heaps that live across batches, the stamp buffer and the internal vertex
// buffer. It sizes the areas from the settings, writes the batch header,
// closes a batch, hands it to the command buffer and starts the next one.
#pragma once

#include <cstdint>

#include "os/hardware_feature_record.h"
#include "os/platform_types.h"

struct CommandBuffer;
struct OsDevice;
struct OsBuffer;
class GpuResource;

inline constexpr uint32_t kDefaultBatchCommandBytes = 24576;
inline constexpr uint32_t kDefaultSurfaceStateBytes = 16384;
inline constexpr uint32_t kMinimumBatchAreaBytes = 8192;
inline constexpr uint32_t kDefaultBatchUseLimit = 10240;
inline constexpr uint32_t kBatchHeaderTemplateWord0 = 0x00140D24;
inline constexpr uint32_t kBatchHeaderTemplateWord5 = 0x00002000;
inline constexpr uint32_t kBatchHeaderSize = 24;
inline constexpr uint32_t kStampBufferBytes = 4096;
inline constexpr uint32_t kSurfaceStateOffsetTag = 0x80000000;
inline constexpr uint32_t kHeapStartOffset = 32;
inline constexpr uint32_t kDefaultInternalVertexBufferBytes = 262144;
inline constexpr uint32_t kMinimumInternalVertexBufferBytes = 65536;
inline constexpr int kBatchHeapCount = 5;

// Heap indices.
inline constexpr int kHeapDynamicState = 0;
inline constexpr int kHeapBindingTables = 1;
inline constexpr int kHeapGatherTables = 2;
inline constexpr int kHeapConstants = 3;
inline constexpr int kHeapSurfaceState = 4;

// Map flags of the batch's own buffers.
inline constexpr uint32_t kBatchMapPersistent = 0x106;
inline constexpr uint32_t kBatchMapRenew = 0x8;

struct BatchBuffer;

struct SystemThreadRoutine;
class ILOptimizer;

// The system routine of "ZIV_enableSystemThread": the routine the back end
// built (code and buffer sizes), its code buffer and its debug-area and
// save-area buffers (each may be absent).
struct SystemRoutineRecord {
    SystemThreadRoutine* descriptor;
    GpuResource* code;
    GpuResource* debug;
    GpuResource* save;
};

struct BatchHeap {
    BatchBuffer* owner;
    OsBuffer* buffer;  // null when not allocated
    uint8_t* mapping;
    uint32_t size;
    uint32_t useLimit;
    uint32_t usageCode;
    uint32_t capacity;
    uint32_t offset;
    uint8_t needsRenewal;

    static bool Allocate(BatchHeap* heap);
    // Remaps onto fresh storage when the offset passed the use limit or the
    // heap was flagged; true on success or when there is nothing to do.
    static bool Renew(BatchHeap* heap);
    static void Release(BatchHeap* heap);
    // Aligns the offset, hands out `bytes` and returns the offset of the
    // block; false (offset unchanged) when the block passes the capacity.
    static bool Allocate(BatchHeap* heap, uint32_t bytes, uint32_t alignment, uint32_t* offset);
};

struct BatchBuffer {
    CommandBuffer* commandBuffer;
    OsDevice* device;
    HardwareFeatureRecord features;  // the device's flags, read by the emitters
    const WorkaroundTable* workarounds;
    uint8_t headerFlagA;
    uint32_t headerWord;
    OsBuffer* stampBuffer;
    uint8_t* stampMapping;
    BatchHeap heap[kBatchHeapCount];
    OsBuffer* internalVertexBuffer;
    uint8_t* internalVertexMapping;
    uint32_t internalVertexSize;
    uint32_t internalVertexUsed;
    uint32_t internalVertexUseLimit;
    GpuResource* clearKernelBuffers[3];
    uint64_t batchCount;      // batches closed by Submit
    uint64_t commandStamp;    // fence stamp of the last stamped command
    uint64_t submittedStamp;  // command stamp at the last submission
    uint8_t submitFlag;
    uint64_t submitValue;
    ILOptimizer* optimizer;  // the context's IL optimiser, owned
    uint8_t register0xB034Toggle;
    uint8_t* batchStart;  // first byte of the current batch
    uint32_t cachedMemorySize;
    uint32_t commandAreaSize;
    uint32_t useLimit;
    uint8_t batchValid;
    uint8_t nearlyFull;  // fewer than 4,096 bytes of command area were left
    uint32_t configuredTotal;
    uint32_t configuredCommand;
    uint32_t configuredSurfaceState;
    uint8_t holdsCommands;
    uint32_t surfaceStateTag;
    uint8_t headerFlagB;
    uint8_t constantSwitch[8];  // switches 1-7 (index 0 unused)
    SystemRoutineRecord* systemRoutine;  // owned; null without one
    uint32_t everyFourthCounter;
    // Resources record the batch that writes them (GpuResource::writeBatch);
    // binders end the batch before they bind one written by it.
    uint8_t tracksWrittenResources;
    // A batch is open: writers may append. Cleared when the next batch could
    // not be started; the next flush retries the start.
    uint8_t open;
    // An allocation of the current emission did not fit (command area,
    // heap, surface-state area or relocation entries).
    uint8_t overflow;
    // The closing sequence is being written: it may use the room the command
    // buffer keeps beyond the command area.
    uint8_t closing;
    uint8_t platformReady;
    PlatformRecord platform;

    // Clears the record and chooses sizes and limits from the settings.
    static void Init(BatchBuffer* batch);
    // Attaches the batch to its device and command buffer, prepares command
    // memory of the configured size, starts the first batch and allocates
    // the stamp buffer, heap 0 and the internal vertex buffer.
    static bool Create(BatchBuffer* batch, OsDevice* device, CommandBuffer* commandBuffer,
                       const HardwareFeatureRecord& features, const WorkaroundTable* workarounds);
    static bool SetPlatform(BatchBuffer* batch, const PlatformRecord* platform,
                            const FeatureTable* features);
    // The context's IL optimiser for the device described by its platform
    // record and capability bytes; true when it exists.
    static bool CreateOptimizer(BatchBuffer* batch, const PlatformRecord& platform,
                                const uint8_t* capabilities);
    // The system routine's record and buffers; true on success.
    static bool CreateSystemRoutine(BatchBuffer* batch);
    static SystemRoutineRecord* GetSystemRoutine(const BatchBuffer* batch) {
        return batch->systemRoutine;
    }
    static bool AllocateBuffers(BatchBuffer* batch);
    static bool AllocateInternalVertexBuffer(BatchBuffer* batch);
    static bool RenewInternalVertexBuffer(BatchBuffer* batch);
    static bool RenewDynamicStateHeap(BatchBuffer* batch);
    static void ResetSurfaceStateArea(BatchBuffer* batch);
    // Releases everything the batch owns; safe on a partly created batch.
    static void Teardown(BatchBuffer* batch);
    static void Release(BatchBuffer* batch) { Teardown(batch); }

    // Starts a batch in the command buffer's current memory: the surface-
    // state area, the header. False (no open batch) when that fails.
    static bool StartBatch(BatchBuffer* batch);
    // Closes, submits and restarts. 1 on success (also when the batch was
    // discarded), 0 when the kernel refused it, the closing did not fit or
    // the next batch could not be set up.
    static int Submit(BatchBuffer* batch);

    // Reserves `bytes` at the write offset and marks the batch as holding
    // commands; null (and the overflow flag) when there is no open batch or
    // the bytes pass the end of the command memory.
    static uint8_t* Reserve(BatchBuffer* batch, uint32_t bytes);
    // Appends the words; false (nothing written) when they do not fit.
    static bool Emit(BatchBuffer* batch, const uint32_t* words, uint32_t count);
    static uint32_t WriteOffset(const BatchBuffer* batch);
    static void SetWriteOffset(BatchBuffer* batch, uint32_t offset);
    // Bytes still free before the command area size (0 without a batch).
    static uint32_t FreeBytes(const BatchBuffer* batch);
    static uint32_t UsedOffset(const BatchBuffer* batch) { return WriteOffset(batch); }
    static uint32_t EndOffset(const BatchBuffer* batch);
    // Free relocation entries of the command buffer.
    static uint32_t FreeRelocations(const BatchBuffer* batch);
    // Places `bytes` in the surface-state area at `alignment`; the returned
    // offset carries the surface-state tag. False when the area is full.
    static bool AllocateSurfaceState(BatchBuffer* batch, uint32_t bytes, uint32_t alignment,
                                     uint32_t* taggedOffset);
    // CPU address of a tagged surface-state offset or a command offset.
    static uint8_t* Address(BatchBuffer* batch, uint32_t offset);
};

// Command and surface-state sizes of the settings (command, surface state);
// each at least 8,192 bytes, computed in 64 bits and clamped.
void ChooseBatchSizes(int64_t commandSetting, int64_t surfaceSetting, uint32_t* commandBytes,
                      uint32_t* surfaceBytes);
// max(32, min(size x percent / 100, size - margin)) without wrapping: a size
// at or below the margin keeps the percent term.
uint32_t HeapUseLimit(uint32_t size, uint32_t percent, uint32_t margin);
// A new linear GPU buffer of `size` bytes with the cache policy of `usage`.
OsBuffer* CreateLinearBuffer(OsDevice* device, uint32_t size, uint32_t usage);
// A GPU buffer resource of `size` bytes, filled from `data` when given.
bool CreateInitializedGpuBuffer(GpuResource** out, BatchBuffer* batch, uint32_t size,
                                const void* data);
