#include "os/gpu_resource.h"

#include "os/allocation.h"
#include "os/cache_policy.h"

namespace {

constexpr uint32_t kStorageResourceType = 6;
constexpr int32_t kStorageFormat = 330;

// Whether the batch the context is filling still uses the buffer.
bool BatchStillUsesBuffer(uint32_t flags, uint64_t submitted, const OsBuffer* buffer) {
    const bool first = submitted < buffer->firstBatchStamp;
    const bool second = submitted < buffer->secondBatchStamp;
    if (flags == 0) return first || second;
    if (flags & (kMapNoWait | kMapDiscard)) return false;
    if (flags & kMapRead) return second;
    return first || second;
}

}  // namespace

void* GpuResource::operator new(size_t size) noexcept {
    return AllocateMemoryNoThrow(size, kNoThrow);
}

void GpuResource::operator delete(void* block) noexcept {
    FreeMemory(block);
}

void GpuResource::ReleaseAndDelete(GpuResource* resource, GpuResourceContext* context,
                                   GpuResource** holder) {
    if (resource) {
        resource->Release(context);
        delete resource;
    }
    if (holder) *holder = nullptr;
}

void* GpuResource::Map(GpuResourceContext* context, uint32_t flags) {
    if (!buffer) return nullptr;
    OsDevice* device = buffer->device;
    CommandBuffer* commandBuffer = context ? context->GetCommandBuffer() : nullptr;
    if (context && BatchStillUsesBuffer(flags, context->SubmittedBatchStamp(), buffer)) {
        context->FlushBatch(kFlushBeforeMap);
    }

    void* pointer = nullptr;
    uint32_t mappedPitch = 0;
    int result = OsDevice::MapBuffer(device, buffer, flags, &pointer, &mappedPitch, commandBuffer);
    if (result == kMapOutOfMemory) {
        // Submitting the batch lets the kernel reclaim what it held.
        if (context) context->FlushBatch(kFlushBeforeMap);
        OsDevice::NoteBufferUse(device, buffer);
        result = OsDevice::MapBuffer(device, buffer, flags, &pointer, &mappedPitch, commandBuffer);
    }
    if (result != kMapOk) return cpuPointer;
    cpuPointer = pointer;
    return pointer;
}

bool GpuResource::Unmap() {
    if (!buffer) return true;
    if (OsDevice::UnmapBuffer(buffer->device, buffer) != 0) return false;
    cpuPointer = nullptr;
    return true;
}

int GpuResource::MakeView(GpuResource* view, const GpuResource* source, uint64_t offset) {
    view->tiled = source->tiled;
    view->size = source->size;
    view->pitch = source->pitch;
    view->bitsPerElement = source->bitsPerElement;
    view->buffer = source->buffer;
    view->byteOffset = source->byteOffset + offset;
    view->cpuPointer =
        source->buffer != nullptr ? OsBuffer::CurrentMapping(source->buffer) : nullptr;
    return 1;
}

bool GpuResource::AllocateStorage(GpuResource* resource, OsDevice* device,
                                  CommandBuffer* commandBuffer, uint32_t size, uint32_t,
                                  uint32_t flags, uint32_t cacheUsage, uint32_t, uint32_t,
                                  bool optionA, bool optionB) {
    SurfaceLayoutParams p{};
    p.resourceType = kStorageResourceType;
    p.format = kStorageFormat;
    p.width = size;
    p.height = 1;
    p.depth = 1;
    p.cacheUsage = cacheUsage;
    p.flagsA = SurfaceFlag(13);
    p.flagsB = SurfaceFlag(14) | SurfaceFlag(35);
    if (!optionA) p.flagsB |= SurfaceFlag(16);
    if (optionB) p.flagsB |= SurfaceFlag(18);
    if (cacheUsage == 45 || (cacheUsage == 44 && optionA)) p.flagsB |= SurfaceFlag(2);
    if (flags & 0x1) p.flagsA |= SurfaceFlag(16);
    if (flags & 0x2) p.flagsA |= SurfaceFlag(8);
    if (flags & 0x4) p.flagsA |= SurfaceFlag(22);

    uint32_t bufferPitch = 0;
    OsBuffer* storage =
        OsDevice::AllocatePersistentBuffer(device, commandBuffer, &p, &bufferPitch, 0);
    if (!storage) return false;
    const auto policy =
        static_cast<int32_t>(GetResourceCachePolicy(nullptr, static_cast<int32_t>(cacheUsage)));
    OsBuffer::SetCachePolicy(storage, &policy);

    resource->tiled = 0;
    resource->buffer = storage;
    resource->pitch = storage->pitch;
    resource->size = size;
    return true;
}

bool GpuResource::AllocateStorageFromParams(GpuResource* resource, OsDevice* device,
                                            CommandBuffer* commandBuffer,
                                            const SurfaceLayoutParams* params) {
    uint32_t bufferPitch = 0;
    OsBuffer* storage =
        OsDevice::AllocatePersistentBuffer(device, commandBuffer, params, &bufferPitch, 0);
    if (!storage) return false;
    const SurfaceDescription& desc = storage->layout->desc;
    resource->buffer = storage;
    resource->tiled = desc.B(14) ? 0 : 1;
    resource->size = desc.size;
    resource->width = desc.width;
    resource->height = desc.height;
    resource->sampleCount = desc.sampleCount;
    resource->pitch = storage->pitch;
    resource->describedStorage = 1;
    return true;
}

void GpuBufferResource::Release(GpuResourceContext* context) {
    if (IsEmpty()) return;
    OsDevice::FreeBuffer(buffer->device, context, buffer);
    buffer = nullptr;
}
