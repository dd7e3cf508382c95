#include "os/constant_upload_ring.h"

#include <cstring>

#include "os/surface_layout.h"

namespace {

constexpr uint32_t kStorageGrowth = 16;
constexpr uint32_t kStoragePageSize = 4096;
constexpr uint32_t kDiscardAndWrite = kMapDiscard | kMapWrite;

// Maps the storage without waiting; every new mapping raises the generation.
uint32_t MapStorage(ConstantUploadRing* ring, GpuResourceContext* context) {
    if (!ring->resource->Map(context, kMapNoWait)) {
        ring->mapped = 0;
        return kRingOutOfMemory;
    }
    ++ring->generation;
    ring->mapped = 1;
    return 0;
}

void ReleaseStorage(ConstantUploadRing* ring, GpuResourceContext* context) {
    if (ring->mapped) {
        ring->resource->Unmap();
        ring->mapped = 0;
    }
    if (!ring->resource->IsEmpty()) ring->resource->Release(context);
}

}  // namespace

bool ConstantUploadRing::Init(ConstantUploadRing* ring) {
    ring->lastBlockStart = 0;
    ring->used = 0;
    ring->size = 0;
    ring->largestReservation = 0;
    ring->generation = 0;
    ring->mapped = 0;
    ring->resource = new GpuBufferResource();
    ring->surfaceState = BufferSurfaceStateTemplate();
    return ring->resource != nullptr;
}

uint32_t ConstantUploadRing::Reserve(ConstantUploadRing* ring, GpuResourceContext* context,
                                     uint32_t count, uint32_t) {
    uint32_t result = 0;
    if (count > ring->largestReservation) result = Reallocate(ring, context, count);
    if (uint64_t{ring->used} + count >= ring->size) return Restart(ring, context);
    return result;
}

uint32_t ConstantUploadRing::Reallocate(ConstantUploadRing* ring, GpuResourceContext* context,
                                        uint32_t count) {
    if (!ring->resource) return kRingOutOfMemory;
    if (ring->largestReservation) ReleaseStorage(ring, context);

    ring->largestReservation = count;
    // Sized in 64 bits; a size past 32 bits is clamped, and the allocation
    // then refuses it.
    uint64_t size = AlignUp(uint64_t{count} * kStorageGrowth, kStoragePageSize);
    if (size < kRingMinimumSize) size = kRingMinimumSize;
    if (size > UINT32_MAX) size = UINT32_MAX & ~uint64_t{kStoragePageSize - 1};
    ring->size = static_cast<uint32_t>(size);
    if (!GpuResource::AllocateStorage(ring->resource, context->Device(),
                                      context->GetCommandBuffer(), ring->size, 0, 0,
                                      kRingResourceUsage, 0, 0, true, false)) {
        ring->largestReservation = 0;
        return kRingOutOfMemory;
    }

    BuildBufferSurfaceState(&ring->surfaceState, ring->resource->buffer, ring->size);
    ring->lastBlockStart = 0;
    ring->used = 0;
    return MapStorage(ring, context);
}

uint32_t ConstantUploadRing::Restart(ConstantUploadRing* ring, GpuResourceContext* context) {
    // Without storage there is no buffer object to replace.
    if (!ring->resource || ring->resource->IsEmpty()) {
        ring->mapped = 0;
        return kRingInvalidOperation;
    }
    OsBuffer* buffer = ring->resource->buffer;
    void* pointer = nullptr;
    uint32_t pitch = 0;
    if (OsDevice::MapBuffer(buffer->device, buffer, kDiscardAndWrite, &pointer, &pitch,
                            context ? context->GetCommandBuffer() : nullptr) != 0) {
        ring->mapped = 0;
        return kRingInvalidOperation;
    }
    ring->lastBlockStart = 0;
    ring->used = 0;
    return MapStorage(ring, context);
}

uint32_t ConstantUploadRing::Append(ConstantUploadRing* ring, GpuResourceContext*, uint32_t length,
                                    const void* data) {
    if (!ring->resource) return kRingInvalidOperation;
    const uint64_t block = AlignUp(length, kRingBlockAlignment);
    // The room is checked before anything is written into the mapping.
    auto* base = static_cast<uint8_t*>(ring->resource->cpuPointer);
    if (!ring->mapped || !base || ring->used + block > ring->size) return kRingInvalidOperation;
    ring->lastBlockStart = ring->used;
    ring->used += static_cast<uint32_t>(block);
    if (length) memcpy(base + ring->lastBlockStart, data, length);
    return 0;
}

void ConstantUploadRing::Release(ConstantUploadRing* ring, GpuResourceContext* context) {
    if (ring->resource) ReleaseStorage(ring, context);
}

void ConstantUploadRing::Detach(ConstantUploadRing* ring) {
    delete ring->resource;
    ring->resource = nullptr;
}
