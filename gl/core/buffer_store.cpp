#include "gl/core/buffer_store.h"

#include <cstring>

#include "dri/copy_memory.h"
#include "dri/settings.h"
#include "gl/core/buffer_context_state.h"
#include "gl/core/buffer_object.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/index_range_copy.h"
#include "gl/meta/texture_copies.h"
#include "gl/texture/state_stamp.h"
#include "os/allocation.h"
#include "hw/hw_context_setup.h"
#include "os/gpu_resource.h"

namespace {

constexpr uint32_t kVertexStorageUsage = 51;
constexpr uint32_t kIndexStorageUsage = 41;

UploadBuffer* EnsureUploadBuffer(GLContext* context, BufferStore* store) {
    if (store->uploadBuffer == nullptr) {
        UploadBufferFactory* factory = context->device.uploadFactory;
        if (factory != nullptr) store->uploadBuffer = factory->Create();
    }
    return store->uploadBuffer;
}

void CopyBytes(void* destination, const void* source, size_t length) {
    if (destination != nullptr && source != nullptr && length != 0) {
        CopyMemory(destination, source, length);
    }
}

}  // namespace

void MarkStateDirty(GLContext* context, uint64_t groups) {
    context->stateWord |= groups;
}

void* AllocateAlignedShadow(uint64_t size) {
    if (size > UINT64_MAX - 71) return nullptr;
    void* block = AllocateMemoryNoThrow(static_cast<size_t>(size + 71), kNoThrow);
    if (block == nullptr) return nullptr;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + 8 + 63) & ~uintptr_t{63};
    std::memcpy(reinterpret_cast<void*>(aligned - 8), &block, sizeof(block));
    return reinterpret_cast<void*>(aligned);
}

void FreeAlignedShadow(void* shadow) {
    if (shadow == nullptr) return;
    void* block = nullptr;
    std::memcpy(&block, static_cast<uint8_t*>(shadow) - 8, sizeof(block));
    FreeMemory(block);
}

void BufferStore::ClearRangeLists(BufferStore* store) {
    // The data changes: cached restart scans no longer hold.
    ClearRestartPositions(store);
    for (DirtyRangeRecord* record : store->rangeLists) {
        if (record == nullptr) continue;
        record->ranges.clear();
        record->flag = 0;
    }
}

void BufferStore::FallBackToCpu(BufferStore* store) {
    store->gpuResident = 0;
    store->offset = 0;
    store->mappedPointer = store->cpuPointer;
}

void* BufferStore::Map(BufferStore* store, GLContext* context, uint32_t mode) {
    if (store->uploadBuffer == nullptr) return nullptr;
    void* pointer = UploadBuffer::Map(store->uploadBuffer, context, mode);
    if (pointer != nullptr && store->gpuResident != 0) store->mappedPointer = pointer;
    return pointer;
}

void BufferStore::Unmap(BufferStore* store, GLContext* context) {
    if (store->uploadBuffer == nullptr) return;
    UploadBuffer::Unmap(store->uploadBuffer, context);
    if (store->gpuResident != 0) store->mappedPointer = nullptr;
}

bool BufferStore::IsMapped(const BufferStore* store) {
    return UploadBuffer::IsMapped(store->uploadBuffer);
}

bool BufferStore::MoveToGpu(BufferStore* store, GLContext* context) {
    if (store->gpuResident != 0) return true;
    UploadBuffer* buffer = EnsureUploadBuffer(context, store);
    if (buffer == nullptr) return false;
    const uint32_t n = store->size;
    if (n == 0) return false;
    uint32_t flags = 0;
    bool haveStorage = UploadBuffer::HasStorage(buffer);
    if (haveStorage) {
        const uint32_t size = UploadBuffer::StorageSize(buffer);
        if (size >= buffer->nextOffset && size - buffer->nextOffset >= n) {
            flags = kStoreMapWrite | kStoreMapUnsynchronized;
            buffer->currentOffset = buffer->nextOffset;
        } else {
            UploadBuffer::Unmap(buffer, context);
            const uint32_t answer = UploadBuffer::Recycle(buffer, context, store, n);
            FallBackToCpu(store);
            MarkStateDirty(context, kDirtyVertexArrays | kDirtyIndexBuffer);
            haveStorage = UploadBuffer::HasStorage(buffer);
            flags = answer | kStoreMapWrite | kStoreMapUnsynchronized;
            buffer->currentOffset = 0;
        }
    }
    if (!haveStorage) {
        if (!UploadBuffer::AllocateStorage(buffer, context, n, kVertexStorageUsage, true)) {
            return false;
        }
        store->stamp = NextStateStamp();
        MarkStateDirty(context, kDirtyVertexArrays | kDirtyIndexBuffer);
        flags = kStoreMapWrite;
    }
    void* mapping = UploadBuffer::Map(buffer, context, flags);
    if (mapping == nullptr) return false;
    const void* pointer = store->mappedPointer != nullptr ? store->mappedPointer : store->cpuPointer;
    const auto* data = static_cast<const uint8_t*>(pointer);
    if (data == nullptr) return false;
    CopyMemory(mapping, data + store->offset, n);
    buffer->nextOffset = buffer->currentOffset + n;
    UploadBuffer::AttachStore(buffer, store);
    store->copiedState = 0;
    store->modified = 0;
    return true;
}

