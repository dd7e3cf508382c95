#include "hw/batch_buffer.h"

#include <algorithm>
#include <cstring>

#include "OpenGL/source/core/glsl/context_back_end_objects.h"
#include "compiler/ilopt/il_optimizer.h"
#include "dri/settings.h"
#include "hw/batch_reserve.h"
#include "os/cache_policy.h"
#include "os/command_buffer.h"
#include "os/gpu_resource.h"
#include "os/libdrm_functions.h"
#include "os/os_buffer.h"
#include "os/os_device.h"
#include "os/surface_layout.h"

namespace {

constexpr uint32_t kPageBytes = 4096;
constexpr uint32_t kSmallestCommandMemory = 16384;
constexpr uint32_t kClosingZeroBytes = 32;
constexpr uint32_t kStampBufferUsage = 6;
constexpr uint32_t kInternalVertexUsage = 51;
constexpr uint32_t kKernelBufferUsage = 39;

struct HeapRow {
    uint32_t usage;
    Setting size;
    Setting percent;
    uint32_t margin;
};
constexpr HeapRow kHeapRows[4] = {
    {35, Setting::ZIV_indirectStateDynamicBufferSize,
     Setting::ZIV_indirectStateDynamicBufferPercentUseLimit, 10240},
    {28, Setting::ZIV_indirectStateBindingTableBufferSize,
     Setting::ZIV_indirectStateBindingTableBufferPercentUseLimit, 4096},
    {33, Setting::ZIV_indirectStateGatherTableBufferSize,
     Setting::ZIV_indirectStateGatherTableBufferPercentUseLimit, 1024},
    {30, Setting::ZIV_indirectStateConstantBufferSize,
     Setting::ZIV_indirectStateConstantBufferPercentUseLimit, 24576},
};

// Largest size a setting may ask for: keeps every later sum in 32 bits.
constexpr uint64_t kLargestArea = uint64_t{1} << 30;

uint32_t RoundToPages(uint64_t bytes) {
    const uint64_t rounded = (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
    return static_cast<uint32_t>(
        std::clamp<uint64_t>(rounded, kMinimumBatchAreaBytes, kLargestArea));
}

uint32_t AlignUp(uint32_t value, uint32_t alignment) {
    if (alignment <= 1) return value;
    const uint64_t aligned = (uint64_t{value} + alignment - 1) / alignment * alignment;
    return aligned > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(aligned);
}

bool MapPersistent(OsDevice* device, OsBuffer* buffer, uint32_t flags, uint8_t** mapping) {
    void* pointer = nullptr;
    uint32_t pitch = 0;
    if (OsDevice::MapBuffer(device, buffer, flags, &pointer, &pitch, nullptr) != kMapOk ||
        pointer == nullptr) {
        return false;
    }
    *mapping = static_cast<uint8_t*>(pointer);
    return true;
}

void FreeLinearBuffer(OsDevice* device, OsBuffer*& buffer, uint8_t*& mapping) {
    if (buffer != nullptr && device != nullptr) {
        if (mapping != nullptr) OsDevice::UnmapBuffer(device, buffer);
        OsDevice::FreeBuffer(device, nullptr, buffer);
    }
    buffer = nullptr;
    mapping = nullptr;
}

void Store32(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, 4);
}

// The 24-byte header of the batch, filled at submission.
void FillHeader(BatchBuffer* batch) {
    const BatchHeap& area = batch->heap[kHeapSurfaceState];
    const uint32_t sizeKb = (area.size / 1024) & 0x3FF;
    const uint32_t usedKb = static_cast<uint32_t>((uint64_t{area.offset} + 1023) / 1024) & 0x3FF;
    uint8_t* h = batch->batchStart;
    Store32(h, kBatchHeaderTemplateWord0 & ~(1u << 22));
    Store32(h + 4, sizeKb | (usedKb << 10));
    uint32_t word2 = 0;
    if ((batch->headerFlagB & 1) != 0) word2 |= 1u << 1;
    if ((batch->headerFlagA & 1) != 0 || batch->headerWord != 0) word2 |= 1u << 2;
    Store32(h + 8, word2);
    Store32(h + 12, 0);
    Store32(h + 16, 0);
    Store32(h + 20, kBatchHeaderTemplateWord5);
}

}  // namespace

