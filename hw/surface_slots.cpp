#include "hw/surface_slots.h"

#include <cstring>

#include "gl/core/buffer_object.h"
#include "gl/core/compute_dispatch.h"
#include "gl/core/gl_context.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "hw/buffer_surface_state.h"
#include "hw/hw_context.h"
#include "hw/hw_draw.h"
#include "os/gpu_resource.h"

namespace {

// Binding-table dirty group of stages 0-4 (vertex, geometry, fragment,
// tessellation control, tessellation evaluation).
constexpr uint64_t kBindingTableDirty[kHwGraphicsStages] = {
    HwDirty('D', 2), HwDirty('D', 5), HwDirty('D', 6), HwDirty('D', 3), HwDirty('D', 4)};
constexpr uint32_t kFlushWrittenResource = 5;

GpuResource* ResourceOf(const UploadBuffer* holder) {
    return holder != nullptr ? holder->resource : nullptr;
}

// A resource the current batch writes must be written before it is read
// through a new binding.
void FlushIfWrittenByBatch(GLContext* context, const GpuResource* resource) {
    const BatchBuffer& batch = context->device.batch;
    if (resource == nullptr || batch.tracksWrittenResources == 0) return;
    if (resource->writeBatch > batch.batchCount) FlushBatch(context, kFlushWrittenResource);
}

// Stores a buffer binding unless the slot holds the same resource, storage
// and words; true when the slot changed. A resource whose storage was
// replaced (a buffer given new data) is a change: the slot must not keep
// the released storage.
bool StoreSlot(HwSurfaceRecord* slot, uint32_t* changed, uint32_t index,
               const SurfaceStateRecord* state, uint32_t a, GpuResource* resource, uint32_t b) {
    OsBuffer* storage = resource != nullptr ? resource->buffer : nullptr;
    if (slot->resource == resource && slot->buffer == storage && slot->delta == a &&
        slot->wordB == b) {
        return false;
    }
    slot->resource = resource;
    slot->buffer = storage;
    std::memcpy(slot->state, state->dwords, sizeof(slot->state));
    slot->delta = a;
    slot->wordB = b;
    *changed |= 1u << index;
    return true;
}

HwStateShadow* GraphicsShadow(GLContext* context, int stage) {
    if (stage < 0 || stage >= kHwGraphicsStages) return nullptr;
    return context->device.hw.shadow;
}

void StageFirst(GLContext* context, int stage, const SurfaceStateRecord* state, uint32_t a,
                const UploadBuffer* holder, uint32_t b, uint32_t slot) {
    GpuResource* resource = ResourceOf(holder);
    FlushIfWrittenByBatch(context, resource);
    HwStateShadow* s = GraphicsShadow(context, stage);
    if (s == nullptr || slot >= kStageSlots) return;
    if (StoreSlot(&s->buffers[stage][slot], &s->bufferSlotMask[stage], slot, state, a, resource,
                  b)) {
        context->device.hw.dirty |= kBindingTableDirty[stage];
    }
}

void StageSecond(GLContext* context, int stage, const SurfaceStateRecord* state, uint32_t a,
                 const UploadBuffer* holder, uint32_t b, uint32_t slot) {
    HwStateShadow* s = GraphicsShadow(context, stage);
    if (s == nullptr || slot >= kStageSecondSlots) return;
    if (StoreSlot(&s->images[stage][slot], &s->imageSlotMask[stage], slot, state, a,
                  ResourceOf(holder), b)) {
        context->device.hw.dirty |= kBindingTableDirty[stage];
    }
}

void ComputeSecond(GLContext* context, const SurfaceStateRecord* state, uint32_t a,
                   const UploadBuffer* holder, uint32_t b, uint32_t slot) {
    HwContext* hw = &context->device.hw;
    HwComputeBlock* block = hw->computeBlock;
    if (block == nullptr || slot >= kStageSecondSlots) return;
    if (StoreSlot(&block->images[slot], &block->imageMask, slot, state, a, ResourceOf(holder), b)) {
        hw->computeDirty |= kComputeDirtySurfaces;
    }
}

// An image slot follows its binding; true when it changed.
bool FollowImage(HwSurfaceRecord* slot, uint32_t* changed, uint32_t index,
                 const HwImageBinding* binding, bool raw) {
    if (binding == nullptr) {
        if (slot->resource == nullptr && slot->buffer == nullptr) return false;
        slot->resource = nullptr;
        slot->buffer = nullptr;
        slot->wordB = 0;
        *changed |= 1u << index;
        return true;
    }
    if (slot->wordB == binding->stamp) return false;
    if (binding->valid != 0) {
        std::memcpy(slot->state, raw ? binding->rawState : binding->typedState,
                    sizeof(slot->state));
        slot->resource = binding->resource;
        slot->buffer = binding->buffer;
    } else {
        slot->resource = nullptr;
        slot->buffer = nullptr;
    }
    slot->wordB = binding->stamp;
    *changed |= 1u << index;
    return true;
}

// Typed then raw; true when either slot changed.
bool FollowImageSlots(HwSurfaceRecord* slots, uint32_t* changed, const HwImageBinding* binding,
                      uint32_t typedSlot, int32_t rawSlot, uint32_t slotBase) {
    bool any = false;
    const uint32_t typed = slotBase + typedSlot;
    if (typed < kStageSecondSlots) {
        any |= FollowImage(&slots[typed], changed, typed, binding, false);
    }
    if (rawSlot >= 0 && rawSlot < kStageSecondSlots) {
        const auto raw = static_cast<uint32_t>(rawSlot);
        any |= FollowImage(&slots[raw], changed, raw, binding, true);
    }
    return any;
}

}  // namespace

