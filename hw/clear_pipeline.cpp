#include "hw/clear_pipeline.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dri/settings.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "hw/batch_buffer.h"
#include "hw/clear_kernel_code.h"
#include "hw/command_encoders.h"
#include "hw/hw_context.h"
#include "hw/hw_draw.h"
#include "hw/hw_emit.h"
#include "hw/relocated_address.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"

namespace {

#include "hw/clear_kernels.inc"

constexpr uint32_t kSyncDepthStall = 1u << 13;
constexpr uint32_t kSyncPostSyncWrite = 1u << 14;
constexpr uint32_t kSyncDepthFlush = 1u << 0;
constexpr uint32_t kSyncStallAtScoreboard = 1u << 1;
constexpr uint32_t kSyncEveryFourth = 1u << 20;
constexpr uint32_t kPreInvalidateStall = 0x01100012;

constexpr uint32_t kUsageClearKernel = 42;
constexpr uint32_t kUsageRenderTarget = 338;
constexpr uint32_t kUsageAuxiliary = 1178;
constexpr uint32_t kUsageClearVertices = 9;

struct ClearKernelBytes {
    const uint8_t* bytes;
    uint32_t size;
};

ClearKernelBytes KernelBytes(int kernel, bool variantA) {
    switch (kernel) {
        case kClearKernelColor:
            return variantA ? ClearKernelBytes{kClearKernelColorA, sizeof(kClearKernelColorA)}
                            : ClearKernelBytes{kClearKernelColorB, sizeof(kClearKernelColorB)};
        case kClearKernelMaskedColor:
            return {kClearKernelMasked, sizeof(kClearKernelMasked)};
        default:
            return {kClearKernelFast, sizeof(kClearKernelFast)};
    }
}

// A pipeline-sync with a fence stamp written to stamp-buffer offset 8 and
// bit 20 by the every-fourth rule.
void StampedSync(BatchBuffer* batch, uint32_t dword1) {
    const uint64_t stamp = batch->commandStamp++;
    uint32_t words[5];
    PipelineSyncWords(words,
                      PipelineSyncDefaults() | dword1 | GetWorkaroundAnswers().globalStampBit |
                          HwEveryFourth(batch, kSyncEveryFourth),
                      stamp);
    HwAppendStampAddressed(batch, words, sizeof(words), kStampOffsetFence, true);
}

void StatePointer(BatchBuffer* batch, uint32_t header, uint32_t dword1) {
    const uint32_t words[2] = {header, dword1};
    HwAppendWords(batch, words, 2);
}

// Copies a render-target surface state into the surface-state area with its
// address relocated to the storage; the tagged offset, 0 when the area is
// full.
uint32_t PlaceRenderTarget(BatchBuffer* batch, const uint32_t* state, OsBuffer* storage) {
    uint32_t offset = 0;
    if (!BatchBuffer::AllocateSurfaceState(batch, 32, 32, &offset)) return 0;
    if (uint8_t* at = BatchBuffer::Address(batch, offset)) std::memcpy(at, state, 32);
    WriteRelocatedAddress(batch, offset + 4, storage, state[1], kUsageRenderTarget, true);
    return offset;
}

// A one-entry binding table holding the surface state at `offset`, and the
// fragment binding-table pointer to it.
void PointFragmentBindingTable(BatchBuffer* batch, uint32_t offset) {
    uint32_t table = 0;
    if (!BatchBuffer::AllocateSurfaceState(batch, 4, 32, &table)) return;
    if (uint8_t* at = BatchBuffer::Address(batch, table)) {
        const uint32_t entry = offset & ~kSurfaceStateOffsetTag & ~0x1Fu;
        std::memcpy(at, &entry, 4);
    }
    StatePointer(batch, 0x782A0000, table & ~kSurfaceStateOffsetTag);
}

}  // namespace

uint32_t ClearFragmentThreadLimit(int32_t gpuClass) {
    static constexpr uint32_t kLimits[4] = {48, 172, 16, 48};
    return kLimits[gpuClass >= 0 && gpuClass < 4 ? gpuClass : 0];
}

void EmitClearDepthStall(GLContext* context) {
    StampedSync(Batch(context), kSyncDepthStall | kSyncPostSyncWrite);
}

void EmitDepthFlushSequence(GLContext* context) {
    BatchBuffer* batch = Batch(context);
    static constexpr uint32_t kBits[3] = {kSyncDepthStall, kSyncDepthFlush, kSyncDepthStall};
    uint32_t stall = 0;
    for (uint32_t bits : kBits) {
        stall |= HwEveryFourth(batch, kSyncEveryFourth);
        HwPipelineSync(batch, PipelineSyncDefaults() | bits | stall);
    }
}

