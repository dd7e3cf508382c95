#include "hw/hw_draw.h"

#include <algorithm>
#include <cstring>

#include "dri/settings.h"
#include "gl/core/context_state_word.h"
#include "gl/core/draw_core.h"
#include "gl/core/gl_context.h"
#include "gl/core/state_validation.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/transform_feedback_object.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "hw/batch_buffer.h"
#include "hw/batch_reserve.h"
#include "hw/command_encoders.h"
#include "hw/draw_state_emitter.h"
#include "hw/hw_context.h"
#include "hw/hw_draw_range.h"
#include "hw/hw_emit.h"
#include "hw/shadow_updates.h"
#include "hw/vertex_fetch.h"
#include "os/command_buffer.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"
#include "os/os_fence.h"

namespace {

bool PerPrimitiveFlushes() {
    return GetBoolSetting(Setting::ZIV_flushCommandBufferPerPrimitive) ||
           GetBoolSetting(Setting::ZIV_finishPerPrimitive);
}

OsBuffer* IndexBufferOf(const DrawCallRecord& record) {
    const BufferStore* store = record.indexStore;
    if (store == nullptr || store->uploadBuffer == nullptr) return nullptr;
    const GpuResource* resource = store->uploadBuffer->resource;
    return resource != nullptr ? resource->buffer : nullptr;
}

void LoadRegister(GLContext* context, GpuResource* resource, uint32_t reg, uint64_t offset) {
    EmitLoadRegisterFromBuffer(context, resource != nullptr ? resource->buffer : nullptr, reg,
                               static_cast<uint32_t>(offset), kEncoderUsage);
}

}  // namespace

void PerPrimitiveCacheFlush(HwContext* hw, GLContext* context) {
    BatchBuffer* batch = &context->device.batch;
    const HardwareFeatureRecord& f = batch->features;
    if (f.preInvalidateStall != 0) {
        if (f.stampedStall != 0) HwContext::WriteStampedStall(hw, context);
        HwPipelineSync(batch, PipelineSyncDefaults() | (1u << 1) | (1u << 4) | (1u << 20));
        if (f.periodicStall != 0) batch->everyFourthCounter = 0;
    }
    if (f.stampedStall != 0) HwContext::WriteStampedStall(hw, context);
    if (f.scoreboardStall != 0) HwPipelineSync(batch, PipelineSyncDefaults() | (1u << 1));
    uint32_t flush =
        PipelineSyncDefaults() | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 10) | (1u << 11);
    if (f.periodicStall != 0 && (++batch->everyFourthCounter % 4) == 0) {
        flush |= (1u << 1) | (1u << 20);
    }
    HwPipelineSync(batch, flush);
}

void HwFlushAfterPrimitive(HwContext* hw, GLContext* context) {
    if (hw->flushCachesPerPrimitive != 0) {
        HwContext::WriteFenceStamp(hw, context);
        PerPrimitiveCacheFlush(hw, context);
    }
    if (hw->flushBatchPerPrimitive != 0) FlushBatch(context, 5);
    if (hw->finishPerPrimitive != 0) FlushBatch(context, 3);
}

// The quad-primitive emission: the fragment key carries the quad bit while
// the state is written.
bool HwEmitQuadDrawState(GLContext* context, HwContext* hw, int32_t topology) {
    constexpr uint64_t kQuadBit = uint64_t{1} << 30;
    SetVariantKeyHeadBits(&hw->fragmentKey, kQuadBit, kQuadBit);
    hw->stageKeyChanged = 1;
    hw->stageGroupMask |= 1u;
    const bool ok = hw->sendStatePerPrimitive != 0
                        ? HwContext::MarkAllDirtyAndEmit(hw, context, topology)
                        : HwContext::EmitDirtyState(hw, context, topology);
    SetVariantKeyHeadBits(&hw->fragmentKey, kQuadBit, 0);
    hw->stageKeyChanged = 1;
    hw->stageGroupMask |= 1u;
    return ok;
}