void BufferStore::ClearRestartPositions(BufferStore* store) {
    for (RestartPositionEntry& entry : store->restartCache) {
        entry.positions.clear();
        entry.inUse = 0;
    }
}

const std::vector<uint32_t>* BufferStore::FindRestartPositions(BufferStore* store,
                                                               GLContext* context,
                                                               uint32_t first, uint32_t count) {
    constexpr size_t kEntryLimit = 1024;
    if (store->gpuResident == 0) return nullptr;
    const DrawCallRecord& record = context->draw.record;
    const uint32_t width = record.indexType == GL_UNSIGNED_BYTE    ? 1
                           : record.indexType == GL_UNSIGNED_SHORT ? 2
                           : record.indexType == GL_UNSIGNED_INT   ? 4
                                                                   : 0;
    if (width == 0) return nullptr;
    const uint64_t byteOffset = uint64_t{first} * width + record.indexOffset;
    if (byteOffset > UINT32_MAX) return nullptr;
    const uint32_t restart = context->draw.restart.splitIndex;
    RestartPositionEntry* free = nullptr;
    for (RestartPositionEntry& entry : store->restartCache) {
        if (entry.inUse == 0) {
            // Free entries are reused, whether or not the list is full.
            if (free == nullptr) free = &entry;
            continue;
        }
        if (entry.indexType == record.indexType && entry.restartIndex == restart &&
            entry.byteOffset == byteOffset && entry.indexCount == count) {
            return &entry.positions;
        }
    }
    if (free == nullptr) {
        if (store->restartCache.size() > kEntryLimit) return nullptr;
        store->restartCache.emplace_back();
        free = &store->restartCache.back();
    }
    const uint8_t* base = static_cast<const uint8_t*>(store->mappedPointer);
    if (base == nullptr) base = static_cast<const uint8_t*>(Map(store, context, 0));
    if (base == nullptr) return nullptr;
    base += store->offset;
    // Only indices inside the store's bytes are read.
    const uint64_t available = store->size > byteOffset ? (store->size - byteOffset) / width : 0;
    const uint64_t scanned = count < available ? count : available;
    free->inUse = 1;
    free->indexType = record.indexType;
    free->restartIndex = restart;
    free->byteOffset = static_cast<uint32_t>(byteOffset);
    free->indexCount = count;
    free->positions.clear();
    const uint8_t* at = base + byteOffset;
    for (uint64_t i = 0; i < scanned; ++i) {
        uint32_t value = 0;
        if (width == 1) {
            value = at[i];
        } else if (width == 2) {
            uint16_t v;
            std::memcpy(&v, at + 2 * i, 2);
            value = v;
        } else {
            std::memcpy(&value, at + 4 * i, 4);
        }
        if (value == restart) free->positions.push_back(first + static_cast<uint32_t>(i));
    }
    return &free->positions;
}

OsBuffer* BufferStore::GetOsBuffer(const BufferStore* store) {
    if (store->uploadBuffer == nullptr || store->gpuResident == 0) return nullptr;
    const GpuResource* resource = store->uploadBuffer->resource;
    return resource != nullptr ? resource->buffer : nullptr;
}

