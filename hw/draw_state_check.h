// The checks every draw's state emission starts with, inline for the draw
// path: room for the emission, and whether anything is to be written at all.
#pragma once

#include <cstdint>

#include "gl/core/gl_context.h"
#include "hw/batch_buffer.h"
#include "hw/draw_state_emitter.h"
#include "hw/hw_context.h"
#include "os/command_buffer.h"

// HwCheckDrawState's answer when the emitter has state to write.
inline constexpr int kEmitStateToWrite = 3;

// Room for a whole emission: the batch open and below its use limit, the
// heaps, relocations and command bytes of the margins. Marks what must be
// renewed when a heap or the command area lacks room.
[[gnu::always_inline]] inline bool HwEmissionRoomCheck(BatchBuffer* batch) {
    // Read from the command buffer directly: every draw asks.
    if (batch->open == 0) return false;
    const CommandBuffer* buffer = batch->commandBuffer;
    BatchHeap& dynamic = batch->heap[kHeapDynamicState];
    BatchHeap& surface = batch->heap[kHeapSurfaceState];
    const uint32_t used = buffer != nullptr ? buffer->position : 0;
    if (used >= batch->useLimit) return false;
    if (dynamic.capacity <= uint64_t{dynamic.offset} + kEmitDynamicStateMargin) {
        dynamic.needsRenewal = 1;
        return false;
    }
    if (surface.capacity <= uint64_t{surface.offset} + kEmitSurfaceStateMargin) {
        surface.needsRenewal = 1;
        return false;
    }
    // The margins added rather than the room subtracted: one test each.
    if (buffer == nullptr ||
        uint64_t{buffer->relocationCount} + kEmitRelocationMargin > buffer->relocationCapacity) {
        return false;
    }
    if (uint64_t{used} + kEmitCommandMargin > batch->commandAreaSize) {
        batch->nearlyFull = 1;
        return false;
    }
    return true;
}

[[gnu::always_inline]] inline bool HwPointRaster(const HwStateShadow* s, int32_t topology) {
    return topology == 1 || ((s->setup[1] >> 5) & 3) == 2;
}

// The clip dword with the triangle-tracking bit of a draw: set for triangle
// lists while neither tessellation nor the full emitter runs.
[[gnu::always_inline]] inline uint32_t HwTrackedClip1(uint32_t clip1, bool fullOrTessellation,
                                                      int32_t topology) {
    const bool on = !fullOrTessellation && topology == 4;
    return (clip1 & ~(1u << 18)) | (on ? 1u << 18 : 0);
}

// The stage's kernel is the one last selected and its variant still stands.
[[gnu::always_inline]] inline bool HwSelectionKept(const HwContext* hw, HwStage stage,
                                                   const StageKernel* kernel) {
    if (hw->selectedKernels[stage] != kernel) return false;
    if (kernel == nullptr) return true;
    const StageVariant* v = hw->selectedVariants[stage];
    return v != nullptr && kernel->current == v && kernel->usable != 0 && v->holder != nullptr;
}

// Whether the emission would stop at its "nothing dirty" exit without a
// change on the way: nothing dirty, no key written since the last
// selection, every stage on the variant selected then, the same tracking
// and point-raster bits. Nothing dirty means the full emitter runs only for
// configuration 3, which takes every stage.
[[gnu::always_inline]] inline bool HwNothingToEmit(const HwContext* hw, const BatchBuffer* batch,
                                                   int32_t config, int32_t topology) {
    if ((hw->dirty | hw->stageGroupMask | hw->stageKeyChanged | (hw->dirtyI & kHwDirtyL3Config)) !=
        0) {
        return false;
    }
    const HwStateShadow* s = hw->shadow;
    const bool geometry = config == 1 || config == 3;
    const bool tessellation = config >= 2;
    if (batch->features.triangleTracking != 0 &&
        HwTrackedClip1(s->clip[1], tessellation, topology) != s->clip[1]) {
        return false;
    }
    if (HwPointRaster(s, topology) != (hw->pointRasterFlag != 0)) return false;
    // The stages of SelectedStages, tested one by one: no list to build.
    if (hw->vertexKernel == nullptr || !HwSelectionKept(hw, kHwStageVertex, hw->vertexKernel)) {
        return false;
    }
    // Vertex and fragment alone, as last time: no other stage to test.
    if (config == 0 && hw->selectedExtraStages == 0) return true;
    if (!HwSelectionKept(hw, kHwStageGeometry, geometry ? hw->geometryKernel : nullptr)) {
        return false;
    }
    return HwSelectionKept(hw, kHwStageTessEval, tessellation ? hw->tessEvalKernel : nullptr) &&
           HwSelectionKept(hw, kHwStageTessControl, tessellation ? hw->tessControlKernel : nullptr);
}

// The emission's checks: kEmitDropped (no shadow, batch or configuration),
// kEmitNeedRoom (the batch lacks room for an emission), kEmitStateToWrite,
// else nothing to write: kEmitRoomForPrimitive when the batch also has the
// bytes of the primitive command beyond the margin, kEmitWritten otherwise.
[[gnu::always_inline]] inline int HwCheckDrawState(HwContext* hw, GLContext* context,
                                                   int32_t topology) {
    BatchBuffer* batch = &context->device.batch;
    if (hw->shadow == nullptr || batch->commandBuffer == nullptr) return kEmitDropped;
    const int32_t config = hw->pipelineConfiguration;
    if (static_cast<uint32_t>(config) > 3) return kEmitDropped;
    hw->lastTopology = topology;
    if (!HwEmissionRoomCheck(batch)) return kEmitNeedRoom;
    batch->overflow = 0;
    if (hw->vertexFetchInvalidated == 0 &&
        HwContext::InvalidateVertexFetchCacheIfWritten(hw, context) != 0) {
        hw->vertexFetchInvalidated = 1;
    }
    // A draw that changes nothing writes nothing: no snapshot to take.
    if (!HwNothingToEmit(hw, batch, config, topology)) return kEmitStateToWrite;
    // The room check left the relocations and the batch's opening to the
    // primitive; its bytes need more than the check's margin.
    return uint64_t{batch->commandBuffer->position} + kEmitCommandMargin < batch->commandAreaSize
               ? kEmitRoomForPrimitive
               : kEmitWritten;
}

// The rest of EmitDrawStateForPrimitive after HwCheckDrawState answered
// `checked`: the emission when there is state to write, the retry in a new
// batch when there was no room; kEmitWritten, kEmitRoomForPrimitive or
// kEmitDropped.
int EmitCheckedDrawState(HwContext* hw, GLContext* context, int32_t topology, int checked);

// EmitDrawStateForPrimitive with its checks inline.
[[gnu::always_inline]] inline int HwEmitDrawStateForPrimitive(HwContext* hw, GLContext* context,
                                                              int32_t topology) {
    const int checked = HwCheckDrawState(hw, context, topology);
    if (checked == kEmitRoomForPrimitive) [[likely]]
        return checked;
    return EmitCheckedDrawState(hw, context, topology, checked);
}
