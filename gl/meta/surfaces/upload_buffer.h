// Upload buffers: the streaming GPU storage behind a buffer store. One
// resource is handed out in consecutive ranges, so that the CPU writes new
// data while the GPU still reads older ranges, and the answer of each
// sub-allocation tells the following map whether it may skip waiting
// (appended range) or discard the old contents (wrap).
#pragma once

#include <cstdint>

struct BufferStore;
struct GLContext;
struct OsBuffer;
class GpuResource;

// Map modes of upload buffers and buffer stores.
inline constexpr uint32_t kStoreMapRead = 0x1;
inline constexpr uint32_t kStoreMapWrite = 0x2;
inline constexpr uint32_t kStoreMapUnsynchronized = 0x4;
inline constexpr uint32_t kStoreMapDiscard = 0x8;

// Answers of Recycle and SubAllocate: the storage was given up, the range
// was appended behind everything handed out, or the range restarts at 0.
inline constexpr uint32_t kUploadDropped = 0;
inline constexpr uint32_t kUploadAppended = 4;
inline constexpr uint32_t kUploadRewound = 8;

// Bytes a sub-allocation keeps beyond the store's data.
inline constexpr uint32_t kUploadRangeSlack = 32;

struct UploadBuffer {
    void* cpuPointer;           // first byte of the current range while mapped, else null
    uint32_t currentOffset;     // range start
    uint32_t previousOffset;    // range start before the last change of range
    uint32_t nextOffset;        // used end: just behind the last byte handed out
    uint8_t persistentMapping;  // a live mapping is reused without checking the GPU
    GpuResource* resource;      // null: the store has no GPU storage
    uint8_t storageOption;      // passed on to the storage allocation

    // Where the resource is held, so that callers can test and replace it.
    static GpuResource** ResourceSlot(UploadBuffer* buffer);
    // True when the buffer has a resource with storage.
    static bool HasStorage(const UploadBuffer* buffer);
    // Bytes of the storage; 0 without storage.
    static uint32_t StorageSize(const UploadBuffer* buffer);
    // Points the store at the current mapping (GPU-resident, offset 0).
    static void AttachStore(UploadBuffer* buffer, BufferStore* store);
    static bool IsMapped(const UploadBuffer* buffer);
    // CPU address of the current range, or null.
    static void* Map(UploadBuffer* buffer, GLContext* context, uint32_t flags);
    static void Unmap(UploadBuffer* buffer, GLContext* context);
    // New storage of size bytes; 1, or 0 with no resource left.
    static int AllocateStorage(UploadBuffer* buffer, GLContext* context, uint32_t size,
                               uint32_t usage, bool streaming);
    // Unmaps the store, releases the storage, renews the store's stamp and,
    // with rewind, restarts the ranges at 0.
    static void DropStorage(UploadBuffer* buffer, GLContext* context, BufferStore* store,
                            bool rewind);
    // A range of `needed` bytes (the store's data plus kUploadRangeSlack):
    // kUploadAppended, kUploadRewound, or kUploadDropped when the storage is
    // smaller than `needed` and was given up.
    static uint32_t SubAllocate(UploadBuffer* buffer, GLContext* context, BufferStore* store,
                                uint32_t needed);
    // The whole storage again from 0 (kUploadRewound), or kUploadDropped
    // when it is smaller than `needed`.
    static uint32_t Recycle(UploadBuffer* buffer, GLContext* context, BufferStore* store,
                            uint32_t needed);
    // Restarts the ranges at the beginning of the storage.
    static void Rewind(UploadBuffer* buffer);
};

