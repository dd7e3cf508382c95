// Buffer stores: the data of everything the GPU reads as a buffer, kept in
// CPU memory or in the GPU storage of an upload buffer, with the operations
// that allocate, fill, read, map and release it.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "gl/core/context_state_word.h"
#include "gl/meta/surfaces/upload_buffer.h"

struct BufferObject;
struct GLContext;

// One cached scan of a store's indices for restart positions.
struct RestartPositionEntry {
    uint8_t inUse;
    std::vector<uint32_t> positions;
    uint32_t indexType;
    uint32_t restartIndex;
    uint32_t byteOffset;
    uint32_t indexCount;
};

// A dirty range record of a store's range lists.
struct DirtyRangeRecord {
    std::vector<uint64_t> ranges;  // begin/end pairs
    uint8_t flag;
};

// What a store exports for API sharing.
struct SharedStoreHandle {
    uint32_t globalName;
    uint64_t bufferSize;
    void* cpuPointer;
    uint32_t storeSize;
    uint32_t offset;
    uint8_t beyondMappableLimit;
};

// True when the context has no CPU-mappable limit or both GPU addresses of
// the buffer lie below it.
bool WithinMappableLimit(const GLContext* context, const OsBuffer* buffer);

// Bytes added to every storage request of AllocateAndUpload.
inline constexpr uint32_t kStoreStorageSlack = 32;
// Smallest storage of a streaming store.
inline constexpr uint32_t kStreamingStorageMinimum = 0x8000;
// Smallest storage of the index upload store for client indices.
inline constexpr uint32_t kIndexStorageMinimum = 0x60000;

struct BufferStore {
    void* cpuPointer;     // CPU-side bytes
    void* mappedPointer;  // current CPU address of the data
    uint8_t gpuResident;
    uint32_t size;
    uint8_t copiedState;  // cleared when the bytes are copied into GPU storage
    uint8_t modified;     // set by a sub-data upload, cleared by that copy
    uint32_t offset;      // of the data within the upload buffer's storage
    uint32_t stamp;
    std::vector<DirtyRangeRecord*> rangeLists;
    UploadBuffer* uploadBuffer;
    // Restart positions (in indices from the start of the data) found when
    // the hardware layer last read the store, or null.
    const uint32_t* restartPositions;
    uint32_t restartPositionCount;
    // Restart-position cache: entries are reused once the cache is emptied.
    std::deque<RestartPositionEntry> restartCache;

    // Store operations of the buffer entry points.
    static bool AllocateAndUpload(GLContext* context, uint32_t usage, BufferStore* store,
                                  uint32_t length, const void* data, bool streaming, bool mapFlag);
    static bool UploadSubData(GLContext* context, BufferStore* store, uint32_t offset,
                              uint32_t length, const void* data, bool noBlit);
    static void ReadSubData(GLContext* context, BufferStore* store, uint32_t offset,
                            uint32_t length, void* destination);
    static void* MapForAccess(GLContext* context, BufferStore* store, uint32_t targetIndex,
                              uint32_t access);
    static void* MapRange(GLContext* context, BufferStore* store, uint32_t targetIndex,
                          uint32_t accessBits);
    static void Release(GLContext* context, BufferStore* store);
    static bool ExportSharedHandle(GLContext* context, BufferStore* store, SharedStoreHandle* out);

    // Mapping of the upload buffer.
    static void* Map(BufferStore* store, GLContext* context, uint32_t mode);
    static void Unmap(BufferStore* store, GLContext* context);
    static bool IsMapped(const BufferStore* store);
    static bool MoveToGpu(BufferStore* store, GLContext* context);
    // Brings the owner's CPU shadow up to date with GPU storage; records
    // GL_OUT_OF_MEMORY on failure.
    static void SyncCpuShadow(BufferStore* store, GLContext* context, BufferObject* object);

    // Empties every restart-position entry (capacity kept) for reuse.
    static void ClearRestartPositions(BufferStore* store);
    // The positions of the restart index among `count` indices from index
    // `first` of the draw's index data (cached per key), or null when the
    // cache cannot serve the draw.
    static const std::vector<uint32_t>* FindRestartPositions(BufferStore* store,
                                                             GLContext* context, uint32_t first,
                                                             uint32_t count);
    // The OS buffer behind a GPU-resident store, or null.
    static OsBuffer* GetOsBuffer(const BufferStore* store);
    static void ClearRangeLists(BufferStore* store);
    // The store's data lives in CPU memory again.
    static void FallBackToCpu(BufferStore* store);
};

// Draw-time uploads of the draw core. The client indices of the context's
// DrawCallRecord go into its index store in use; sequential indices from the
// draw's first vertex go into the context's index upload store. False when
// no GPU storage or mapping can be had.
bool UploadClientIndices(GLContext* context, int32_t count);
bool GenerateSequentialIndices(GLContext* context, int32_t count);

// 64-byte aligned blocks whose allocation address sits in the 8 bytes before
// them (size + 71 bytes are taken).
void* AllocateAlignedShadow(uint64_t size);
void FreeAlignedShadow(void* shadow);

// Marks dirty groups (a mask of state-word bits) of the context state word.
void MarkStateDirty(GLContext* context, uint64_t groups);
