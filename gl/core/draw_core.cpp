#include "gl/core/draw_core.h"

#include <algorithm>
#include <cstring>

#include "dri/settings.h"
#include "gl/core/context_state_word.h"
#include "gl/core/draw_core_inline.h"
#include "gl/core/feedback_capture.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/transform_feedback_object.h"
#include "hw/hw_context.h"
#include "hw/hw_draw.h"
#include "hw/hw_draw_range.h"

namespace {

// Draws whose vertex counts live on the GPU: the write offsets can no longer
// be followed on the CPU.
void StopCpuOffsetTracking(GLContext* context) {
    if (TransformFeedbackObject* object = PrepareTransformFeedbackBuffers(context)) {
        object->cpuCountable = 0;
    }
}

uint32_t HardwareRestartValue(const DrawCallRecord& record) {
    if (record.indexed == 0) return 0xFFFFFFFF;
    switch (record.indexType) {
        case GL_UNSIGNED_BYTE:
            return 0xFF;
        case GL_UNSIGNED_SHORT:
            return 0xFFFF;
        case GL_UNSIGNED_INT:
            return 0xFFFFFFFF;
        default:
            return 0;
    }
}

uint32_t ReadIndex(const uint8_t* at, uint32_t width) {
    if (width == 1) return *at;
    if (width == 2) {
        uint16_t value;
        std::memcpy(&value, at, sizeof(value));
        return value;
    }
    uint32_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

}  // namespace

bool UploadDrawIndices(GLContext* context, DrawCallRecord& record) {
    if (record.indexed == 0 || record.indexStore == nullptr ||
        record.indexStore->gpuResident != 0) {
        return true;
    }
    bool uploaded = false;
    if (record.sourceKind == kIndicesFromClient) {
        uploaded = UploadClientIndices(context, record.count);
    } else if (record.sourceKind == kIndicesGenerated) {
        uploaded = GenerateSequentialIndices(context, record.count);
    } else {
        return false;
    }
    if (!uploaded) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return false;
    }
    return true;
}

uint32_t IndexTypeBytes(GLenum type) {
    switch (type) {
        case GL_UNSIGNED_BYTE:
            return 1;
        case GL_UNSIGNED_SHORT:
            return 2;
        case GL_UNSIGNED_INT:
            return 4;
        default:
            return 0;
    }
}

void DrawArraysCore(GLContext* context, GLenum mode, int32_t count) {
    DrawArraysCoreInline(context, mode, count, true);
}

void DrawArraysCoreES(GLContext* context, GLenum mode, int32_t count) {
    DrawArraysCoreInline(context, mode, count, false);
}

void DrawIndirectCore(GLContext* context, GLenum mode, GpuResource* indirect, uint64_t offset,
                      int32_t drawCount, int32_t stride) {
    DrawCallRecord& record = context->draw.record;
    NoteAttributesOutsideArrays(context);
    UpdateDrawInputDirtyBits(context);
    StopCpuOffsetTracking(context);
    if (record.indexed == 0) {
        HwDrawArraysIndirect(context, mode, indirect, offset, drawCount, stride);
    } else {
        // Restart is switched on in the hardware state for this draw only.
        const bool restart = (context->draw.restart.enables & kRestartEnabled) != 0;
        if (restart) SetHwCutIndexEnable(context, true);
        HwDrawElementsIndirect(context, mode, indirect, offset, drawCount, stride);
        if (restart) SetHwCutIndexEnable(context, false);
    }
    RecordUploadStatistics(record);
    FinishDraw(context, true);
}

void DrawTransformFeedbackFromBuffer(GLContext* context, GLenum mode, GpuResource* counters,
                                     uint64_t offset, int32_t instanceCount) {
    UpdateDrawInputDirtyBits(context);
    StopCpuOffsetTracking(context);
    HwDrawWithCountFromBuffer(context, mode, counters, offset, instanceCount);
    RecordUploadStatistics(context->draw.record);
    FinishDraw(context, true);
}