bool EmitDrawState(GLContext* context, uint32_t topology) {
    return HwDrawStateOf(context, topology) != kEmitDropped;
}

uint32_t* EmitPrimitiveCommand(GLContext* context, uint32_t topology) {
    uint32_t* words = HwReservePrimitive(context);
    if (words == nullptr) return nullptr;
    words[0] = HwPrimitiveHeader(context);
    words[1] = topology & 0x3F;
    for (int i = 2; i < 7; ++i) words[i] = 0;
    return words;
}

void HwCountPreemption(GLContext* context, uint64_t cost) {
    HwCountPreemptionOf(context, cost);
}

void HwAfterPrimitive(GLContext* context, uint64_t vertices) {
    HwAfterPrimitiveOf(context, vertices);
}

void HwDrawRange(GLContext* context, int32_t first, int32_t count, GLenum mode) {
    HwDrawRangeInline(context, first, count, mode);
}

void HwAppendIndexedPrimitiveWords(GLContext* context, int32_t first, uint32_t words[7]) {
    const DrawCallRecord& record = context->draw.record;
    const uint32_t shift = IndexTypeBytes(record.indexType) == 4   ? 2
                           : IndexTypeBytes(record.indexType) == 2 ? 1
                                                                   : 0;
    OsBuffer* buffer = IndexBufferOf(record);
    BatchBuffer* batch = &context->device.batch;
    if (batch->features.outOfRangeIndex != 0 && buffer != nullptr &&
        (uint64_t{static_cast<uint32_t>(first)} << shift) >= OsBuffer::GetSize(buffer)) {
        const uint32_t empty[3] = {0x780A3001, 8, 4};
        HwAppend(batch, empty, sizeof(empty));
        context->device.hw.dirty |= kHwDirtyIndexBuffer;
    }
    words[1] |= 1u << 8;
    // The indices start at the store's offset in its upload buffer: client
    // indices are appended behind the previous draw's.
    const BufferStore* store = record.indexStore;
    const uint32_t uploadOffset =
        store != nullptr && store->gpuResident != 0 && store->uploadBuffer != nullptr
            ? store->uploadBuffer->currentOffset
            : 0;
    words[3] = static_cast<uint32_t>(first) + ((record.indexOffset + uploadOffset) >> shift);
    words[6] = static_cast<uint32_t>(VertexFetchBaseVertex(context->vertexFetch));
}

void SetHwCutIndexEnable(GLContext* context, bool on) {
    HwContext* hw = &context->device.hw;
    if (hw->shadow == nullptr) return;
    uint32_t& header = hw->shadow->indexBuffer[0];
    header = (header & ~(1u << 10)) | (on ? 1u << 10 : 0);
    hw->shadow->restartEnabled = on ? 1 : 0;
    hw->dirty |= kHwDirtyIndexBuffer;
}

void DrawWithPrimitiveRestart(GLContext* context, int32_t count, GLenum mode) {
    DrawPathState& draw = context->draw;
    const DrawCallRecord& record = draw.record;
    if (CanHardwareHandlePrimitiveRestart(context, mode)) {
        draw.splitContinues = 0;
        SetHwCutIndexEnable(context, true);
        HwDrawRange(context, 0, count, mode);
        SetHwCutIndexEnable(context, false);
        return;
    }
    const BufferStore* element = record.elementStore;
    const bool ownStore = record.indexStore == &context->bufferState.indexStore;
    if (element == nullptr || element->restartPositions == nullptr || ownStore) {
        SplitDrawAtRestartIndices(context, 0, count, mode);
        return;
    }
    // Segments between the cached restart positions, which count indices
    // from the start of the store.
    const uint8_t keepState = PerPrimitiveFlushes() ? 0 : 1;
    const int64_t base = record.indexOffset / IndexTypeBytes(record.indexType);
    int64_t d = 0;
    for (uint32_t i = 0; i < element->restartPositionCount; ++i) {
        const int64_t e = int64_t{element->restartPositions[i]} - base;
        if (e < d || e >= count) continue;
        if (e != d) {
            HwDrawRange(context, static_cast<int32_t>(d), static_cast<int32_t>(e - d), mode);
            draw.splitContinues = keepState;
        }
        d = e + 1;
    }
    if (count > d) {
        HwDrawRange(context, static_cast<int32_t>(d), static_cast<int32_t>(count - d), mode);
    }
    draw.splitContinues = 0;
}

