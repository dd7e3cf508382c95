// Upload buffers: GPU storage that buffer stores write through the CPU and
// the GPU reads, handed out whole or in appended ranges; the context's
// allocator of them; and the blit-based buffer upload.
#pragma once

#include <cstdint>

struct BufferStore;
struct GLContext;
struct OsBuffer;
class GpuBufferResource;

// Map modes of upload buffers and buffer stores.
inline constexpr uint32_t kStoreMapRead = 0x1;
inline constexpr uint32_t kStoreMapWrite = 0x2;
inline constexpr uint32_t kStoreMapUnsynchronized = 0x4;
inline constexpr uint32_t kStoreMapDiscard = 0x8;

// Answers of Recycle and SubAllocate.
inline constexpr uint32_t kUploadDropped = 0;
inline constexpr uint32_t kUploadAppended = 4;
inline constexpr uint32_t kUploadRewound = 8;

struct UploadBuffer {
    GpuBufferResource* resource;  // null without GPU storage
    uint32_t size;                // bytes of the storage
    uint32_t nextOffset;          // where the next range starts
    uint32_t previousOffset;      // next offset before the last rewind
    uint32_t currentOffset;       // start of the range handed out last
    uint8_t persistentMapping;    // the mapping may stay in place between uses
    void* mapping;                // CPU address of the storage while mapped

    static bool HasStorage(const UploadBuffer* buffer);
    // Creates GPU storage of size bytes and resets the write offsets; false
    // (the resource deleted) when the storage cannot be had.
    static bool AllocateStorage(UploadBuffer* buffer, GLContext* context, uint32_t size,
                                uint32_t usage, bool mapFlag);
    // Unmaps the store, frees the storage, renews the store's stamp and, with
    // rewind, resets the write offsets.
    static void DropStorage(UploadBuffer* buffer, GLContext* context, BufferStore* store,
                            bool rewind);
    // Storage smaller than needed is dropped (answer kUploadDropped);
    // otherwise the buffer is unmapped and rewound (kUploadRewound).
    static uint32_t Recycle(UploadBuffer* buffer, GLContext* context, BufferStore* store,
                            uint32_t needed);
    // Hands out size bytes after the last range (kUploadAppended), from the
    // start when they do not fit (kUploadRewound), or drops storage that is
    // smaller than size (kUploadDropped). The store's size becomes size - 32.
    static uint32_t SubAllocate(UploadBuffer* buffer, GLContext* context, BufferStore* store,
                                uint32_t size);
    // The store's data becomes the buffer's current mapping.
    static void AttachStore(UploadBuffer* buffer, BufferStore* store);
    // CPU address of the current range, or null.
    static void* Map(UploadBuffer* buffer, GLContext* context, uint32_t mode);
    static void Unmap(UploadBuffer* buffer, GLContext* context);
    // Rewinds to the start of the storage, remembering where it was.
    static void Rewind(UploadBuffer* buffer);
};

// The context's source of upload buffers.
struct UploadBufferAllocator {
    UploadBuffer* (*create)(GLContext* context);                 // null on failure
    void (*giveBack)(GLContext* context, UploadBuffer* buffer);  // frees its storage too
};

// Allocates upload buffers from driver memory.
const UploadBufferAllocator& DefaultUploadBufferAllocator();

// Writes length bytes into an OS buffer through a GPU blit from a temporary
// upload; false when the blit path is not available.
bool BlitBufferSubData(GLContext* context, const void* data, uint32_t length, OsBuffer* buffer,
                       uint32_t offset);