void DrawTransformFeedbackAuto(GLContext* context, GLenum mode, int32_t instanceCount) {
    UpdateDrawInputDirtyBits(context);
    HwContext::WriteFenceStamp(&context->device.hw, context);
    StopCpuOffsetTracking(context);
    HwDrawStreamOutput(context, mode, instanceCount);
    FinishDraw(context, true);
}

bool CanHardwareHandlePrimitiveRestart(GLContext* context, GLenum mode) {
    switch (mode) {
        case GL_LINE_LOOP:
        case GL_TRIANGLE_FAN:
        case GL_QUADS:
        case GL_QUAD_STRIP:
        case GL_POLYGON:
            return false;
        default:
            break;
    }
    const PrimitiveRestartState& restart = context->draw.restart;
    if ((restart.enables & kRestartFixedIndex) != 0) return true;
    return restart.hardwareIndex == HardwareRestartValue(context->draw.record);
}

const uint8_t* DrawIndexBytes(GLContext* context, uint64_t* available) {
    const DrawCallRecord& record = context->draw.record;
    const uint32_t width = IndexTypeBytes(record.indexType);
    BufferStore* store = record.elementStore;
    *available = 0;
    if (width == 0 || store == nullptr) return nullptr;
    const uint8_t* base = nullptr;
    // Indices of an element buffer are read through its store's mapping:
    // its CPU pointer may be null once the data lives in GPU storage.
    if (record.sourceKind == kIndicesFromClient && record.indicesInBuffer == 0) {
        base = static_cast<const uint8_t*>(store->cpuPointer);
    } else {
        if (store->gpuResident != 0 && store->mappedPointer == nullptr) {
            BufferStore::Map(store, context, kStoreMapRead);
        }
        base = store->mappedPointer != nullptr
                   ? static_cast<const uint8_t*>(store->mappedPointer) + store->offset
                   : nullptr;
    }
    if (base == nullptr) return nullptr;
    // Only indices that lie wholly inside the store are read.
    const uint64_t storeBytes = store->size;
    const uint64_t start = record.indexOffset;
    *available = storeBytes > start ? (storeBytes - start) / width : 0;
    return base + start;
}

uint32_t ReadDrawIndex(const uint8_t* indices, uint64_t i, uint32_t width) {
    return ReadIndex(indices + i * width, width);
}

void SplitDrawAtRestartIndices(GLContext* context, int32_t first, int32_t count, GLenum mode) {
    DrawPathState& draw = context->draw;
    const uint32_t width = IndexTypeBytes(draw.record.indexType);
    uint64_t available = 0;
    const uint8_t* indices =
        count > 0 && first >= 0 ? DrawIndexBytes(context, &available) : nullptr;
    if (indices == nullptr) {
        draw.splitContinues = 0;
        return;
    }
    const uint64_t end = std::min<uint64_t>(uint64_t(first) + uint64_t(count), available);
    const uint8_t continues = GetBoolSetting(Setting::ZIV_flushCommandBufferPerPrimitive) ||
                                      GetBoolSetting(Setting::ZIV_finishPerPrimitive)
                                  ? 0
                                  : 1;
    const uint32_t restartIndex = draw.restart.splitIndex;
    uint64_t segment = static_cast<uint64_t>(first);
    for (uint64_t f = segment; f < end; ++f) {
        if (ReadIndex(indices + f * width, width) != restartIndex) continue;
        if (f > segment) {
            HwDrawRange(context, static_cast<int32_t>(segment), static_cast<int32_t>(f - segment),
                        mode);
            draw.splitContinues = continues;
        }
        segment = f + 1;
    }
    if (segment < end) {
        HwDrawRange(context, static_cast<int32_t>(segment), static_cast<int32_t>(end - segment),
                    mode);
    }
    draw.splitContinues = 0;
}