void HwDrawArraysIndirect(GLContext* context, GLenum mode, GpuResource* resource, uint64_t offset,
                          int32_t drawCount, int32_t stride) {
    const uint32_t topology = HwTopologyOf(mode, HwPatchVertices(context));
    if (!EmitDrawState(context, topology)) return;
    const int32_t threshold = GetIntSetting(Setting::ZIV_midBatchPreemptionThreshold);
    for (int32_t i = 0; i < drawCount; ++i) {
        LoadRegister(context, resource, 0x2434, offset);
        LoadRegister(context, resource, 0x2438, offset + 4);
        LoadRegister(context, resource, 0x2430, offset + 8);
        EmitLoadRegisterImmediate(context, 0x2440, 0);
        LoadRegister(context, resource, 0x243C, offset + 12);
        uint32_t* words = EmitPrimitiveCommand(context, topology);
        if (words == nullptr) return;
        words[0] |= 1u << 10;
        words[1] &= ~(3u << 8);
        ++context->device.batch.commandStamp;
        HwAfterPrimitive(context, static_cast<uint64_t>(threshold > 0 ? threshold : 0));
        offset += static_cast<uint64_t>(stride);
    }
}

void HwDrawElementsIndirect(GLContext* context, GLenum mode, GpuResource* resource, uint64_t offset,
                            int32_t drawCount, int32_t stride) {
    const uint32_t topology = HwTopologyOf(mode, HwPatchVertices(context));
    if (!EmitDrawState(context, topology)) return;
    const int32_t threshold = GetIntSetting(Setting::ZIV_midBatchPreemptionThreshold);
    for (int32_t i = 0; i < drawCount; ++i) {
        LoadRegister(context, resource, 0x2434, offset);
        LoadRegister(context, resource, 0x2438, offset + 4);
        LoadRegister(context, resource, 0x2430, offset + 8);
        LoadRegister(context, resource, 0x2440, offset + 12);
        LoadRegister(context, resource, 0x243C, offset + 16);
        uint32_t* words = EmitPrimitiveCommand(context, topology);
        if (words == nullptr) return;
        words[0] |= 1u << 10;
        words[1] = (words[1] & ~(1u << 9)) | (1u << 8);
        ++context->device.batch.commandStamp;
        HwAfterPrimitive(context, static_cast<uint64_t>(threshold > 0 ? threshold : 0));
        offset += static_cast<uint64_t>(stride);
    }
}

void HwDrawWithCountFromBuffer(GLContext* context, GLenum mode, GpuResource* resource,
                               uint64_t offset, int32_t instanceCount) {
    const uint32_t topology = HwTopologyOf(mode, HwPatchVertices(context));
    LoadRegister(context, resource, 0x2434, offset);
    EmitLoadRegisterImmediate(context, 0x2438, static_cast<uint32_t>(instanceCount));
    EmitLoadRegisterImmediate(context, 0x2430, 0);
    EmitLoadRegisterImmediate(context, 0x2440, 0);
    EmitLoadRegisterImmediate(context, 0x243C, 0);
    if (!EmitDrawState(context, topology)) return;
    uint32_t* words = EmitPrimitiveCommand(context, topology);
    if (words == nullptr) return;
    words[0] |= 1u << 10;
    words[1] &= ~(3u << 8);
    const int32_t threshold = GetIntSetting(Setting::ZIV_midBatchPreemptionThreshold);
    HwAfterPrimitive(context, static_cast<uint64_t>(threshold > 0 ? threshold : 0));
}