void EmitTessellationStagesOff(GLContext* context) {
    BatchBuffer* batch = Batch(context);
    const HwCommandTemplates& t = CommandTemplates();
    HwAppendWords(batch, t.tessControlStage, 7);
    HwAppendWords(batch, t.singleDword0D, 1);
    StampedSync(batch, kSyncPostSyncWrite);
    HwAppendWords(batch, t.stageConstants[kHwStageTessControl], 7);
    HwAppendWords(batch, t.tessellator, 4);
    HwAppendWords(batch, t.tessEvalStage, 6);
    HwAppendWords(batch, t.stageConstants[kHwStageTessEval], 7);
}

void EmitClearEntryBufferLayout(GLContext* context) {
    EmitEntryBufferLayout(context, 1);
}

void EmitEntryBufferLayout(GLContext* context, uint32_t vertexSizeField) {
    BatchBuffer* batch = Batch(context);
    HwContext* hw = &context->device.hw;
    const HardwareFeatureRecord& f = batch->features;
    if (f.entryBufferChangeStall != 0) {
        if (f.stampedStall != 0) HwContext::WriteStampedStall(hw, context);
        HwPipelineSync(batch, kPreInvalidateStall);
        if (f.periodicStall != 0) batch->everyFourthCounter = 0;
    }
    const uint32_t* limits = hw->shadow->entryBufferLimits;
    const uint32_t rest = (limits[19] & 0x1F) << 25;
    const uint32_t words[8] = {
        0x78300000,
        ((limits[2] & 0x1F) << 25) | ((vertexSizeField & 0x1FF) << 16) | (limits[3] & 0xFFFF),
        0x78310000,
        rest,
        0x78320000,
        rest,
        0x78330000,
        rest};
    HwAppendWords(batch, words, 8);
}

void EmitClearStateBlocks(GLContext* context) {
    BatchBuffer* batch = Batch(context);
    uint32_t block[16] = {};  // 12 bytes of depth-stencil state, then colour calculator
    block[3] = 1;
    uint32_t offset = 0;
    if (!HwPlaceDynamicState(batch, block, 36, 64, &offset)) return;
    StatePointer(batch, 0x780E0000, (offset + 12) | 1);
    StatePointer(batch, 0x78250000, offset | 1);
    StatePointer(batch, 0x78180000, 0xFF);
}

void EmitClearRasterState(GLContext* context, uint32_t depthFormat, uint32_t oneOutput) {
    BatchBuffer* batch = Batch(context);
    const HardwareFeatureRecord& f = batch->features;
    uint32_t clip[4] = {0x78120002, 0x00150000, 0x00000026, 0x0003FFE0};
    clip[2] |= 1u << 9;
    if (GetBoolSetting(Setting::ZIV_cullAtCL)) clip[2] |= (1u << 31) | (3u << 13);
    if (f.triangleTracking != 0) clip[1] &= ~(1u << 18);
    HwAppendWords(batch, clip, 4);
    uint32_t setup[7] = {0x78130005, 0x00003003, 0xA0010800, 0x4C004808, 0, 0, 0};
    setup[1] = (setup[1] & ~((1u << 1) | (7u << 12))) | ((depthFormat & 7) << 12);
    if (GetBoolSetting(Setting::ZIV_cullAtSF)) setup[2] &= ~(3u << 29);
    HwAppendWords(batch, setup, 7);
    uint32_t attributes[14] = {0x781F000C};
    for (uint32_t i = 0; i < 8; ++i) attributes[2 + i] = ((2 * i + 1) << 16) | (2 * i);
    attributes[1] = (1u << 4) | (1u << 11) | ((oneOutput & 0x3F) << 22);
    attributes[11] = 3;
    HwAppendWords(batch, attributes, 14);
}

void EmitClearScissor(GLContext* context) {
    BatchBuffer* batch = Batch(context);
    const uint32_t rectangle[2] = {0x00000000, 0xFFFFFFFF};
    uint32_t offset = 0;
    if (!HwPlaceDynamicState(batch, rectangle, sizeof(rectangle), 32, &offset)) return;
    StatePointer(batch, 0x780F0000, offset);
}