void ChooseBatchSizes(int64_t cmd, int64_t ss, uint32_t* commandBytes, uint32_t* surfaceBytes) {
    if (cmd > 0) {
        *commandBytes = RoundToPages(static_cast<uint64_t>(cmd));
        *surfaceBytes = ss > 0 ? RoundToPages(static_cast<uint64_t>(ss))
                               : RoundToPages(static_cast<uint64_t>(cmd) * 2 / 3);
    } else if (ss > 0) {
        *commandBytes = RoundToPages(static_cast<uint64_t>(ss) * 3 / 2);
        *surfaceBytes = RoundToPages(static_cast<uint64_t>(ss));
    } else {
        *commandBytes = kDefaultBatchCommandBytes;
        *surfaceBytes = kDefaultSurfaceStateBytes;
    }
}

uint32_t HeapUseLimit(uint32_t size, uint32_t percent, uint32_t margin) {
    const uint64_t share = uint64_t{size} * percent / 100;
    uint64_t limit = share;
    if (size > margin) limit = std::min<uint64_t>(share, size - margin);
    limit = std::min<uint64_t>(limit, size);
    return static_cast<uint32_t>(std::max<uint64_t>(32, limit));
}

OsBuffer* CreateLinearBuffer(OsDevice* device, uint32_t size, uint32_t usage) {
    if (device == nullptr || size == 0) return nullptr;
    SurfaceLayoutParams p{};
    p.resourceType = 6;
    p.format = 330;
    p.flagsA = SurfaceFlag(13);
    p.flagsB = SurfaceFlag(14) | SurfaceFlag(16) | SurfaceFlag(35);  // linear
    p.width = size;
    p.height = 1;
    p.depth = 1;
    p.cacheUsage = usage;
    int status = 0;
    OsBuffer* buffer = OsDevice::AllocateBuffer(device, &p, "BatchState", &status);
    if (buffer != nullptr) {
        const int32_t policy =
            static_cast<int32_t>(GetResourceCachePolicy(nullptr, static_cast<int32_t>(usage)));
        OsBuffer::SetCachePolicy(buffer, &policy);
    }
    return buffer;
}

bool CreateInitializedGpuBuffer(GpuResource** out, BatchBuffer* batch, uint32_t size,
                                const void* data) {
    *out = nullptr;
    auto* resource = new GpuBufferResource();
    if (resource == nullptr) return false;
    if (!GpuResource::AllocateStorage(resource, batch->device, batch->commandBuffer, size, 0, 2,
                                      kKernelBufferUsage, 0, 0, false, false)) {
        delete resource;
        return false;
    }
    if (data != nullptr) {
        void* mapping = resource->Map(nullptr, kMapWrite);
        if (mapping == nullptr) {
            GpuResource::ReleaseAndDelete(resource, nullptr, nullptr);
            return false;
        }
        std::memcpy(mapping, data, size);
        resource->Unmap();
    }
    *out = resource;
    return true;
}

// Heaps.

bool BatchHeap::Allocate(BatchHeap* heap) {
    BatchBuffer* batch = heap->owner;
    heap->needsRenewal = 0;
    heap->buffer = CreateLinearBuffer(batch->device, heap->size, heap->usageCode);
    if (heap->buffer == nullptr) return false;
    heap->capacity = heap->size;
    return true;
}

bool BatchHeap::Renew(BatchHeap* heap) {
    if (heap->offset <= heap->useLimit && heap->needsRenewal == 0) return true;
    if (heap->buffer == nullptr) {
        heap->needsRenewal = 1;
        return false;
    }
    OsDevice* device = heap->owner->device;
    if (heap->mapping != nullptr) OsDevice::UnmapBuffer(device, heap->buffer);
    heap->mapping = nullptr;
    if (!MapPersistent(device, heap->buffer, kBatchMapRenew, &heap->mapping)) {
        heap->needsRenewal = 1;
        heap->offset = heap->capacity;
        return false;
    }
    heap->offset = kHeapStartOffset;
    heap->needsRenewal = 0;
    return true;
}