uint64_t HwBindingTableDirty(int stage) {
    return stage >= 0 && stage < kHwGraphicsStages ? kBindingTableDirty[stage] : 0;
}

void BindHwStageBufferSurface(GLContext* context, int stage, const SurfaceStateRecord* state,
                              uint32_t a, const UploadBuffer* holder, uint32_t b, uint32_t slot) {
    StageFirst(context, stage, state, a, holder, b, slot);
}

void ForgetHwStageBufferResource(GLContext* context, const GpuResource* resource) {
    if (context == nullptr || resource == nullptr) return;
    for (int stage = 0; stage < kHwGraphicsStages; ++stage) {
        HwStateShadow* s = GraphicsShadow(context, stage);
        if (s == nullptr) return;
        for (uint32_t slot = 0; slot < kStageSlots; ++slot) {
            HwSurfaceRecord& record = s->buffers[stage][slot];
            if (record.resource != resource) continue;
            record.resource = nullptr;
            record.buffer = nullptr;
            record.wordB = 0;
            context->device.hw.dirty |= kBindingTableDirty[stage];
        }
    }
}

HwComputeBlock* BindHwComputeBufferSurface(GLContext* context, const SurfaceStateRecord* state,
                                           uint32_t a, const UploadBuffer* holder, uint32_t b,
                                           uint32_t slot) {
    GpuResource* resource = ResourceOf(holder);
    FlushIfWrittenByBatch(context, resource);
    HwContext* hw = &context->device.hw;
    HwComputeBlock* block = hw->computeBlock;
    if (block == nullptr || slot >= kStageSlots) return block;
    if (StoreSlot(&block->buffers[slot], &block->bufferMask, slot, state, a, resource, b)) {
        hw->computeDirty |= kComputeDirtySurfaces;
    }
    return block;
}

void RefreshComputeBufferSurface(GLContext* context) {
    HwContext* hw = &context->device.hw;
    HwComputeBlock* block = hw->computeBlock;
    if (block == nullptr) return;
    for (uint32_t slot = 0; slot < kStageSlots; ++slot) {
        HwSurfaceRecord& record = block->buffers[slot];
        if (record.resource == nullptr || record.resource->buffer == record.buffer) continue;
        record.buffer = record.resource->buffer;
        block->bufferMask |= 1u << slot;
        hw->computeDirty |= kComputeDirtySurfaces;
    }
}

void BindHwStageSecondSurface(GLContext* context, int stage, const SurfaceStateRecord* state,
                              uint32_t a, const UploadBuffer* holder, uint32_t b, uint32_t slot,
                              uint32_t slotBase) {
    StageSecond(context, stage, state, a, holder, b, slotBase + slot);
}