void EmitClearViewports(GLContext* context) {
    BatchBuffer* batch = Batch(context);
    const float colorCalc[2] = {0.0f, 1.0f};
    uint32_t clipOffset = 0;
    uint32_t colorCalcOffset = 0;
    if (!HwPlaceDynamicState(batch, kUnitClipViewport, sizeof(kUnitClipViewport), 64,
                             &clipOffset) ||
        !HwPlaceDynamicState(batch, colorCalc, sizeof(colorCalc), 32, &colorCalcOffset)) {
        return;
    }
    StatePointer(batch, 0x78210000, clipOffset);
    StatePointer(batch, 0x78230000, colorCalcOffset);
}

void EmitClearBlendState(GLContext* context, int drawBuffer, bool allChannels,
                         uint8_t* anyDisabled) {
    BatchBuffer* batch = Batch(context);
    uint32_t blend[2] = {0x00108021, 0x00000F0B};
    uint32_t disable = 0;
    if (GetBoolSetting(Setting::ZIV_cullAtCC)) {
        disable = 0xF;
    } else if (!allChannels) {
        const int i = context->drawBufferState.fromList != 0 ? drawBuffer : 0;
        const uint8_t* mask = context->glState.colorMask.channels[i >= 0 && i < 8 ? i : 0];
        // Bit 27 alpha, 26 red, 25 green, 24 blue.
        disable = (mask[3] == 0 ? 8u : 0u) | (mask[0] == 0 ? 4u : 0u) | (mask[1] == 0 ? 2u : 0u) |
                  (mask[2] == 0 ? 1u : 0u);
    }
    blend[1] = (blend[1] & ~(0xFu << 24)) | (disable << 24);
    *anyDisabled = disable != 0 ? 1 : 0;
    uint32_t offset = 0;
    if (!HwPlaceDynamicState(batch, blend, sizeof(blend), 64, &offset)) return;
    StatePointer(batch, 0x78240000, offset | 1);
}

void EmitClearFragmentStage(GLContext* context, int kernel, bool resolve, uint32_t samples) {
    BatchBuffer* batch = Batch(context);
    HwStateShadow* s = context->device.hw.shadow;
    const HardwareFeatureRecord& f = batch->features;
    const int k = kernel >= 0 && kernel <= 2 ? kernel : kClearKernelColor;
    // 1. The kernel's buffer, uploaded on first use.
    GpuResource*& slot = batch->clearKernelBuffers[k];
    if (slot == nullptr || slot->buffer == nullptr) {
        GpuResource::ReleaseAndDelete(slot, nullptr, &slot);
        // Families with another instruction layout get the same program
        // encoded for them.
        if (ClearKernelTablesFit(batch->platform)) {
            const ClearKernelBytes code = KernelBytes(k, f.fragmentDispatch != 0);
            CreateInitializedGpuBuffer(&slot, batch, code.size, code.bytes);
        } else {
            const std::vector<uint8_t> code =
                EncodeClearKernel(k, f.fragmentDispatch != 0, batch->platform);
            if (!code.empty())
                CreateInitializedGpuBuffer(&slot, batch, static_cast<uint32_t>(code.size()),
                                           code.data());
        }
    }
    // 2. The fragment-shader command.
    uint32_t fragment[8] = {0x78200006, 0, 0x04000000, 0, 0x07000000, 0, 0, 0};
    fragment[2] |= 1u << 31;
    fragment[4] |= 1u << 1;
    fragment[5] = (fragment[5] & ~(0x7Fu << 16)) | (4u << 16);
    if (k != kClearKernelFastClear) {
        fragment[4] |= 1u << 10;
    } else {
        fragment[4] &= ~(1u << 10);
        fragment[4] |= (resolve ? 0u : 1u << 8) | (resolve ? 1u << 6 : 0u);
    }
    // 3. The thread limit, with a stall when it changes.
    uint32_t limit = ClearFragmentThreadLimit(s->gpuClass) - 1;
    if (f.threadClamp != 0 && limit > 7) limit = 7;
    fragment[4] = (fragment[4] & 0x00FFFFFFu) | (limit << 24);
    if (limit != s->lastFragmentThreadLimit) {
        s->lastFragmentThreadLimit = limit;
        HwPipelineSync(batch, PipelineSyncDefaults() | kSyncStallAtScoreboard |
                                  HwEveryFourth(batch, kSyncEveryFourth));
    }
    // 4. The windower.
    uint32_t windower[3] = {0x78140001, 0x20000184, 0};
    if (samples > 1) {
        windower[1] = (windower[1] & ~3u) | 2u;
        windower[2] |= 1u << 31;
    }
    // 5. Both commands; the kernel address relocated.
    HwAppendWords(batch, windower, 3);
    const uint32_t at = HwAppend(batch, fragment, sizeof(fragment));
    if (at == kNoOffset) return;
    WriteRelocatedAddress(batch, at + 4, slot != nullptr ? slot->buffer : nullptr, fragment[1],
                          kUsageClearKernel, false);
}