void BufferStore::SyncCpuShadow(BufferStore* store, GLContext* context, BufferObject* object) {
    if (store->gpuResident == 0) return;
    const bool keep = object->shadow != nullptr && object->size >= store->size;
    if (!keep) {
        FreeAlignedShadow(object->shadow);
        const bool mappedFollows = store->mappedPointer == store->cpuPointer;
        object->shadow = AllocateAlignedShadow(store->size);
        object->cpuData = object->shadow;
        store->cpuPointer = object->shadow;
        if (mappedFollows) store->mappedPointer = object->shadow;
        store->offset = 0;
    }
    void* mapping = object->shadow != nullptr ? Map(store, context, kStoreMapRead) : nullptr;
    if (mapping == nullptr) {
        FreeAlignedShadow(object->shadow);
        object->shadow = nullptr;
        object->cpuData = nullptr;
        if (store->mappedPointer == store->cpuPointer) store->mappedPointer = nullptr;
        store->cpuPointer = nullptr;
        store->offset = 0;
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    CopyBytes(store->cpuPointer, static_cast<uint8_t*>(mapping) + store->offset, store->size);
    store->modified = 0;
    store->stamp = NextStateStamp();
}

bool BufferStore::AllocateAndUpload(GLContext* context, uint32_t usage, BufferStore* store,
                                    uint32_t length, const void* data, bool streaming,
                                    bool mapFlag) {
    if (length > UINT32_MAX - kStoreStorageSlack) return false;
    const uint32_t request = length + kStoreStorageSlack;
    if (store->gpuResident == 0 && store->uploadBuffer == nullptr) {
        if (EnsureUploadBuffer(context, store) == nullptr) return false;
        store->stamp = NextStateStamp();
        store->uploadBuffer->persistentMapping = 0;
    }
    UploadBuffer* buffer = store->uploadBuffer;
    uint32_t mode = kStoreMapWrite;
    if (UploadBuffer::HasStorage(buffer)) {
        if (GetIntSetting(Setting::ZIV_disableVBOLockDiscard) == 1 &&
            request < UploadBuffer::StorageSize(buffer)) {
            UploadBuffer::DropStorage(buffer, context, store, true);
        } else {
            const uint32_t answer = streaming
                                        ? UploadBuffer::SubAllocate(buffer, context, store, request)
                                        : UploadBuffer::Recycle(buffer, context, store, request);
            mode = answer | kStoreMapWrite;
        }
        store->stamp = NextStateStamp();
    }
    MarkStateDirty(context, kDirtyVertexArrays);
    MarkStateDirty(context, kDirtyIndexBuffer);
    if (!UploadBuffer::HasStorage(buffer)) {
        uint32_t storage = request;
        if (streaming && storage < kStreamingStorageMinimum) storage = kStreamingStorageMinimum;
        if (!UploadBuffer::AllocateStorage(buffer, context, storage, usage, mapFlag)) return false;
        store->stamp = NextStateStamp();
        buffer->nextOffset = request;
        mode = kStoreMapWrite;
    }
    store->size = length;
    if (data == nullptr && !mapFlag) return true;
    void* mapping = Map(store, context, mode);
    if (mapping == nullptr) return false;
    UploadBuffer::AttachStore(buffer, store);
    CopyBytes(mapping, data, length);
    ClearRangeLists(store);
    return true;
}

bool WithinMappableLimit(const GLContext* context, const OsBuffer* buffer) {
    const uint64_t limit = context->limits.cpuMappableLimit;
    if (limit == 0 || buffer == nullptr || buffer->bo == nullptr) return true;
    return buffer->bo->offset64 < limit && uint64_t{buffer->bo->offset} < limit;
}

bool BufferStore::UploadSubData(GLContext* context, BufferStore* store, uint32_t offset,
                                uint32_t length, const void* data, bool noBlit) {
    UploadBuffer* buffer = store->uploadBuffer;
    if (UploadBuffer::HasStorage(buffer) && !noBlit) {
        // Beyond the CPU-mappable range the bytes go through a GPU blit.
        if (WithinMappableLimit(context, buffer->resource->buffer)) {
            Map(store, context, kStoreMapWrite);
        } else {
            Unmap(store, context);
        }
        if (!IsMapped(store) && GetBoolSetting(Setting::ZIV_enableBltBufferSubDataOpt) &&
            UpdateBufferOnGpu(context, data, length, buffer->resource->buffer,
                              offset + buffer->currentOffset) != 0) {
            return true;
        }
    }
    void* mapping = Map(store, context, kStoreMapWrite);
    if (mapping == nullptr) return false;
    UploadBuffer::AttachStore(buffer, store);
    CopyBytes(static_cast<uint8_t*>(mapping) + offset, data, length);
    store->modified = 1;
    ClearRangeLists(store);
    return true;
}

void BufferStore::ReadSubData(GLContext* context, BufferStore* store, uint32_t offset,
                              uint32_t length, void* destination) {
    void* mapping = Map(store, context, kStoreMapRead);
    if (mapping == nullptr) return;
    CopyBytes(destination, static_cast<uint8_t*>(mapping) + offset, length);
    Unmap(store, context);
}

void* BufferStore::MapForAccess(GLContext* context, BufferStore* store, uint32_t, uint32_t access) {
    if (access == GL_READ_ONLY) return Map(store, context, kStoreMapRead);
    ClearRangeLists(store);
    return Map(store, context, access == GL_WRITE_ONLY ? kStoreMapWrite : 0);
}

void* BufferStore::MapRange(GLContext* context, BufferStore* store, uint32_t targetIndex,
                            uint32_t accessBits) {
    if (accessBits & GL_MAP_INVALIDATE_BUFFER_BIT) {
        Unmap(store, context);
        if (store->uploadBuffer != nullptr) UploadBuffer::Rewind(store->uploadBuffer);
        if (targetIndex == kArrayBufferIndex) MarkStateDirty(context, kDirtyVertexArrays);
        if (targetIndex == kElementArrayBufferIndex) MarkStateDirty(context, kDirtyIndexBuffer);
        ClearRangeLists(store);
        return Map(store, context, kStoreMapDiscard);
    }
    uint32_t mode = (accessBits & GL_MAP_UNSYNCHRONIZED_BIT) ? kStoreMapUnsynchronized : 0;
    if (accessBits & GL_MAP_WRITE_BIT) {
        mode |= kStoreMapWrite;
    } else if (accessBits & GL_MAP_READ_BIT) {
        mode |= kStoreMapRead;
    }
    if ((mode & kStoreMapRead) == 0) ClearRangeLists(store);
    return Map(store, context, mode);
}

void BufferStore::Release(GLContext* context, BufferStore* store) {
    UploadBuffer* buffer = store->uploadBuffer;
    if (buffer == nullptr) return;
    Unmap(store, context);
    UploadBuffer::DropStorage(buffer, context, nullptr, true);
    FallBackToCpu(store);
    UploadBufferFactory* factory = context->device.uploadFactory;
    if (factory != nullptr) factory->Destroy(buffer);
    store->uploadBuffer = nullptr;
}

bool BufferStore::ExportSharedHandle(GLContext* context, BufferStore* store,
                                     SharedStoreHandle* out) {
    *out = SharedStoreHandle{};
    UploadBuffer* buffer = store->uploadBuffer;
    if (buffer == nullptr) {
        if (store->gpuResident != 0) return false;
        out->cpuPointer = store->cpuPointer;
        out->storeSize = store->size;
        return true;
    }
    if (!UploadBuffer::HasStorage(buffer)) return false;
    OsBuffer* osBuffer = buffer->resource->buffer;
    uint32_t name = 0;
    if (!OsDevice::GetBufferGlobalName(context->device.device, osBuffer, &name)) return false;
    out->globalName = name;
    out->bufferSize = OsBuffer::GetSize(osBuffer);
    out->storeSize = store->size;
    if (store->gpuResident != 0) {
        out->beyondMappableLimit = WithinMappableLimit(context, osBuffer) ? 0 : 1;
        out->cpuPointer = nullptr;
        out->offset = buffer->currentOffset;
        return true;
    }
    out->offset = 0;
    out->cpuPointer = store->cpuPointer;
    return out->cpuPointer != nullptr;
}

namespace {

// GPU storage and a CPU address for `bytes` of indices in the store. Uploads
// of the context's own indices append after the last upload with
// unsynchronised writes and start over with a discard when full; a buffer
// object's store is written from the start of its range.
void* PrepareIndexUpload(GLContext* context, BufferStore* store, uint32_t bytes, bool ownIndices) {
    UploadBuffer* buffer = EnsureUploadBuffer(context, store);
    if (buffer == nullptr) return nullptr;
    const uint32_t request =
        ownIndices && bytes < kIndexStorageMinimum ? kIndexStorageMinimum : bytes;
    uint32_t mode = kStoreMapWrite;
    if (UploadBuffer::HasStorage(buffer)) {
        const uint32_t start = ownIndices ? buffer->nextOffset : buffer->currentOffset;
        if (uint64_t{start} + bytes <= UploadBuffer::StorageSize(buffer)) {
            buffer->currentOffset = start;
            if (ownIndices) mode = kStoreMapWrite | kStoreMapUnsynchronized;
        } else {
            BufferStore::Unmap(store, context);
            const uint32_t answer = UploadBuffer::Recycle(buffer, context, store, request);
            BufferStore::FallBackToCpu(store);
            MarkStateDirty(context, kDirtyIndexBuffer);
            if (answer == kUploadRewound && UploadBuffer::HasStorage(buffer)) {
                mode = kStoreMapWrite | kStoreMapDiscard;
            }
        }
    }
    if (!UploadBuffer::HasStorage(buffer)) {
        buffer->storageOption = 0;
        if (!UploadBuffer::AllocateStorage(buffer, context, request, kIndexStorageUsage, true)) {
            return nullptr;
        }
        // Storage beyond the usual size is given back at the next make-current.
        if (ownIndices && request > kIndexStorageMinimum) {
            context->bufferState.indexStoreReleaseMark = 1;
        }
        store->stamp = NextStateStamp();
        MarkStateDirty(context, kDirtyIndexBuffer);
        mode = kStoreMapWrite;
    }
    return UploadBuffer::Map(buffer, context, mode);
}

}  // namespace

bool UploadClientIndices(GLContext* context, int32_t) {
    DrawCallRecord& record = context->draw.record;
    BufferStore* store = record.indexStore;
    const BufferStore* source = record.elementStore;
    if (store == nullptr || source == nullptr) return false;
    // Indices of a buffer object go into that object's store whole; client
    // indices into the context's upload store, never read past the bytes
    // that the client description holds.
    const bool ownIndices = store != source;
    const uint8_t* data = nullptr;
    uint32_t bytes = 0;
    if (ownIndices) {
        if (source->cpuPointer == nullptr || record.indexOffset > source->size) return false;
        const uint32_t available = source->size - record.indexOffset;
        bytes = record.indexDataSize < available ? record.indexDataSize : available;
        data = static_cast<const uint8_t*>(source->cpuPointer) + record.indexOffset;
    } else {
        bytes = store->size;
        data = static_cast<const uint8_t*>(store->cpuPointer);
        if (data == nullptr && bytes != 0) return false;
    }
    auto* mapping = static_cast<uint8_t*>(PrepareIndexUpload(context, store, bytes, ownIndices));
    if (mapping == nullptr) return false;
    const uint32_t width = record.indexType == GL_UNSIGNED_INT     ? 4
                           : record.indexType == GL_UNSIGNED_SHORT ? 2
                                                                   : 1;
    // The range is computed for client indices and for the indices of an
    // element buffer alike (over the whole store for the latter).
    if (width > 1 && record.indexRangeKnown == 0 && GetBoolSetting(Setting::ZIV_perfMinMaxSSE4)) {
        const PrimitiveRestartState& restart = context->draw.restart;
        const uint32_t whole = bytes / width * width;
        const IndexRange range =
            CopyIndicesWithRange(mapping, data, bytes / width, record.indexType,
                                 restart.enables != 0, restart.splitIndex);
        CopyBytes(mapping + whole, data + whole, bytes - whole);
        record.minIndex = range.minimum;
        record.maxIndex = range.maximum;
        record.indexRangeKnown = 1;
    } else {
        CopyBytes(mapping, data, bytes);
    }
    UploadBuffer::AttachStore(store->uploadBuffer, store);
    store->size = bytes;
    record.bytesUploaded += bytes;
    return true;
}

bool GenerateSequentialIndices(GLContext* context, int32_t count) {
    DrawCallRecord& record = context->draw.record;
    BufferStore* store = &context->bufferState.indexStore;
    if (count < 0 || uint64_t(count) * 4 > UINT32_MAX) return false;
    const uint32_t bytes = static_cast<uint32_t>(count) * 4;
    auto* mapping = static_cast<uint8_t*>(PrepareIndexUpload(context, store, bytes, true));
    if (mapping == nullptr) return false;
    uint32_t value = record.minIndex;
    for (int32_t i = 0; i < count; ++i, ++value) std::memcpy(mapping + 4 * size_t(i), &value, 4);
    UploadBuffer::AttachStore(store->uploadBuffer, store);
    store->size = bytes;
    record.indexStore = store;
    record.elementStore = store;
    record.indexType = GL_UNSIGNED_INT;
    record.indexDataSize = bytes;
    record.indexOffset = 0;
    record.bytesUploaded += bytes;
    return true;
}