void BindHwComputeSecondSurface(GLContext* context, const SurfaceStateRecord* state, uint32_t a,
                                const UploadBuffer* holder, uint32_t b, uint32_t slot,
                                uint32_t slotBase) {
    ComputeSecond(context, state, a, holder, b, slotBase + slot);
}

void BindHwStageSecondSurfaceAt(GLContext* context, int stage, const SurfaceStateRecord* state,
                                uint32_t a, const UploadBuffer* holder, uint32_t b, uint32_t slot) {
    StageSecond(context, stage, state, a, holder, b, slot);
}

void BindHwComputeSecondSurfaceAt(GLContext* context, const SurfaceStateRecord* state, uint32_t a,
                                  const UploadBuffer* holder, uint32_t b, uint32_t slot) {
    ComputeSecond(context, state, a, holder, b, slot);
}

void BindHwStageImageSurfaces(GLContext* context, int stage, const HwImageBinding* binding,
                              uint32_t typedSlot, int32_t rawSlot, uint32_t slotBase) {
    HwStateShadow* s = GraphicsShadow(context, stage);
    if (s == nullptr) return;
    if (FollowImageSlots(s->images[stage], &s->imageSlotMask[stage], binding, typedSlot, rawSlot,
                         slotBase)) {
        context->device.hw.dirty |= kBindingTableDirty[stage];
    }
}

void BindHwComputeImageSurfaces(GLContext* context, const HwImageBinding* binding,
                                uint32_t typedSlot, int32_t rawSlot, uint32_t slotBase) {
    HwContext* hw = &context->device.hw;
    HwComputeBlock* block = hw->computeBlock;
    if (block == nullptr) return;
    if (FollowImageSlots(block->images, &block->imageMask, binding, typedSlot, rawSlot, slotBase)) {
        hw->computeDirty |= kComputeDirtySurfaces;
    }
}

void BindHwDispatchIndirectSurface(GLContext* context) {
    HwContext* hw = &context->device.hw;
    HwComputeBlock* block = hw->computeBlock;
    const BufferObject* object = context->bufferState.bindings[kDispatchIndirectBufferIndex];
    const DispatchParameters* parameters = ContextDispatchParameters(context);
    if (block == nullptr || object == nullptr || object->name == 0) return;
    GpuResource* resource = ResourceOf(object->store.uploadBuffer);
    const auto offset =
        static_cast<uint32_t>(parameters != nullptr ? parameters->indirectOffset : 0);
    HwSurfaceRecord& slot = block->indirect;
    if (slot.resource == resource && slot.delta == offset) return;
    slot.resource = resource;
    slot.buffer = resource != nullptr ? resource->buffer : nullptr;
    slot.delta = offset;
    slot.wordB = 0;
    block->indirectPresent = 1;
    SurfaceStateRecord state{};
    BuildRawBufferSurfaceStateB(&state, slot.buffer, static_cast<uint32_t>(object->size));
    std::memcpy(slot.state, state.dwords, sizeof(slot.state));
    hw->computeDirty |= kComputeDirtySurfaces;
}

namespace {

// A typed slot word of -1 names no slot: it is moved past the last one.
uint32_t TypedImageSlot(int32_t slotWord) {
    return slotWord >= 0 ? static_cast<uint32_t>(slotWord) : uint32_t{kStageSecondSlots};
}

uint32_t TypedImageBase(int32_t slotWord, uint32_t firstSlot) {
    return slotWord >= 0 ? firstSlot : 0;
}

}  // namespace

void HwContext::BindStageImage(GLContext* context, uint32_t programType,
                               const HwImageBinding* surface, int32_t slotWord, int32_t secondWord,
                               uint32_t firstSlot) {
    if (programType >= static_cast<uint32_t>(kHwGraphicsStages)) return;
    BindHwStageImageSurfaces(context, static_cast<int>(programType), surface,
                             TypedImageSlot(slotWord), secondWord,
                             TypedImageBase(slotWord, firstSlot));
}

void HwContext::BindComputeImage(GLContext* context, const HwImageBinding* surface,
                                 int32_t slotWord, int32_t secondWord, uint32_t firstSlot) {
    BindHwComputeImageSurfaces(context, surface, TypedImageSlot(slotWord), secondWord,
                               TypedImageBase(slotWord, firstSlot));
}
