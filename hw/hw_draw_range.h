// The primitive of an array or element draw, inline for the draw core that
// every glDrawArrays and glDrawElements runs through: the draw state, the
// primitive command's reservation and words, and what follows a primitive.
#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "hw/batch_reserve.h"
#include "hw/draw_state_check.h"
#include "hw/draw_state_emitter.h"
#include "hw/hw_context.h"
#include "hw/hw_draw.h"
#include "hw/hw_emit.h"
#include "hw/vertex_fetch.h"

inline constexpr uint32_t kHwCmdPrimitive = 0x7B000005;
inline constexpr uint32_t kHwPrimitivePredicateEnable = 1u << 8;

// The flushes that the per-primitive settings ask for after a primitive.
[[gnu::noinline]] void HwFlushAfterPrimitive(HwContext* hw, GLContext* context);
// The quad-primitive emission: the fragment key carries the quad bit while
// the state is written.
[[gnu::noinline]] bool HwEmitQuadDrawState(GLContext* context, HwContext* hw, int32_t topology);
// The index-buffer words of an indexed primitive command (and the empty
// index buffer the device needs for a start past the buffer's end).
[[gnu::noinline]] void HwAppendIndexedPrimitiveWords(GLContext* context, int32_t first,
                                                     uint32_t words[7]);

[[gnu::always_inline]] inline uint32_t HwPatchVertices(const GLContext* context) {
    return (context->device.hw.tessControlWord >> 3) & 0x3F;
}

// Hardware topology numbers of GL modes 0-13; patches are 31 + vertices.
[[gnu::always_inline]] inline uint32_t HwTopologyOf(GLenum mode, uint32_t patchVertices) {
    static constexpr uint8_t kTopologies[] = {
        1,   // GL_POINTS
        2,   // GL_LINES
        16,  // GL_LINE_LOOP
        3,   // GL_LINE_STRIP
        4,   // GL_TRIANGLES
        5,   // GL_TRIANGLE_STRIP
        6,   // GL_TRIANGLE_FAN
        7,   // GL_QUADS
        8,   // GL_QUAD_STRIP
        14,  // GL_POLYGON
        9,   // GL_LINES_ADJACENCY
        10,  // GL_LINE_STRIP_ADJACENCY
        11,  // GL_TRIANGLES_ADJACENCY
        12,  // GL_TRIANGLE_STRIP_ADJACENCY
    };
    if (mode == 0x000E) return 31 + patchVertices;  // GL_PATCHES
    if (mode < sizeof(kTopologies)) return kTopologies[mode];
    return kTopologies[0];
}

// The state before a primitive: kEmitWritten, kEmitRoomForPrimitive or
// kEmitDropped, as EmitDrawStateForPrimitive.
[[gnu::always_inline]] inline int HwDrawStateOf(GLContext* context, uint32_t topology) {
    if (context->draw.splitContinues != 0 || context->immediate.sameModeSkip != 0) {
        return kEmitWritten;
    }
    // The vertex the fetched ranges start at, for every draw: minus the
    // base vertex of an indexed draw. A set-up that runs (client data) puts
    // its own; one that does not (buffer objects only, nothing changed)
    // must not leave the previous draw's.
    const DrawCallRecord& record = context->draw.record;
    context->vertexFetch.fetchFirstVertex = record.indexed != 0 ? -record.baseVertex : 0;
    HwContext* hw = &context->device.hw;
    const StageKernel* fragment = hw->fragmentKernel;
    bool written;
    if ((topology == 7 || topology == 8) && fragment != nullptr && fragment->quadFlag != 0) {
        written = HwEmitQuadDrawState(context, hw, static_cast<int32_t>(topology));
    } else if (hw->sendStatePerPrimitive != 0) {
        written = HwContext::MarkAllDirtyAndEmit(hw, context, static_cast<int32_t>(topology));
    } else {
        return HwEmitDrawStateForPrimitive(hw, context, static_cast<int32_t>(topology));
    }
    return written ? kEmitWritten : kEmitDropped;
}

// The primitive command's 28 bytes reserved in a batch known to have room
// for them; null when the reservation fails.
[[gnu::always_inline]] inline uint32_t* HwReserveRoomyPrimitive(BatchBuffer* batch) {
    uint8_t* at = ReserveBatchBytes(batch, 28);
    if (at == nullptr) [[unlikely]] {
        batch->overflow = 0;
        return nullptr;
    }
    ++batch->commandStamp;
    return reinterpret_cast<uint32_t*>(at);
}

// Room for the 7 dwords of the primitive command, reserved (submitting and
// re-emitting the state first when the batch is nearly full); null when the
// draw is dropped.
[[gnu::always_inline]] inline uint32_t* HwReservePrimitive(GLContext* context) {
    BatchBuffer* batch = &context->device.batch;
    // The command buffer's counters read directly: every draw asks.
    const CommandBuffer* buffer = batch->commandBuffer;
    const uint32_t used = buffer != nullptr ? buffer->position : 0;
    bool full = uint64_t{batch->commandAreaSize} <= uint64_t{used} + 4096;
    batch->nearlyFull = full ? 1 : 0;
    const uint32_t freeRelocations =
        buffer != nullptr && buffer->relocationCount < buffer->relocationCapacity
            ? buffer->relocationCapacity - buffer->relocationCount
            : 0;
    if (!full && freeRelocations <= kEmitRelocationMargin - 1) full = true;
    if (full || batch->open == 0) [[unlikely]] {
        if (HwContext::SubmitAndReemit(&context->device.hw, context) == 0) return nullptr;
    }
    return HwReserveRoomyPrimitive(batch);
}