void HwDrawStreamOutput(GLContext* context, GLenum mode, int32_t instanceCount) {
    const uint32_t topology = HwTopologyOf(mode, HwPatchVertices(context));
    if (!EmitDrawState(context, topology)) return;
    uint32_t* words = EmitPrimitiveCommand(context, topology);
    if (words == nullptr) return;
    words[4] = static_cast<uint32_t>(instanceCount);
    words[0] &= ~(1u << 10);
    words[1] = (words[1] & ~(1u << 8)) | (1u << 9);
    const int32_t threshold = GetIntSetting(Setting::ZIV_midBatchPreemptionThreshold);
    HwAfterPrimitive(context, static_cast<uint64_t>(threshold > 0 ? threshold : 0));
}

void MarkHwIndexBufferDirty(GLContext* context) {
    HwContext* hw = &context->device.hw;
    // A draw without indices in this batch forgot the last index-buffer
    // command: the batch may not name the buffer, so it is sent again.
    if (hw->lastIndexBuffer != context->draw.record.indexStore) hw->dirty |= kHwDirtyIndexBuffer;
    if ((context->stateWord & kDirtyIndexBuffer) == 0) return;
    hw->dirty |= kHwDirtyIndexBuffer;
    context->stateWord &= ~kDirtyIndexBuffer;
}

void UpdateDrawInputDirtyBits(GLContext* context) {
    DrawPathState& draw = context->draw;
    if ((context->stateWord & kDirtyVertexArrays) != 0) {
        draw.record.indexUploadDrawMark = 0;
        context->vertexFetch.uploadedThisBatchMask = 0;
        context->device.hw.dirty |= kHwDirtyVertexBuffers;
        context->stateWord &= ~kDirtyVertexArrays;
        draw.allAttributesFromArrays =
            (draw.usedAttributeMask & ~draw.enabledArrayMask) == 0 ? 1 : 0;
        UpdateVertexFetchMasks(context);
    }
    if ((context->stateWord & kDirtyVertexLayout) != 0) {
        context->device.hw.dirty |= kHwDirtyVertexElements;
        context->stateWord &= ~kDirtyVertexLayout;
    }
}

void AdvanceIndexUploadOffset(GLContext* context, DrawCallRecord* record) {
    BufferStore& store = context->bufferState.indexStore;
    // The current offset is the start of the last allocation; the next
    // upload goes after it, 4-byte aligned.
    if (UploadBuffer* buffer = store.uploadBuffer) {
        const uint64_t next = (uint64_t{record->indexDataSize} + buffer->currentOffset + 3) & ~3ull;
        const uint32_t size = UploadBuffer::StorageSize(buffer);
        buffer->nextOffset = next < size ? static_cast<uint32_t>(next) : size;
    }
    // Back to the CPU side until the next upload.
    BufferStore::FallBackToCpu(&store);
}

void DrawRecordedPrimitives(GLContext* context) {
    ImmediateVertexStore& im = context->immediate;
    if (im.listBase == nullptr) return;
    const bool perPrimitive = PerPrimitiveFlushes();
    // A capture keeps one record per drawn primitive, so records are not
    // merged while one is active.
    const bool merging = GetBoolSetting(Setting::ZIV_enableMergingPrimitives) &&
                         context->feedbackCapture.active == 0;
    const auto atEnd = [&](const PrimitiveRecord* r) {
        return r >= im.listEnd || (r->flags & 0xFF) == kPrimitiveListEnd;
    };
    DrawCallRecord& record = context->draw.record;
    uint32_t previous = im.listBase->flags & 0xFF;
    for (PrimitiveRecord* r = im.listBase; !atEnd(r);) {
        if ((r->flags & (kPrimitiveContinued | kPrimitiveSplitHere)) != 0 &&
            (r->flags & 0xFF) == GL_LINE_LOOP) {
            r->flags = (r->flags & ~0xFFu) | GL_LINE_STRIP;
            if ((r->flags & kPrimitiveContinued) != 0 && r->count != 0) {
                ++r->first;
                --r->count;
            }
        }
        const uint32_t mode = r->flags & 0xFF;
        PrimitiveRecord* next = r + 1;
        const bool mergeable =
            mode == GL_POINTS || mode == GL_LINES || mode == GL_TRIANGLES || mode == GL_QUADS;
        if (merging && mergeable) {
            while (!atEnd(next) && (next->flags & 0xFF) == mode &&
                   uint64_t{r->first} + r->count == next->first) {
                r->count += next->count;
                ++next;
            }
        }
        // The point-rasterisation state follows the mode while it depends
        // on it.
        if (context->device.hw.pointAntialiasMode != 0) UpdatePointRasterState(context, mode);
        if (mode != previous) im.sameModeSkip = 0;
        if (r->count != 0) {
            // The vertex fetch reads the store's range of this primitive.
            record.arraysSourced = 0;
            record.indexed = 0;
            record.minIndex = r->first;
            record.maxIndex = r->first + r->count - 1;
            record.indexRangeKnown = 1;
            record.baseVertex = 0;
            record.uploadMode = 0;
            record.count = static_cast<int32_t>(r->count);
            HwDrawRange(context, static_cast<int32_t>(r->first), static_cast<int32_t>(r->count),
                        mode);
        }
        im.sameModeSkip = perPrimitive ? 0 : 1;
        previous = mode;
        r = next;
    }
    im.sameModeSkip = 0;
}

