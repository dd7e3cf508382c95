#include "hw/hw_draw.h"

#include "gl/core/draw_core.h"
#include "gl/core/gl_context.h"
#include "hw/batch_buffer.h"
#include "hw/hw_commands.h"
#include "hw/hw_context.h"
#include "os/command_buffer.h"
#include "os/os_fence.h"

namespace {
constexpr uint32_t kPatchTopologyBase = 31;
constexpr GLenum kModePatches = 0x000E;  // GL_PATCHES

// Hardware topology numbers of GL modes 0-13.
constexpr uint32_t kTopologies[] = {
    0x01,  // GL_POINTS
    0x02,  // GL_LINES
    0x12,  // GL_LINE_LOOP
    0x03,  // GL_LINE_STRIP
    0x04,  // GL_TRIANGLES
    0x05,  // GL_TRIANGLE_STRIP
    0x06,  // GL_TRIANGLE_FAN
    0x07,  // GL_QUADS
    0x08,  // GL_QUAD_STRIP
    0x0E,  // GL_POLYGON
    0x09,  // GL_LINES_ADJACENCY
    0x0A,  // GL_LINE_STRIP_ADJACENCY
    0x0B,  // GL_TRIANGLES_ADJACENCY
    0x0C,  // GL_TRIANGLE_STRIP_ADJACENCY
};

// Emits the words, submitting the batch first when they do not fit.
void EmitOrSubmit(GLContext* context, const uint32_t* words, uint32_t count) {
    BatchBuffer* batch = &context->device.batch;
    if (BatchBuffer::Emit(batch, words, count)) return;
    HwContext::SubmitBatch(&context->device.hw, context);
    BatchBuffer::Emit(batch, words, count);
}

void EmitDrawState(GLContext* context) {
    HwContext& hw = context->device.hw;
    if (hw.shadow == nullptr) return;
    const uint32_t words[kCmdVertexFetchStateWords] = {
        kCmdVertexFetchState, hw.shadow->restartEnabled, hw.shadow->restartValue};
    EmitOrSubmit(context, words, kCmdVertexFetchStateWords);
    hw.dirtyGroups &= ~kHwDirtyVertexFetch;
}

void SetHardwareRestart(GLContext* context, bool on) {
    HwContext& hw = context->device.hw;
    if (hw.shadow == nullptr) return;
    hw.shadow->restartEnabled = on ? 1 : 0;
    hw.dirtyGroups |= kHwDirtyVertexFetch;
}

uint32_t HardwareRestartValue(GLenum indexType) {
    switch (indexType) {
        case GL_UNSIGNED_BYTE:
            return 0xFF;
        case GL_UNSIGNED_SHORT:
            return 0xFFFF;
        default:
            return 0xFFFFFFFF;
    }
}

void EmitLoadRegister(GLContext* context, uint32_t reg, uint64_t address) {
    const uint32_t words[kCmdLoadRegisterMemWords] = {kCmdLoadRegisterMem, reg,
                                                      static_cast<uint32_t>(address),
                                                      static_cast<uint32_t>(address >> 32)};
    EmitOrSubmit(context, words, kCmdLoadRegisterMemWords);
}

void EmitLoadImmediate(GLContext* context, uint32_t reg, uint32_t value) {
    const uint32_t words[kCmdLoadRegisterImmWords] = {kCmdLoadRegisterImm, reg, value};
    EmitOrSubmit(context, words, kCmdLoadRegisterImmWords);
}

void EmitIndirectPrimitive(GLContext* context, GLenum mode, uint32_t extraHeaderBits,
                           bool indexed) {
    const uint32_t words[kCmdPrimitiveWords] = {
        kCmdPrimitive | kPrimitiveIndirect | extraHeaderBits,
        HwTopology(mode, 0) | (indexed ? kPrimitiveIndexed : 0u),
        0,
        0,
        0,
        0,
        0};
    EmitOrSubmit(context, words, kCmdPrimitiveWords);
}

// Indirect parameters: the resource's GPU address is resolved when the batch
// is relocated; the emitter writes the byte offset within the resource.
void LoadIndirectParameters(GLContext* context, uint64_t offset, bool indexed) {
    EmitLoadRegister(context, kRegVertexCount, offset);
    EmitLoadRegister(context, kRegInstanceCount, offset + 4);
    EmitLoadRegister(context, kRegStartVertex, offset + 8);
    if (indexed) {
        EmitLoadRegister(context, kRegBaseVertex, offset + 12);
        EmitLoadRegister(context, kRegStartInstance, offset + 16);
    } else {
        EmitLoadImmediate(context, kRegBaseVertex, 0);
        EmitLoadRegister(context, kRegStartInstance, offset + 12);
    }
}
}  // namespace