void BatchHeap::Release(BatchHeap* heap) {
    if (heap->buffer != nullptr && heap->owner != nullptr) {
        OsDevice* device = heap->owner->device;
        if (heap->mapping != nullptr) OsDevice::UnmapBuffer(device, heap->buffer);
        OsDevice::FreeBuffer(device, nullptr, heap->buffer);
    }
    heap->buffer = nullptr;
    heap->mapping = nullptr;
    heap->capacity = 0;
    heap->offset = 0;
}

bool BatchHeap::Allocate(BatchHeap* heap, uint32_t bytes, uint32_t alignment, uint32_t* offset) {
    const uint32_t start = AlignUp(heap->offset, alignment);
    if (uint64_t{start} + bytes > heap->capacity) {
        heap->needsRenewal = 1;
        if (heap->owner != nullptr) heap->owner->overflow = 1;
        return false;
    }
    heap->offset = start + bytes;
    *offset = start;
    return true;
}

// The batch.

void BatchBuffer::Init(BatchBuffer* batch) {
    *batch = BatchBuffer{};
    ChooseBatchSizes(GetIntSetting(Setting::ZIV_commandBufferSize),
                     GetIntSetting(Setting::ZIV_surfaceStateBufferSize), &batch->configuredCommand,
                     &batch->configuredSurfaceState);
    batch->configuredTotal = batch->configuredCommand + batch->configuredSurfaceState;
    // The use limit must leave a fresh batch room to draw: a limit at or
    // below what the batch start already holds would submit every draw.
    const int32_t limit = GetIntSetting(Setting::ZIV_commandBufferUseLimit);
    const uint32_t lowest = 2048;
    batch->useLimit = limit >= 0 ? std::max<uint32_t>(static_cast<uint32_t>(limit), lowest)
                                 : kDefaultBatchUseLimit;
    batch->batchValid = 1;
    for (int i = 0; i < 4; ++i) {
        BatchHeap& heap = batch->heap[i];
        heap.owner = batch;
        heap.usageCode = kHeapRows[i].usage;
        const int32_t size = GetIntSetting(kHeapRows[i].size);
        const int32_t percent = GetIntSetting(kHeapRows[i].percent);
        // A heap must hold at least its margin twice over, so that a fresh
        // heap always has room for one emission.
        const uint64_t smallest = uint64_t{kHeapRows[i].margin} * 2;
        heap.size = static_cast<uint32_t>(std::clamp<uint64_t>(
            size > 0 ? static_cast<uint64_t>(size) : 0, smallest, kLargestArea));
        heap.useLimit = HeapUseLimit(heap.size, static_cast<uint32_t>(std::clamp(percent, 0, 100)),
                                     kHeapRows[i].margin);
    }
    batch->heap[kHeapSurfaceState].owner = batch;
}

bool BatchBuffer::Create(BatchBuffer* batch, OsDevice* device, CommandBuffer* commandBuffer,
                         const HardwareFeatureRecord& features,
                         const WorkaroundTable* workarounds) {
    if (device == nullptr || commandBuffer == nullptr) return false;
    batch->commandBuffer = commandBuffer;
    batch->device = device;
    batch->features = features;
    batch->workarounds = workarounds;
    if (!CommandBuffer::Submit(commandBuffer, 0, 0, batch->configuredTotal)) return false;
    if (!StartBatch(batch)) return false;
    return AllocateBuffers(batch);
}

bool BatchBuffer::SetPlatform(BatchBuffer* batch, const PlatformRecord* platform,
                              const FeatureTable* features) {
    if (platform == nullptr || features == nullptr) return false;
    batch->platform = *platform;
    batch->platformReady = 1;
    return true;
}

bool BatchBuffer::CreateOptimizer(BatchBuffer* batch, const PlatformRecord& platform,
                                  const uint8_t* capabilities) {
    return CreateContextILOptimizer(platform, capabilities, &batch->optimizer) &&
           batch->optimizer != nullptr;
}

bool BatchBuffer::CreateSystemRoutine(BatchBuffer* batch) {
    return CreateSystemRoutineBuffers(batch, &batch->systemRoutine) == 1;
}

