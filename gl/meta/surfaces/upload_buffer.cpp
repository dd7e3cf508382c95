#include "gl/meta/surfaces/upload_buffer.h"

#include "gl/core/buffer_store.h"
#include "gl/core/gl_context.h"
#include "gl/meta/context_resource_access.h"
#include "gl/texture/state_stamp.h"
#include "hw/hw_context_setup.h"
#include "hw/hw_draw.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"

OsDevice* ContextResourceAccess::Device() {
    return context_->device.device;
}

CommandBuffer* ContextResourceAccess::GetCommandBuffer() {
    return context_->device.commandBuffer;
}

uint32_t ContextResourceAccess::SubmittedBatchStamp() {
    return static_cast<uint32_t>(context_->device.batch.submittedStamp);
}

// Through the hardware context, so that the batch is closed as every batch is.
void ContextResourceAccess::FlushBatch(int reason) {
    ::FlushBatch(context_, reason);
}

namespace {

// Buffer class of upload storage (the alternative class of the allocator).
constexpr uint32_t kUploadStorageFlags = 0x2;

void ReleaseResource(UploadBuffer* buffer, GLContext* context) {
    if (buffer->resource == nullptr) return;
    ContextResourceAccess access(context);
    GpuResource::ReleaseAndDelete(buffer->resource, &access, &buffer->resource);
}

// Unmaps through the store when there is one, so that its cached pointer
// goes too.
void UnmapStore(UploadBuffer* buffer, GLContext* context, BufferStore* store) {
    if (store != nullptr) {
        BufferStore::Unmap(store, context);
    } else {
        UploadBuffer::Unmap(buffer, context);
    }
}

void GiveUpStorage(UploadBuffer* buffer, GLContext* context, BufferStore* store) {
    UnmapStore(buffer, context, store);
    ReleaseResource(buffer, context);
    if (store != nullptr) store->stamp = NextStateStamp();
}

void RestartRanges(UploadBuffer* buffer) {
    buffer->previousOffset = buffer->currentOffset;
    buffer->nextOffset = 0;
    buffer->currentOffset = 0;
}

bool PersistentStorageCapable(const GLContext* context) {
    const UploadBufferFactory* factory = context->device.uploadFactory;
    return factory != nullptr && factory->persistentStorage != 0;
}

}  // namespace

GpuResource** UploadBuffer::ResourceSlot(UploadBuffer* buffer) {
    return &buffer->resource;
}

bool UploadBuffer::HasStorage(const UploadBuffer* buffer) {
    return buffer != nullptr && buffer->resource != nullptr && !buffer->resource->IsEmpty();
}

uint32_t UploadBuffer::StorageSize(const UploadBuffer* buffer) {
    return HasStorage(buffer) ? buffer->resource->size : 0;
}

void UploadBuffer::AttachStore(UploadBuffer* buffer, BufferStore* store) {
    store->mappedPointer = buffer->cpuPointer;
    store->gpuResident = 1;
    store->offset = 0;
}

bool UploadBuffer::IsMapped(const UploadBuffer* buffer) {
    return buffer != nullptr && buffer->resource != nullptr && buffer->cpuPointer != nullptr;
}

void* UploadBuffer::Map(UploadBuffer* buffer, GLContext* context, uint32_t flags) {
    GpuResource* resource = buffer->resource;
    if (resource == nullptr) return nullptr;
    if (buffer->cpuPointer != nullptr) {
        if (buffer->persistentMapping == 0) {
            // Still mapped from an earlier range: reused once the GPU is done
            // with the storage. A synchronised map that may write also waits
            // for the reads of earlier draws, so that they see the old data.
            const OsBuffer* os = resource->buffer;
            if (os == nullptr) return nullptr;
            const uint64_t submitted = context->device.batch.submittedStamp;
            bool busy = submitted < os->secondBatchStamp;
            if ((flags & (kStoreMapRead | kStoreMapUnsynchronized | kStoreMapDiscard)) == 0) {
                busy = busy || submitted < os->firstBatchStamp;
            }
            if (busy) {
                resource->Unmap();
                buffer->cpuPointer = nullptr;
            }
        }
        if (buffer->cpuPointer != nullptr && resource->cpuPointer != nullptr) {
            buffer->cpuPointer =
                static_cast<uint8_t*>(resource->cpuPointer) + buffer->currentOffset;
            return buffer->cpuPointer;
        }
    }
    ContextResourceAccess access(context);
    auto* base = static_cast<uint8_t*>(resource->Map(&access, flags));
    buffer->cpuPointer = base != nullptr ? base + buffer->currentOffset : nullptr;
    return buffer->cpuPointer;
}

void UploadBuffer::Unmap(UploadBuffer* buffer, GLContext*) {
    if (!IsMapped(buffer)) return;
    buffer->resource->Unmap();
    buffer->cpuPointer = nullptr;
}

int UploadBuffer::AllocateStorage(UploadBuffer* buffer, GLContext* context, uint32_t size,
                                  uint32_t usage, bool streaming) {
    ReleaseResource(buffer, context);
    buffer->cpuPointer = nullptr;
    GpuResource* resource = new GpuBufferResource();
    if (resource == nullptr) return 0;
    buffer->resource = resource;
    const bool persistent = PersistentStorageCapable(context) && buffer->storageOption != 0;
    if (context->device.device == nullptr ||
        !GpuResource::AllocateStorage(resource, context->device.device,
                                      context->device.commandBuffer, size, 0, kUploadStorageFlags,
                                      usage, 0, 0, streaming, persistent)) {
        delete resource;
        buffer->resource = nullptr;
        return 0;
    }
    RestartRanges(buffer);
    return 1;
}

void UploadBuffer::DropStorage(UploadBuffer* buffer, GLContext* context, BufferStore* store,
                               bool rewind) {
    GiveUpStorage(buffer, context, store);
    if (rewind) RestartRanges(buffer);
}

uint32_t UploadBuffer::SubAllocate(UploadBuffer* buffer, GLContext* context, BufferStore* store,
                                   uint32_t needed) {
    const uint32_t size = StorageSize(buffer);
    if (size < needed) {
        GiveUpStorage(buffer, context, store);
        RestartRanges(buffer);
        return kUploadDropped;
    }
    const uint32_t storeSize = needed >= kUploadRangeSlack ? needed - kUploadRangeSlack : 0;
    const uint64_t aligned = (uint64_t{buffer->nextOffset} + 3) & ~uint64_t{3};
    buffer->previousOffset = buffer->currentOffset;
    if (aligned + needed > size) {
        // Wrap: the next map discards the old contents instead of waiting.
        UnmapStore(buffer, context, store);
        buffer->currentOffset = 0;
        buffer->nextOffset = needed;
        if (store != nullptr) store->size = storeSize;
        return kUploadRewound;
    }
    buffer->currentOffset = static_cast<uint32_t>(aligned);
    buffer->nextOffset = static_cast<uint32_t>(aligned) + needed;
    if (store != nullptr) store->size = storeSize;
    return kUploadAppended;
}

uint32_t UploadBuffer::Recycle(UploadBuffer* buffer, GLContext* context, BufferStore* store,
                               uint32_t needed) {
    if (StorageSize(buffer) < needed) {
        GiveUpStorage(buffer, context, store);
        return kUploadDropped;
    }
    UnmapStore(buffer, context, store);
    buffer->previousOffset = buffer->currentOffset;
    buffer->currentOffset = 0;
    return kUploadRewound;
}

void UploadBuffer::Rewind(UploadBuffer* buffer) {
    buffer->previousOffset = buffer->nextOffset;
    buffer->nextOffset = 0;
}
