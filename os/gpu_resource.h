// The owner-side handle of GPU storage: an OsBuffer with what its owner
// needs to know about it (size, pitch, tiling, CPU pointer while mapped).
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/os_buffer.h"

// What a GPU resource needs of the GL context that uses it: the device and
// command buffer, the stamp of the last batch the context submitted, and a
// way to submit the batch it is filling. The hardware context provides it.
class GpuResourceContext {
  public:
    virtual OsDevice* Device() = 0;
    virtual CommandBuffer* GetCommandBuffer() = 0;
    virtual uint32_t SubmittedBatchStamp() = 0;
    // Ends the current batch (FlushBatch with the given reason).
    virtual void FlushBatch(int reason) = 0;

  protected:
    ~GpuResourceContext() = default;
};

// Reason code of the flush before mapping a buffer the batch still uses.
inline constexpr int kFlushBeforeMap = 5;

class GpuResource {
  public:
    // Resources live in driver memory; a failed allocation gives null.
    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept;

    // Frees nothing: owners release the storage first.
    virtual ~GpuResource() = default;

    // Release, then the deleting destructor; the holder becomes null. A null
    // resource only clears the holder.
    static void ReleaseAndDelete(GpuResource* resource, GpuResourceContext* context,
                                 GpuResource** holder);
    virtual void Release(GpuResourceContext* context) = 0;
    // The CPU pointer, or the previous one (normally null) when the map
    // fails; null without a buffer.
    virtual void* Map(GpuResourceContext* context, uint32_t flags);
    // True when unmapped or without a buffer.
    virtual bool Unmap();
    virtual bool IsEmpty() const { return buffer == nullptr; }

    // Makes `view` describe the source's storage from `offset` bytes past
    // the source's own start: tiling, size, pitch and format of the
    // source, its buffer and the buffer's current CPU mapping. The view
    // shares the buffer; its owner must not free it. Returns 1.
    static int MakeView(GpuResource* view, const GpuResource* source, uint64_t offset);

    // Linear storage of size bytes; true when the resource got storage.
    static bool AllocateStorage(GpuResource* resource, OsDevice* device,
                                CommandBuffer* commandBuffer, uint32_t size, uint32_t ignored0,
                                uint32_t flags, uint32_t cacheUsage, uint32_t ignored1,
                                uint32_t ignored2, bool optionA, bool optionB);
    // Storage described by the caller; true when the resource got storage.
    static bool AllocateStorageFromParams(GpuResource* resource, OsDevice* device,
                                          CommandBuffer* commandBuffer,
                                          const SurfaceLayoutParams* params);

    uint8_t tiled = 0;
    uint32_t size = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t ownerWord0 = 0;
    uint32_t pitch = 0;
    uint32_t bitsPerElement = 0;    // set by owners that know the format
    uint32_t describedStorage = 0;  // 1 with caller-described storage
    uint32_t sampleCount = 1;
    uint64_t ownerWord2 = 0;
    void* cpuPointer = nullptr;
    uint64_t byteOffset = 0;  // where the resource starts in its buffer
    // The batch count (plus one) of the batch that last wrote the resource,
    // read where the batch tracks written resources.
    uint64_t writeBatch = 0;
    OsBuffer* buffer = nullptr;

  protected:
    GpuResource() = default;
};

// A resource that always frees its buffer on release.
class GpuBufferResource : public GpuResource {
  public:
    GpuBufferResource() = default;
    void Release(GpuResourceContext* context) override;
};