bool BatchBuffer::AllocateBuffers(BatchBuffer* batch) {
    batch->stampBuffer = CreateLinearBuffer(batch->device, kStampBufferBytes, kStampBufferUsage);
    if (batch->stampBuffer == nullptr ||
        !MapPersistent(batch->device, batch->stampBuffer, kBatchMapPersistent,
                       &batch->stampMapping)) {
        return false;
    }
    std::memset(batch->stampMapping, 0, 8);
    BatchHeap& dynamic = batch->heap[kHeapDynamicState];
    if (!BatchHeap::Allocate(&dynamic) ||
        !MapPersistent(batch->device, dynamic.buffer, kBatchMapPersistent, &dynamic.mapping)) {
        dynamic.needsRenewal = 1;
        dynamic.offset = dynamic.capacity;
        return false;
    }
    dynamic.offset = kHeapStartOffset;
    return AllocateInternalVertexBuffer(batch);
}

bool BatchBuffer::AllocateInternalVertexBuffer(BatchBuffer* batch) {
    const int32_t setting = GetIntSetting(Setting::ZIV_internalVertexBufferSize);
    const int32_t percent =
        std::clamp(GetIntSetting(Setting::ZIV_internalVertexBufferPercentUseLimit), 0, 100);
    const uint32_t v = static_cast<uint32_t>(std::clamp<int64_t>(
        setting, kMinimumInternalVertexBufferBytes, static_cast<int64_t>(kLargestArea)));
    if (v != batch->internalVertexSize) {
        batch->internalVertexSize = v;
        batch->internalVertexUseLimit = static_cast<uint32_t>(
            std::min<uint64_t>(uint64_t{v} * static_cast<uint32_t>(percent) / 100,
                               v - kMinimumInternalVertexBufferBytes));
    }
    batch->internalVertexUsed = 0;
    batch->internalVertexBuffer =
        CreateLinearBuffer(batch->device, batch->internalVertexSize, kInternalVertexUsage);
    if (batch->internalVertexBuffer == nullptr ||
        !MapPersistent(batch->device, batch->internalVertexBuffer, kBatchMapPersistent,
                       &batch->internalVertexMapping)) {
        batch->internalVertexSize = kMinimumInternalVertexBufferBytes;
        batch->internalVertexUseLimit = 0;
        return false;
    }
    return true;
}

bool BatchBuffer::RenewInternalVertexBuffer(BatchBuffer* batch) {
    if (batch->internalVertexUsed <= batch->internalVertexUseLimit) return true;
    if (batch->internalVertexBuffer == nullptr) {
        batch->batchValid = 0;
        return false;
    }
    if (batch->internalVertexMapping != nullptr) {
        OsDevice::UnmapBuffer(batch->device, batch->internalVertexBuffer);
    }
    batch->internalVertexMapping = nullptr;
    batch->internalVertexUsed = 0;
    if (!MapPersistent(batch->device, batch->internalVertexBuffer, kBatchMapRenew,
                       &batch->internalVertexMapping)) {
        batch->batchValid = 0;
        batch->internalVertexSize = kMinimumInternalVertexBufferBytes;
        batch->internalVertexUseLimit = 0;
        return false;
    }
    return true;
}

bool BatchBuffer::RenewDynamicStateHeap(BatchBuffer* batch) {
    if (BatchHeap::Renew(&batch->heap[kHeapDynamicState])) return true;
    batch->batchValid = 0;
    return false;
}

void BatchBuffer::ResetSurfaceStateArea(BatchBuffer* batch) {
    // The batch's null surface state at the start of the area stays.
    batch->heap[kHeapSurfaceState].offset = kHeapStartOffset;
    batch->heap[kHeapSurfaceState].needsRenewal = 0;
}

