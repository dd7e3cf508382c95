#include "hw/relocated_address.h"

#include <cstring>

#include "gl/core/gl_context.h"
#include "hw/batch_buffer.h"
#include "os/command_buffer.h"
#include "os/libdrm_functions.h"
#include "os/os_buffer.h"

namespace {

// Inlined into WriteRelocatedAddress: a new batch writes some twenty.
[[gnu::always_inline]] inline void Domains(uint32_t usage, uint32_t* readDomains,
                                           uint32_t* writeDomain) {
    uint32_t read = kDomainInstruction;
    uint32_t written = kDomainNone;
    if (usage == 0 || (usage >= 5 && usage <= 7) || (usage >= 338 && usage <= 345)) {
        read = kDomainRender;
        written = kDomainRender;
    } else if (usage >= 8 && usage <= 40) {
        read = kDomainVertex;
    } else if (usage >= 730 && usage <= 793) {
        read = kDomainRender;
    } else if (usage == 1 || usage == 45 || usage == 94 || usage == 143 || usage == 192 ||
               usage == 241 || usage == 290) {
        read = kDomainNone;
    }
    *readDomains = read;
    *writeDomain = written;
}

}  // namespace

void GetRelocationDomains(uint32_t usage, uint32_t* readDomains, uint32_t* writeDomain) {
    Domains(usage, readDomains, writeDomain);
}

void WriteRelocatedAddress(BatchBuffer* batch, uint32_t offset, OsBuffer* target, uint32_t delta,
                           uint32_t usage, bool write) {
    CommandBuffer* buffer = batch->commandBuffer;
    if (target == nullptr || target->bo == nullptr) {
        batch->batchValid = 0;
        return;
    }
    if (buffer == nullptr || batch->open == 0 ||
        buffer->relocationCount >= buffer->relocationCapacity) {
        batch->overflow = 1;
        return;
    }
    const uint64_t stamp = batch->commandStamp + 1;
    if (write) {
        target->secondBatchStamp = stamp;
    } else {
        target->firstBatchStamp = stamp;
    }
    uint32_t read = 0;
    uint32_t written = 0;
    Domains(usage, &read, &written);
    drm_intel_bo* object = buffer->batchBo;
    uint32_t at = offset + kBatchHeaderBytes;
    uint8_t* word = batch->batchStart != nullptr ? batch->batchStart + offset : nullptr;
    if ((offset & kSurfaceStateOffsetTag) != 0) {
        object = buffer->stateBo;
        at = offset & ~kSurfaceStateOffsetTag;
        uint8_t* area = batch->heap[kHeapSurfaceState].mapping;
        word = area != nullptr ? area + at : nullptr;
    }
    if (object == nullptr) {
        batch->batchValid = 0;
        return;
    }
    if (word != nullptr) {
        const uint32_t value = static_cast<uint32_t>(target->bo->offset64) + delta;
        std::memcpy(word, &value, 4);
    }
    GetLibdrmFunctions().boEmitReloc(object, at, target->bo, delta, read, written);
    ++buffer->relocationCount;
}

void WriteRelocatedAddress(GLContext* context, uint32_t offset, OsBuffer* target, uint32_t delta,
                           uint32_t usage, bool write) {
    WriteRelocatedAddress(&context->device.batch, offset, target, delta, usage, write);
}