void EmitClearVertexElements(GLContext* context, int elements, bool colorRectangle) {
    BatchBuffer* batch = Batch(context);
    const int n = elements == 3 ? 3 : 2;
    uint32_t words[7] = {0x78090000u + static_cast<uint32_t>(2 * n - 1),
                         0x02000000,
                         0x22220000,
                         0x02000000,
                         0x11110000,
                         colorRectangle ? 0x02000010u : 0x02000000u,
                         0x11110000};
    HwAppendWords(batch, words, static_cast<uint32_t>(1 + 2 * n));
}

void EmitClearVertexBuffer(GLContext* context, uint32_t offset, uint32_t bytes, uint32_t pitch) {
    BatchBuffer* batch = Batch(context);
    OsBuffer* vertices = batch->internalVertexBuffer;
    // The buffer's cache-control value joins the template from bit 16 up; as
    // in draws it never sets bit 20, which marks per-instance data.
    const uint32_t control = vertices != nullptr && vertices->cachePolicy > 0
                                 ? (static_cast<uint32_t>(vertices->cachePolicy) & 0xFF) << 16
                                 : 0;
    const uint32_t dword1 = ((0x00034000 | control) & ~(1u << 20)) | (pitch & 0xFFF);
    const uint32_t words[5] = {0x78080003, dword1, 0, 0, 0};
    const uint32_t at = HwAppend(batch, words, sizeof(words));
    if (at == kNoOffset) return;
    WriteRelocatedAddress(batch, at + 8, vertices, offset, kUsageClearVertices, false);
    WriteRelocatedAddress(batch, at + 12, vertices, offset + bytes - 1, kUsageClearVertices, false);
}

void BindClearRenderTarget(GLContext* context, OsBuffer* storage, OsBuffer* auxiliary,
                           uint32_t* state, uint32_t layer) {
    BatchBuffer* batch = Batch(context);
    state[4] = (state[4] & ~(0x7FFu << 18)) | ((layer & 0x7FF) << 18);
    const uint32_t offset = PlaceRenderTarget(batch, state, storage);
    if (offset == 0) return;
    if ((state[6] & 1u) != 0) {
        WriteRelocatedAddress(batch, offset + 24, auxiliary, state[6], kUsageAuxiliary, false);
    }
    if (batch->features.renderTargetRegister != 0) {
        HwRegisterWrite(batch, 0x7010, (state[0] >> 29) == 2 ? 0x20002000 : 0x20000000);
    }
    PointFragmentBindingTable(batch, offset);
}

void BindNullRenderTarget(GLContext* context, OsBuffer* storage, const uint32_t* drawState) {
    BatchBuffer* batch = Batch(context);
    uint32_t state[8];
    std::memcpy(state, drawState, sizeof(state));
    state[0] = (state[0] & 0x1FFFFFFFu) | (7u << 29);
    const uint32_t offset = PlaceRenderTarget(batch, state, storage);
    if (offset != 0) PointFragmentBindingTable(batch, offset);
}

void EmitClearStagesOff(GLContext* context) {
    BatchBuffer* batch = Batch(context);
    const HwCommandTemplates& t = CommandTemplates();
    HwAppendWords(batch, t.stageConstants[kHwStageVertex], 7);
    HwAppendWords(batch, t.vertexStage, 6);
    EmitTessellationStagesOff(context);
    uint32_t geometryStage[7];
    std::memcpy(geometryStage, t.geometryStage, sizeof(geometryStage));
    geometryStage[5] = 8;
    HwAppendWords(batch, geometryStage, 7);
    HwAppendWords(batch, t.stageConstants[kHwStageGeometry], 7);
    HwAppendWords(batch, t.streamOutputState, 3);
}

void EmitClearFragmentConstants(GLContext* context) {
    HwAppendWords(Batch(context), CommandTemplates().stageConstants[kHwStageFragment], 7);
}

void EmitClearMultisample(GLContext* context, uint32_t samples) {
    const int image = samples == 8 ? 3 : (samples == 2 || samples == 4) ? 2 : 1;
    HwAppendWords(Batch(context), context->device.hw.shadow->multisample[image], 4);
}

void EmitClearPrimitive(GLContext* context) {
    HwAppendWords(Batch(context), context->device.hw.shadow->primitiveImages[1], 7);
    HwCountPreemption(context, 3);
}