void FlushImmediatePrimitives(GLContext* context) {
    // The recorded state is validated with the immediate store as the
    // vertex source.
    context->stateWord |= kDirtyVertexArrays;
    ValidateImmediateDraw(context);
    if (CapturingTransformFeedback(context) != nullptr) {
        MakeTransformFeedbackBuffersResident(context);
    }
    PrepareFeedbackCapture(context,
                           static_cast<int32_t>(context->bufferState.immediateVertexCount));
    CloseRecordedPrimitives(context);
    // In feedback and selection mode without the capture, the primitives go
    // to the feedback handlers instead of the GPU; with it they are drawn and
    // replayed from what the GPU captured.
    FeedbackCapture& capture = context->feedbackCapture;
    if (capture.active == 0 && ImmediateFeedbackReplay(context))
        ReplayFeedbackPrimitives(context);
    else
        DrawRecordedPrimitives(context);
    if (capture.active != 0) {
        if (capture.operations.mapResults != nullptr)
            capture.operations.mapResults(&capture, context);
        if (capture.operations.replayPrimitives != nullptr) {
            capture.operations.replayPrimitives(context);
        }
    }
    FinishImmediateFlush(context);
    context->draw.splitContinues = 0;
}

void ValidateImmediateDraw(GLContext* context) {
    ValidateDerivedStateForDraw(context);
    UpdateDrawInputDirtyBits(context);
}

void FlushBatch(GLContext* context, int reason) {
    BatchBuffer& batch = context->device.batch;
    // A batch that could not be started is retried at the next flush.
    if (batch.holdsCommands != 0 || batch.open == 0) {
        UnmapDrawStores(context);
        HwContext::SubmitBatch(&context->device.hw, context);
    }
    if (reason != 5) context->stateWord |= uint64_t{1} << 29;
    if (CommandBuffer* buffer = context->device.commandBuffer) buffer->pendingLength = 0;
}

void WaitForLastBatch(GLContext* context) {
    CommandBuffer* buffer = context->device.commandBuffer;
    if (buffer != nullptr) WaitForBufferObjectIdle(buffer->lastSubmitted);
}

void UpdateHwFogFlag(GLContext* context) {
    HwContext& hw = context->device.hw;
    if (hw.shadow == nullptr) return;
    UpdateHwFogEnable(context);
    // Raster flag bit 5 follows the fragment key's fog-in-use bit.
    const bool fog = (VariantKeyHead(hw.fragmentKey) & (uint64_t{1} << 5)) != 0;
    const uint32_t flags = (hw.shadow->rasterFlags & ~(1u << 5)) | (fog ? 1u << 5 : 0);
    if (flags != hw.shadow->rasterFlags) {
        hw.shadow->rasterFlags = flags;
        hw.dirty |= kHwDirtyFog;
    }
}