void BatchBuffer::Teardown(BatchBuffer* batch) {
    for (GpuResource*& resource : batch->clearKernelBuffers) {
        GpuResource::ReleaseAndDelete(resource, nullptr, &resource);
    }
    for (int i = kHeapConstants; i >= kHeapDynamicState; --i) BatchHeap::Release(&batch->heap[i]);
    FreeLinearBuffer(batch->device, batch->stampBuffer, batch->stampMapping);
    FreeLinearBuffer(batch->device, batch->internalVertexBuffer, batch->internalVertexMapping);
    ReleaseILOptimizer(&batch->optimizer);
    DestroySystemRoutineBuffers(batch, &batch->systemRoutine);
    batch->heap[kHeapSurfaceState] = BatchHeap{};
    batch->device = nullptr;
    batch->commandBuffer = nullptr;
    batch->batchStart = nullptr;
    batch->open = 0;
    batch->holdsCommands = 0;
}

bool BatchBuffer::StartBatch(BatchBuffer* batch) {
    CommandBuffer* buffer = batch->commandBuffer;
    batch->open = 0;
    if (buffer == nullptr || buffer->commandArea == nullptr || buffer->batchBo == nullptr) {
        return false;
    }
    const uint32_t m = buffer->batchSize;
    if (m < kSmallestCommandMemory) return false;
    uint32_t request = batch->heap[kHeapSurfaceState].size;
    if (m != batch->cachedMemorySize || request == 0) {
        batch->cachedMemorySize = m;
        if (m >= batch->configuredTotal) {
            batch->commandAreaSize = batch->configuredCommand;
            request = batch->configuredSurfaceState;
        } else {
            const uint64_t share = uint64_t{m} * batch->configuredCommand / batch->configuredTotal;
            uint64_t area = (share + kPageBytes - 1) / kPageBytes * kPageBytes;
            if (area - share > 2048) area -= kPageBytes;
            if (area < kMinimumBatchAreaBytes) {
                batch->commandAreaSize = kMinimumBatchAreaBytes;
                request = m - kMinimumBatchAreaBytes;
            } else {
                batch->commandAreaSize = static_cast<uint32_t>(area);
                request = m - batch->commandAreaSize;
                if (request < kMinimumBatchAreaBytes) {
                    request = kMinimumBatchAreaBytes;
                    batch->commandAreaSize = m - kMinimumBatchAreaBytes;
                }
            }
        }
    }
    uint8_t* area = nullptr;
    while (area == nullptr) {
        area = CommandBuffer::AllocateStateBuffer(buffer, request);
        if (area != nullptr || request < kMinimumBatchAreaBytes + kPageBytes) break;
        request -= kPageBytes;
    }
    if (area == nullptr) return false;
    // The command area never reaches into the memory the state area took.
    batch->commandAreaSize = std::min(batch->commandAreaSize, buffer->remaining);
    BatchHeap& surface = batch->heap[kHeapSurfaceState];
    surface.owner = batch;
    surface.mapping = area;
    surface.size = request;
    surface.capacity = request;
    surface.offset = 0;
    surface.needsRenewal = 0;
    batch->surfaceStateTag = kSurfaceStateOffsetTag;
    buffer->pendingLength = 0;
    batch->nearlyFull = 0;
    batch->holdsCommands = 0;
    batch->overflow = 0;
    batch->batchStart = buffer->commandArea;
    const uint32_t header[6] = {kBatchHeaderTemplateWord0, 0, 0, 0, 0, kBatchHeaderTemplateWord5};
    std::memcpy(batch->batchStart, header, kBatchHeaderSize);
    buffer->position = kBatchHeaderSize;
    batch->open = 1;
    return true;
}