bool ClearPassFits(BatchBuffer* batch, uint32_t relocations, uint32_t vertexBytes) {
    constexpr uint32_t kHeapRoom = 1024;
    return BatchHasRoom(batch, relocations, vertexBytes, kHeapRoom, kHeapRoom);
}

bool BatchHasRoom(BatchBuffer* batch, uint32_t relocations, uint32_t vertexBytes,
                  uint32_t dynamicRoom, uint32_t surfaceRoom) {
    if (batch->open == 0 || BatchBuffer::FreeRelocations(batch) <= relocations) return false;
    constexpr uint32_t kCommandRoom = 4096;
    const struct {
        int index;
        uint32_t room;
    } heaps[] = {{kHeapDynamicState, dynamicRoom}, {kHeapSurfaceState, surfaceRoom}};
    for (const auto& h : heaps) {
        BatchHeap& heap = batch->heap[h.index];
        if (uint64_t{heap.offset} + h.room >= heap.capacity) {
            heap.needsRenewal = 1;
            batch->nearlyFull = 1;
            return false;
        }
    }
    if (BatchBuffer::FreeBytes(batch) <= kCommandRoom) return false;
    return uint64_t{batch->internalVertexUsed} + vertexBytes < batch->internalVertexSize;
}

void ClearAttachmentLayers(const FramebufferAttachment* attachment, uint32_t* first,
                           uint32_t* last) {
    const AttachmentImageRef* ref = attachment != nullptr ? attachment->imageRef : nullptr;
    *first = *last = 0;
    if (ref == nullptr) return;
    if (ref->layered != 0) {
        *first = ref->firstLayer;
        *last = std::max<uint32_t>(static_cast<uint32_t>(std::max(ref->layerBound, 0)), *first);
    } else if (ref->target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X &&
               ref->target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z) {
        // A cube face's layer is the face: the target state's array element.
        *first = *last = ref->face;
    } else {
        *first = *last = static_cast<uint32_t>(std::max(ref->layer, 0));
    }
}

void MarkStateDirtyAfterClear(HwContext* hw) {
    MarkHwStateDirtyForNewBatch(hw);
    hw->stateEmittedSinceDraw = 1;
}

void FlushAfterClear(GLContext* context) {
    constexpr int kFlushSubmit = 5;
    constexpr int kFlushFinish = 3;
    if (GetBoolSetting(Setting::ZIV_flushCommandBufferPerPrimitive))
        FlushBatch(context, kFlushSubmit);
    if (GetBoolSetting(Setting::ZIV_finishPerPrimitive)) FlushBatch(context, kFlushFinish);
}

void EmitClearDrawingRectangle(GLContext* context, uint32_t x1, uint32_t y1, uint32_t x2,
                               uint32_t y2) {
    const uint32_t rectangle[4] = {0x79000002, (x1 & 0xFFFF) | ((y1 & 0xFFFF) << 16),
                                   ((x2 - 1) & 0xFFFF) | (((y2 - 1) & 0xFFFF) << 16), 0};
    HwAppendWords(Batch(context), rectangle, 4);
}

void EmitClearRectangleVertices(GLContext* context, uint32_t x1, uint32_t x2, uint32_t y1,
                                uint32_t y2, float z) {
    constexpr uint32_t kBytes = 48;
    BatchBuffer* batch = Batch(context);
    const float fx1 = static_cast<float>(x1);
    const float fx2 = static_cast<float>(x2);
    const float fy1 = static_cast<float>(y1);
    const float fy2 = static_cast<float>(y2);
    const float vertices[12] = {fx2, fy2, z, 1.0f, fx1, fy2, z, 1.0f, fx1, fy1, z, 1.0f};
    const uint32_t offset = batch->internalVertexUsed;
    if (uint64_t{offset} + kBytes <= batch->internalVertexSize) {
        if (batch->internalVertexMapping != nullptr) {
            std::memcpy(batch->internalVertexMapping + offset, vertices, sizeof(vertices));
        }
        batch->internalVertexUsed += kBytes;
    }
    EmitClearVertexBuffer(context, offset, kBytes, 16);
}

void EmitClearNullDepthBuffers(GLContext* context) {
    BatchBuffer* batch = Batch(context);
    const HwCommandTemplates& t = CommandTemplates();
    HwAppendWords(batch, t.depthBuffer, 7);
    HwAppendWords(batch, t.stencilBuffer, 3);
    HwAppendWords(batch, t.hizBuffer, 3);
    HwAppendWords(batch, t.depthClearValue, 3);
}