// Dword 0 of the primitive command. Conditional rendering: the GPU drops the
// draw when the predicate fails.
[[gnu::always_inline]] inline uint32_t HwPrimitiveHeader(const GLContext* context) {
    return kHwCmdPrimitive |
           (context->renderPredicateActive != 0 ? kHwPrimitivePredicateEnable : 0);
}

// The mid-batch preemption accounting of a primitive; marks the batch as
// holding a draw.
[[gnu::always_inline]] inline void HwCountPreemptionOf(GLContext* context, uint64_t cost) {
    HwContext* hw = &context->device.hw;
    BatchBuffer* batch = &context->device.batch;
    if (hw->batchStartByte != 0) {
        const int32_t threshold = GetIntSetting(Setting::ZIV_midBatchPreemptionThreshold);
        hw->preemptionVertexCount += static_cast<uint32_t>(cost);
        if (threshold > 0 && hw->preemptionVertexCount >= static_cast<uint32_t>(threshold)) {
            HwAppend(batch, &kCmdArbitrationCheck, 4);
            hw->preemptionVertexCount -= static_cast<uint32_t>(threshold);
        }
    }
    batch->holdsCommands = 1;
}

// The three per-primitive flush settings follow the send-state setting in
// adjacent bytes: one load tests them (most contexts have none).
static_assert(offsetof(HwContext, flushCachesPerPrimitive) ==
                      offsetof(HwContext, sendStatePerPrimitive) + 1 &&
                  offsetof(HwContext, flushBatchPerPrimitive) ==
                      offsetof(HwContext, sendStatePerPrimitive) + 2 &&
                  offsetof(HwContext, finishPerPrimitive) ==
                      offsetof(HwContext, sendStatePerPrimitive) + 3,
              "the per-primitive settings are adjacent bytes");
[[gnu::always_inline]] inline bool HwFlushesPerPrimitive(const HwContext* hw) {
    uint8_t flags[4];
    std::memcpy(flags, &hw->sendStatePerPrimitive, sizeof(flags));
    uint32_t word;
    std::memcpy(&word, flags, sizeof(word));
    return (word & ~uint32_t{0xFF}) != 0;  // bytes 1-3 (x86: little-endian)
}

[[gnu::always_inline]] inline void HwAfterPrimitiveOf(GLContext* context, uint64_t vertices) {
    HwContext* hw = &context->device.hw;
    HwCountPreemptionOf(context, vertices);
    ++hw->draws;
    if (HwFlushesPerPrimitive(hw)) [[unlikely]]
        HwFlushAfterPrimitive(hw, context);
}

// HwDrawRange: the draw state, then the primitive command of `count`
// vertices (or indices) from `first`.
[[gnu::always_inline]] inline void HwDrawRangeInline(GLContext* context, int32_t first,
                                                     int32_t count, GLenum mode) {
    HwContext* hw = &context->device.hw;
    const uint32_t topology =
        mode == 0x000E ? HwTopologyOf(mode, HwPatchVertices(context)) : HwTopologyOf(mode, 0);
    const int state = HwDrawStateOf(context, topology);
    if (state == kEmitDropped) [[unlikely]] {
        // No usable kernel: this draw's primitive is skipped; what the batch
        // already holds stays.
        ++hw->droppedDraws;
        return;
    }
    // A draw that wrote no state had its room checked by the emitter: the
    // batch is open and has the relocations and bytes the primitive needs,
    // so it is not nearly full.
    uint32_t* at;
    if (state == kEmitRoomForPrimitive) {
        BatchBuffer* batch = &context->device.batch;
        batch->nearlyFull = 0;
        // The batch is open with its command buffer: bytes below the
        // buffer's end need no more test (the primitive's accounting marks
        // the batch as holding commands).
        CommandBuffer* buffer = batch->commandBuffer;
        const uint32_t offset = buffer->position;
        if (uint64_t{offset} + 28 <= buffer->remaining) [[likely]] {
            buffer->position = offset + 28;
            ++batch->commandStamp;
            at = reinterpret_cast<uint32_t*>(batch->batchStart + offset);
        } else {
            at = HwReserveRoomyPrimitive(batch);
        }
    } else {
        at = HwReservePrimitive(context);
    }
    if (at == nullptr) [[unlikely]] {
        ++hw->droppedDraws;
        return;
    }
    // Dword 0 bit 10 and dword 1 bit 9 stay clear, bit 8 marks an indexed
    // draw. A sequential draw's words go straight into the batch; an indexed
    // one's are built first and copied once.
    const DrawCallRecord& record = context->draw.record;
    const VertexFetchState& vf = context->vertexFetch;
    const uint32_t instances =
        record.instanceCount > 0 ? static_cast<uint32_t>(record.instanceCount) : 1u;
    if (record.indexed != 0) {
        uint32_t words[7] = {HwPrimitiveHeader(context),
                             topology & 0x3F,
                             static_cast<uint32_t>(count),
                             0,
                             instances,
                             VertexFetchStartInstance(vf, record.baseInstance),
                             0};
        HwAppendIndexedPrimitiveWords(context, first, words);
        std::memcpy(at, words, sizeof(words));
    } else {
        at[0] = HwPrimitiveHeader(context);
        at[1] = topology & 0x3F;
        at[2] = static_cast<uint32_t>(count);
        at[3] = VertexFetchStartVertex(vf, first);
        at[4] = instances;
        at[5] = VertexFetchStartInstance(vf, record.baseInstance);
        at[6] = 0;
    }
    HwAfterPrimitiveOf(context, uint64_t{static_cast<uint32_t>(count)} * instances);
}