uint32_t HwTopology(GLenum mode, uint32_t patchVertices) {
    if (mode == kModePatches) return kPatchTopologyBase + patchVertices;
    if (mode < sizeof(kTopologies) / sizeof(kTopologies[0])) return kTopologies[mode];
    return kTopologies[0];
}

void HwDrawRange(GLContext* context, int32_t first, int32_t count, GLenum mode) {
    if (context->draw.splitContinues == 0) EmitDrawState(context);
    const DrawCallRecord& record = context->draw.record;
    const uint32_t instances =
        record.instanceCount > 0 ? static_cast<uint32_t>(record.instanceCount) : 1u;
    const uint32_t words[kCmdPrimitiveWords] = {
        kCmdPrimitive,
        HwTopology(mode, 0) | (record.indexed != 0 ? kPrimitiveIndexed : 0u),
        static_cast<uint32_t>(count),
        static_cast<uint32_t>(first),
        instances,
        0,
        0};
    EmitOrSubmit(context, words, kCmdPrimitiveWords);
}

void HwDrawWithPrimitiveRestart(GLContext* context, int32_t first, int32_t count, GLenum mode) {
    DrawPathState& draw = context->draw;
    const DrawCallRecord& record = draw.record;
    if (record.indexed != 0) {
        if (CanHardwareHandlePrimitiveRestart(context, mode)) {
            SetHardwareRestart(context, true);
            if (HwStateShadow* shadow = context->device.hw.shadow) {
                shadow->restartValue = HardwareRestartValue(record.indexType);
            }
            HwDrawRange(context, first, count, mode);
            SetHardwareRestart(context, false);
        } else {
            const BufferStore* element = record.elementStore;
            const bool ownStore = record.indexStore == &context->bufferState.indexStore;
            if (element != nullptr && element->restartPositions != nullptr && !ownStore) {
                // Segments between the cached restart positions; they count
                // indices from the start of the store.
                const int64_t base = record.indexOffset / IndexTypeBytes(record.indexType);
                int64_t start = first;
                const int64_t end = int64_t{first} + count;
                for (uint32_t i = 0; i < element->restartPositionCount; ++i) {
                    const int64_t at = int64_t{element->restartPositions[i]} - base;
                    if (at < start || at >= end) continue;
                    if (at > start) {
                        HwDrawRange(context, static_cast<int32_t>(start),
                                    static_cast<int32_t>(at - start), mode);
                        draw.splitContinues = 1;
                    }
                    start = at + 1;
                }
                if (start < end) {
                    HwDrawRange(context, static_cast<int32_t>(start),
                                static_cast<int32_t>(end - start), mode);
                }
            } else {
                SplitDrawAtRestartIndices(context, first, count, mode);
            }
        }
    } else if ((draw.restart.enables & kRestartFixedIndex) == 0) {
        // A non-indexed draw restarts at the vertex numbered like the index.
        const int64_t at = draw.restart.hardwareIndex;
        const int64_t end = int64_t{first} + count;
        if (at >= first && at < end) {
            if (at > first) {
                HwDrawRange(context, first, static_cast<int32_t>(at - first), mode);
                draw.splitContinues = 1;
            }
            if (at + 1 < end) {
                HwDrawRange(context, static_cast<int32_t>(at + 1),
                            static_cast<int32_t>(end - at - 1), mode);
            }
        } else {
            HwDrawRange(context, first, count, mode);
        }
    } else {
        HwDrawRange(context, first, count, mode);
    }
    draw.splitContinues = 0;
}

void HwDrawIndirect(GLContext* context, GLenum mode, GpuResource* /*resource*/, uint64_t offset,
                    int32_t drawCount, int32_t stride) {
    if (context->draw.splitContinues == 0) EmitDrawState(context);
    for (int32_t i = 0; i < drawCount; ++i) {
        LoadIndirectParameters(context, offset, false);
        EmitIndirectPrimitive(context, mode, 0, false);
        offset += static_cast<uint64_t>(stride);
    }
}

