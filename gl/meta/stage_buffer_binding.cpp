#include "gl/meta/stage_buffer_binding.h"

#include <cstring>

#include "gl/core/buffer_store.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "hw/buffer_surface_state.h"
#include "hw/hw_state_shadow.h"
#include "hw/surface_slots.h"
#include "os/gpu_resource.h"

void StageBufferBinding::Init(StageBufferBinding* binding, uint32_t kind) {
    std::memset(binding, 0, sizeof(*binding));
    binding->kind = kStageBindingUnbound;
    binding->surfaceKind = kind;
}

void StageBufferBinding::Unbind(StageBufferBinding* binding, GLContext* context) {
    if (binding->kind == kStageBindingUnbound) return;
    // The shadow entry is left holding no buffer.
    if (context != nullptr) Emit(binding, context, nullptr, binding->builtSize, binding->slotBase);
    ++binding->emitCount;
    binding->kind = kStageBindingUnbound;
}

int StageBufferBinding::Bind(StageBufferBinding* binding, GLContext* context, BufferStore* store,
                             int32_t stage, uint32_t slot, int64_t offset, int64_t size,
                             uint32_t slotBase) {
    if (store == nullptr || !BufferStore::MoveToGpu(store, context)) return 0;
    const UploadBuffer* holder = store->uploadBuffer;
    const uint64_t storage = holder != nullptr ? UploadBuffer::StorageSize(holder) : 0;
    if (size == 0) size = store->size;
    if (size <= 0 || offset < 0) return 0;
    // Both are non-negative: their sum fits in 64 unsigned bits, and once
    // within the data it fits in 32.
    const uint64_t end = static_cast<uint64_t>(offset) + static_cast<uint64_t>(size);
    if (end > store->size || uint64_t{store->offset} + end > storage) return 0;
    binding->stage = stage;
    binding->slot = slot;
    binding->wordA = store->offset + static_cast<uint32_t>(offset);
    binding->wordB = store->stamp;
    Emit(binding, context, holder, static_cast<uint32_t>(size), slotBase);
    return 1;
}

void StageBufferBinding::Emit(StageBufferBinding* binding, GLContext* context,
                              const UploadBuffer* holder, uint32_t size, uint32_t slotBase) {
    const uint32_t kind = binding->surfaceKind;
    SurfaceStateRecord state{};
    std::memcpy(state.dwords, binding->surfaceState, sizeof(state.dwords));
    if (binding->builtSize != size || binding->kind == kStageBindingUnbound) {
        const OsBuffer* buffer =
            holder != nullptr && holder->resource != nullptr ? holder->resource->buffer : nullptr;
        if (kind == kStageBindingUniform) {
            BuildBufferSurfaceState(&state, buffer, size);
        } else {
            BuildRawBufferSurfaceState(&state, buffer, size);
        }
        std::memcpy(binding->surfaceState, state.dwords, sizeof(state.dwords));
        binding->builtSize = size;
    }
    binding->kind = kind;
    binding->slotBase = slotBase;
    const bool compute = binding->stage == kHwStageCompute;
    const uint32_t a = binding->wordA;
    const uint32_t b = binding->wordB;
    const uint32_t slot = binding->slot;
    switch (kind) {
        case kStageBindingUniform:
            if (compute) {
                BindHwComputeBufferSurface(context, &state, a, holder, b, slot);
            } else {
                BindHwStageBufferSurface(context, binding->stage, &state, a, holder, b, slot);
            }
            break;
        case kStageBindingAtomicCounter:
            if (compute) {
                BindHwComputeSecondSurface(context, &state, a, holder, b, slot, slotBase);
            } else {
                BindHwStageSecondSurface(context, binding->stage, &state, a, holder, b, slot,
                                         slotBase);
            }
            break;
        case kStageBindingShaderStorage:
            if (compute) {
                BindHwComputeSecondSurfaceAt(context, &state, a, holder, b, slot);
            } else {
                BindHwStageSecondSurfaceAt(context, binding->stage, &state, a, holder, b, slot);
            }
            break;
        default:
            break;
    }
}