int BatchBuffer::Submit(BatchBuffer* batch) {
    CommandBuffer* buffer = batch->commandBuffer;
    if (buffer == nullptr) return 0;
    int result = 1;
    if (batch->open != 0) {
        // Close: 32 zero bytes, then zeros up to a multiple of 16. The
        // closing must fit in front of the command buffer's own end word.
        const uint32_t offset = buffer->position;
        const uint32_t closed = (offset + kClosingZeroBytes + 15) & ~15u;
        if (uint64_t{closed} + 4 >
            uint64_t{buffer->remaining} + kBatchExtraBytes - kBatchHeaderBytes) {
            return 0;
        }
        std::memset(batch->batchStart + offset, 0, closed - offset);
        buffer->position = closed;
        FillHeader(batch);
        const bool grow =
            batch->nearlyFull != 0 || batch->heap[kHeapSurfaceState].needsRenewal != 0;
        if (GetBoolSetting(Setting::ZIV_disableKMD) || batch->batchValid == 0) {
            CommandBuffer::DiscardBatch(buffer);
            if (GetBoolSetting(Setting::ZIV_disableKMD))
                OsDevice::NoteBufferUse(batch->device, buffer);
            // The discarded batch's memory is reused for the next one.
            CommandBuffer::Submit(buffer, 0, 0, grow ? batch->configuredTotal : 0);
        } else if (!CommandBuffer::Submit(buffer, batch->submitFlag,
                                          static_cast<uint32_t>(batch->submitValue),
                                          grow ? batch->configuredTotal : 0)) {
            // Refused by the kernel (it stays current) or no next memory:
            // drop it rather than resubmitting it before every later draw.
            if (buffer->batchBo != nullptr) {
                CommandBuffer::DiscardBatch(buffer);
                CommandBuffer::Submit(buffer, 0, 0, batch->configuredTotal);
            }
            result = 0;
        }
    } else {
        // No open batch since a failed start: new memory of the configured
        // size, whatever the failed memory was.
        CommandBuffer::DiscardBatch(buffer);
        CommandBuffer::AllocateBatch(buffer, batch->configuredTotal);
    }
    batch->open = 0;
    batch->batchValid = 1;
    if (!StartBatch(batch)) {
        batch->batchValid = 0;
        result = 0;
    }
    if (!BatchHeap::Renew(&batch->heap[kHeapDynamicState])) {
        batch->batchValid = 0;
        result = 0;
    }
    if (!RenewInternalVertexBuffer(batch)) result = 0;
    ++batch->batchCount;
    batch->submittedStamp = batch->commandStamp;
    return result;
}

uint8_t* BatchBuffer::Reserve(BatchBuffer* batch, uint32_t bytes) {
    return ReserveBatchBytes(batch, bytes);
}

bool BatchBuffer::Emit(BatchBuffer* batch, const uint32_t* words, uint32_t count) {
    uint8_t* at = Reserve(batch, count * 4);
    if (at == nullptr) return false;
    std::memcpy(at, words, count * 4);
    return true;
}

uint32_t BatchBuffer::WriteOffset(const BatchBuffer* batch) {
    return batch->commandBuffer != nullptr ? batch->commandBuffer->position : 0;
}

void BatchBuffer::SetWriteOffset(BatchBuffer* batch, uint32_t offset) {
    if (batch->commandBuffer != nullptr) batch->commandBuffer->position = offset;
}

uint32_t BatchBuffer::FreeBytes(const BatchBuffer* batch) {
    if (batch->open == 0 || batch->commandBuffer == nullptr) return 0;
    const uint32_t used = batch->commandBuffer->position;
    return batch->commandAreaSize > used ? batch->commandAreaSize - used : 0;
}

uint32_t BatchBuffer::EndOffset(const BatchBuffer* batch) {
    return batch->open != 0 ? batch->commandAreaSize : 0;
}

uint32_t BatchBuffer::FreeRelocations(const BatchBuffer* batch) {
    const CommandBuffer* buffer = batch->commandBuffer;
    if (buffer == nullptr || buffer->relocationCount >= buffer->relocationCapacity) return 0;
    return buffer->relocationCapacity - buffer->relocationCount;
}

bool BatchBuffer::AllocateSurfaceState(BatchBuffer* batch, uint32_t bytes, uint32_t alignment,
                                       uint32_t* taggedOffset) {
    uint32_t offset = 0;
    if (batch->open == 0 ||
        !BatchHeap::Allocate(&batch->heap[kHeapSurfaceState], bytes, alignment, &offset)) {
        batch->overflow = 1;
        return false;
    }
    *taggedOffset = offset | batch->surfaceStateTag;
    return true;
}

uint8_t* BatchBuffer::Address(BatchBuffer* batch, uint32_t offset) {
    if ((offset & kSurfaceStateOffsetTag) != 0) {
        uint8_t* area = batch->heap[kHeapSurfaceState].mapping;
        return area != nullptr ? area + (offset & ~kSurfaceStateOffsetTag) : nullptr;
    }
    return batch->batchStart != nullptr ? batch->batchStart + offset : nullptr;
}