void HwDrawIndexedIndirect(GLContext* context, GLenum mode, GpuResource* /*resource*/,
                           uint64_t offset, int32_t drawCount, int32_t stride) {
    if (context->draw.splitContinues == 0) EmitDrawState(context);
    for (int32_t i = 0; i < drawCount; ++i) {
        LoadIndirectParameters(context, offset, true);
        EmitIndirectPrimitive(context, mode, 0, true);
        offset += static_cast<uint64_t>(stride);
    }
}

void HwDrawCountFromBuffer(GLContext* context, GLenum mode, GpuResource* /*resource*/,
                           uint64_t offset, int32_t instanceCount) {
    EmitDrawState(context);
    EmitLoadRegister(context, kRegVertexCount, offset);
    EmitLoadImmediate(context, kRegInstanceCount, static_cast<uint32_t>(instanceCount));
    EmitLoadImmediate(context, kRegStartVertex, 0);
    EmitLoadImmediate(context, kRegBaseVertex, 0);
    EmitLoadImmediate(context, kRegStartInstance, 0);
    EmitIndirectPrimitive(context, mode, 0, false);
}

void HwDrawStreamOutputAuto(GLContext* context, GLenum mode, int32_t instanceCount) {
    EmitDrawState(context);
    EmitLoadImmediate(context, kRegInstanceCount, static_cast<uint32_t>(instanceCount));
    EmitIndirectPrimitive(context, mode, kPrimitiveFromStreamOutput, false);
}

void MarkHwIndexBufferDirty(GLContext* context) {
    if ((context->stateWord & kDirtyIndexBuffer) == 0) return;
    context->device.hw.dirtyGroups |= kHwDirtyIndexBuffer;
    context->stateWord &= ~kDirtyIndexBuffer;
}

void UpdateHwVertexBufferDirtyState(GLContext* context) {
    DrawPathState& draw = context->draw;
    if ((context->stateWord & kDirtyVertexArrays) != 0) {
        draw.record.indexUploadDrawMark = 0;
        context->device.hw.dirtyGroups |= kHwDirtyVertexBuffers;
        context->stateWord &= ~kDirtyVertexArrays;
        draw.allAttributesFromArrays =
            (draw.usedAttributeMask & ~draw.enabledArrayMask) == 0 ? 1 : 0;
    }
    if ((context->stateWord & kDirtyVertexLayout) != 0) {
        context->device.hw.dirtyGroups |= kHwDirtyVertexElements;
        context->stateWord &= ~kDirtyVertexLayout;
    }
}

void AdvanceIndexUploadOffset(GLContext* context, DrawCallRecord* record) {
    BufferStore& store = context->bufferState.indexStore;
    // The current offset is the start of the last allocation; the next
    // upload goes after it, 4-byte aligned.
    if (UploadBuffer* buffer = store.uploadBuffer) {
        const uint64_t next = (uint64_t{record->indexDataSize} + buffer->currentOffset + 3) & ~3ull;
        buffer->nextOffset = next < buffer->size ? static_cast<uint32_t>(next) : buffer->size;
    }
    // Back to the CPU side until the next upload.
    BufferStore::FallBackToCpu(&store);
}

void FlushBatch(GLContext* context, int /*reason*/) {
    UnmapDrawStores(context);
    BatchBuffer& batch = context->device.batch;
    if (batch.holdsCommands != 0) HwContext::SubmitBatch(&context->device.hw, context);
}

void WaitForLastBatch(GLContext* context) {
    CommandBuffer* buffer = context->device.commandBuffer;
    if (buffer != nullptr) WaitForBufferObjectIdle(buffer->lastSubmitted);
}

void UpdateHwFogFlag(GLContext* context) {
    HwContext& hw = context->device.hw;
    if (hw.shadow == nullptr) return;
    // Fixed-function fog is not enabled by any state setter yet.
    const uint32_t flags = hw.shadow->rasterFlags & ~(1u << 5);
    if (flags != hw.shadow->rasterFlags) {
        hw.shadow->rasterFlags = flags;
    }
    hw.dirtyGroups |= kHwDirtyFog;
}

void UpdateHwPointSpriteState(GLContext* context) {
    context->device.hw.dirtyGroups |= kHwDirtyPointSprite;
}

void UpdateHwPointSizeState(GLContext* context) {
    context->device.hw.dirtyGroups |= kHwDirtyPointSize;
}

void UpdateHwDepthOffsetEnables(GLContext* context) {
    context->device.hw.dirtyGroups |= kHwDirtyDepthOffset;
}
