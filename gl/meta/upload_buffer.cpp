#include "gl/meta/upload_buffer.h"

#include <new>

#include "gl/core/buffer_store.h"
#include "gl/core/gl_context.h"
#include "gl/meta/context_resource_access.h"
#include "gl/texture/state_stamp.h"
#include "hw/hw_draw.h"
#include "os/allocation.h"
#include "os/command_buffer.h"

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

void DeleteStorage(UploadBuffer* buffer, GLContext* context) {
    if (buffer->resource == nullptr) return;
    ContextResourceAccess access(context);
    GpuResource* resource = buffer->resource;
    GpuResource::ReleaseAndDelete(resource, &access, nullptr);
    buffer->resource = nullptr;
    buffer->mapping = nullptr;
    buffer->size = 0;
}

UploadBuffer* CreateUploadBuffer(GLContext*) {
    auto* buffer =
        static_cast<UploadBuffer*>(AllocateMemoryNoThrow(sizeof(UploadBuffer), kNoThrow));
    if (buffer == nullptr) return nullptr;
    *buffer = UploadBuffer{};
    buffer->persistentMapping = 1;
    return buffer;
}

void GiveBackUploadBuffer(GLContext* context, UploadBuffer* buffer) {
    if (buffer == nullptr) return;
    UploadBuffer::Unmap(buffer, context);
    DeleteStorage(buffer, context);
    FreeMemory(buffer);
}

constexpr UploadBufferAllocator kDefaultAllocator = {CreateUploadBuffer, GiveBackUploadBuffer};

}  // namespace

const UploadBufferAllocator& DefaultUploadBufferAllocator() {
    return kDefaultAllocator;
}

bool UploadBuffer::HasStorage(const UploadBuffer* buffer) {
    return buffer != nullptr && buffer->resource != nullptr && !buffer->resource->IsEmpty();
}

bool UploadBuffer::AllocateStorage(UploadBuffer* buffer, GLContext* context, uint32_t size,
                                   uint32_t usage, bool mapFlag) {
    DeleteStorage(buffer, context);
    auto* resource = new GpuBufferResource();
    if (resource == nullptr) return false;
    buffer->resource = resource;
    // Storage the CPU writes into is asked for mappable.
    const uint32_t flags = mapFlag ? 0x2 : 0;
    if (context->device.device == nullptr ||
        !GpuResource::AllocateStorage(resource, context->device.device,
                                      context->device.commandBuffer, size, 0, flags, usage, 0, 0,
                                      false, false)) {
        DeleteStorage(buffer, context);
        return false;
    }
    buffer->size = size;
    buffer->nextOffset = 0;
    buffer->previousOffset = 0;
    buffer->currentOffset = 0;
    buffer->mapping = nullptr;
    return true;
}

void UploadBuffer::DropStorage(UploadBuffer* buffer, GLContext* context, BufferStore* store,
                               bool rewind) {
    if (store != nullptr) BufferStore::Unmap(store, context);
    Unmap(buffer, context);
    DeleteStorage(buffer, context);
    if (store != nullptr) store->stamp = NextStateStamp();
    if (rewind) {
        buffer->nextOffset = 0;
        buffer->previousOffset = 0;
        buffer->currentOffset = 0;
    }
}

uint32_t UploadBuffer::Recycle(UploadBuffer* buffer, GLContext* context, BufferStore* store,
                               uint32_t needed) {
    if (buffer->size < needed) {
        DropStorage(buffer, context, store, false);
        return kUploadDropped;
    }
    if (store != nullptr) BufferStore::Unmap(store, context);
    Unmap(buffer, context);
    Rewind(buffer);
    buffer->currentOffset = 0;
    return kUploadRewound;
}

uint32_t UploadBuffer::SubAllocate(UploadBuffer* buffer, GLContext* context, BufferStore* store,
                                   uint32_t size) {
    if (buffer->size < size) {
        DropStorage(buffer, context, store, true);
        return kUploadDropped;
    }
    const uint64_t aligned = (uint64_t{buffer->nextOffset} + 3) & ~uint64_t{3};
    uint32_t answer = kUploadAppended;
    if (aligned + size > buffer->size) {
        buffer->previousOffset = buffer->nextOffset;
        buffer->currentOffset = 0;
        answer = kUploadRewound;
    } else {
        buffer->currentOffset = static_cast<uint32_t>(aligned);
    }
    buffer->nextOffset = buffer->currentOffset + size;
    if (store != nullptr) store->size = size - kStoreStorageSlack;
    return answer;
}

void UploadBuffer::AttachStore(UploadBuffer* buffer, BufferStore* store) {
    store->mappedPointer = buffer->mapping != nullptr
                               ? static_cast<uint8_t*>(buffer->mapping) + buffer->currentOffset
                               : nullptr;
    store->offset = 0;
    store->gpuResident = 1;
}

void* UploadBuffer::Map(UploadBuffer* buffer, GLContext* context, uint32_t mode) {
    if (!HasStorage(buffer)) return nullptr;
    // A mapping kept in place is reused unless the caller starts over.
    if (buffer->mapping == nullptr || (mode & kStoreMapDiscard) != 0 ||
        buffer->persistentMapping == 0) {
        if (buffer->mapping != nullptr) Unmap(buffer, context);
        ContextResourceAccess access(context);
        const uint32_t flags =
            mode & (kStoreMapRead | kStoreMapWrite | kStoreMapUnsynchronized | kStoreMapDiscard);
        void* pointer = buffer->resource->Map(&access, flags);
        if (pointer == nullptr) return nullptr;
        buffer->mapping = pointer;
    }
    return static_cast<uint8_t*>(buffer->mapping) + buffer->currentOffset;
}

void UploadBuffer::Unmap(UploadBuffer* buffer, GLContext*) {
    if (buffer == nullptr || buffer->mapping == nullptr) return;
    if (buffer->resource != nullptr) buffer->resource->Unmap();
    buffer->mapping = nullptr;
}

void UploadBuffer::Rewind(UploadBuffer* buffer) {
    buffer->previousOffset = buffer->nextOffset;
    buffer->nextOffset = 0;
}

bool BlitBufferSubData(GLContext*, const void*, uint32_t, OsBuffer*, uint32_t) {
    // The internal blit kernels are not built: callers write through a map.
    return false;
}
