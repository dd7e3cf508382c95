#include "hw/clear_depth_stencil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dri/settings.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/render_surface.h"
#include "gl/meta/hiz_record.h"
#include "hw/batch_buffer.h"
#include "hw/clear_pipeline.h"
#include "hw/command_encoders.h"
#include "hw/hw_context.h"
#include "hw/hw_emit.h"
#include "hw/relocated_address.h"
#include "hw/render_target_states.h"
#include "os/os_buffer.h"
#include "os/surface_layout.h"

namespace {

constexpr uint32_t kDsDepthBit = 0x0100;
constexpr uint32_t kDsStencilBit = 0x0400;
constexpr uint32_t kDsPassRelocations = 22;
constexpr uint32_t kDsOpVertexBytes = 48;
constexpr uint32_t kDsUsageDepth = 5;
constexpr uint32_t kDsUsageStencil = 6;
constexpr uint32_t kDsUsageHiz = 7;
constexpr uint32_t kDsSyncDepthStall = 1u << 13;
constexpr uint32_t kDsSyncEveryFourth = 1u << 20;

uint32_t AlignDown(uint32_t value, uint32_t alignment) {
    return alignment != 0 ? value - value % alignment : 0;
}

uint32_t AlignUp(uint32_t value, uint32_t alignment) {
    return alignment != 0 ? AlignDown(value + alignment - 1, alignment) : 0;
}

uint32_t SampleCountOf(const FramebufferAttachment* attachment) {
    // Surfaces of single-sample configurations may record 0 samples.
    if (attachment == nullptr || attachment->surface == nullptr) return 1;
    return static_cast<uint32_t>(std::max(attachment->surface->sampleCount, 1));
}

RenderImageRecord* ImageOf(const FramebufferAttachment* attachment) {
    return attachment != nullptr && attachment->surface != nullptr ? attachment->surface->GetImage()
                                                                   : nullptr;
}

HierDepthRecord* HizOf(const FramebufferAttachment* attachment) {
    const RenderImageRecord* image = ImageOf(attachment);
    return image != nullptr ? image->hizRecord : nullptr;
}

// The windower's depth-buffer operation bit of an operation type.
uint32_t WindowerOpBit(uint32_t type) {
    switch (type) {
        case kDepthOpWindowerClear:
        case kDepthOpHizClear:
            return 1u << 30;
        case kDepthOpDepthResolve:
            return 1u << 28;
        case kDepthOpHizResolve:
            return 1u << 27;
        default:
            return 0;
    }
}

// A size a windower stencil clear of `samples` can cover whole.
bool WindowerClearSizeFits(uint32_t samples, uint32_t width, uint32_t height) {
    switch (samples) {
        case 1:
            return width % 8 == 0 && height % 4 == 0;
        case 2:
        case 4:
            return width % 4 == 0 && height % 2 == 0;
        case 8:
            return width % 2 == 0 && height % 2 == 0;
        default:
            return true;
    }
}

uint32_t NormalizedDepth(float depth, double scale, uint32_t maximum) {
    if (std::isnan(depth) || depth < 0.0f) return 0;
    if (depth > 1.0f) return maximum;
    const double scaled = static_cast<double>(depth) * scale + 0.5;
    return scaled >= static_cast<double>(maximum) + 1.0 ? maximum : static_cast<uint32_t>(scaled);
}

void AppendWords(BatchBuffer* batch, const uint32_t* words, uint32_t count) {
    HwAppend(batch, words, count * 4);
}

// A pipeline-sync that restarts the every-fourth count of periodic-stall
// devices.
void CountingResetSync(BatchBuffer* batch, uint32_t dword1) {
    HwPipelineSync(batch, dword1);
    if (batch->features.periodicStall != 0) batch->everyFourthCounter = 0;
}

// What the operations write, chosen once for the whole list.
struct DepthOpResources {
    OsBuffer* depth = nullptr;
    OsBuffer* stencil = nullptr;
    OsBuffer* hiz = nullptr;
    bool depthFlag = false;
    bool stencilFlag = false;
    bool depthTest = false;
    uint32_t depthFunction = 0;
    uint32_t stencilWriteByte = 0;
};

DepthOpResources ChooseResources(GLContext* context, FramebufferAttachment* d,
                                 FramebufferAttachment* s, uint32_t mask, uint32_t firstType) {
    DepthOpResources r;
    const HierDepthRecord* hiz = HizOf(d);
    if (firstType == kDepthOpDepthResolve || firstType == kDepthOpHizResolve) {
        r.depthFlag = true;
        r.depth = d != nullptr ? DepthSurfaceBuffer(d->surface) : nullptr;
        r.hiz = hiz != nullptr ? hiz->buffer : nullptr;
        r.depthTest = firstType == kDepthOpDepthResolve;
        r.depthFunction = r.depthTest ? 1 : 0;
        return r;
    }
    if (d != nullptr && (mask & kDsDepthBit) != 0) {
        r.depth = DepthSurfaceBuffer(d->surface);
        r.depthFlag = r.depth != nullptr;
        r.hiz = hiz != nullptr ? hiz->buffer : nullptr;
        if (r.hiz != nullptr) {
            FramebufferAttachment::LinkForRendering(d);
            FramebufferAttachment::UnlinkFromTexture(d);
        }
        // Depth writes replace whole packed words: a stencil kept in a
        // separate buffer is merged back into the texture before it is read.
        const RenderImageRecord* image = ImageOf(d);
        if (s != nullptr && (mask & kDsStencilBit) == 0 && image != nullptr &&
            image->separateStencil != nullptr && r.depth == RenderSurfaceBuffer(d->surface)) {
            FramebufferAttachment::LinkForRendering(s);
        }
    }
    if (s != nullptr && (mask & kDsStencilBit) != 0) {
        r.stencil = StencilSurfaceBuffer(s);
        FramebufferAttachment::LinkForRendering(s);
        FramebufferAttachment::UnlinkFromTexture(s);
        r.stencilFlag = true;
        uint32_t writeMask = 0;
        uint32_t valueMask = 0;
        ClearStencilMasks(context, ContextDrawFramebuffer(context), &writeMask, &valueMask);
        r.stencilWriteByte = ((writeMask & valueMask) | ~valueMask) & 0xFF;
    }
    return r;
}

// The set-up of one pass: the clear pipeline with a null render target.
void EmitDepthOpPass(GLContext* context, FramebufferAttachment* d, FramebufferAttachment* s) {
    BatchBuffer* batch = Batch(context);
    if (batch->features.stampBeforeStageState != 0) EmitClearDepthStall(context);
    EmitClearStagesOff(context);
    const RenderImageRecord* depthImage = ImageOf(d);
    const uint32_t format =
        d != nullptr && depthImage != nullptr ? (depthImage->depthBufferCommand[1] >> 18) & 7 : 3;
    EmitClearRasterState(context, format, 0);
    EmitClearScissor(context);
    EmitClearViewports(context);
    EmitClearFragmentConstants(context);
    FramebufferAttachment* target = d != nullptr ? d : s;
    EmitClearMultisample(context, SampleCountOf(target));
    const RenderImageRecord* image = ImageOf(target);
    uint32_t drawState[8] = {};
    if (image != nullptr) std::memcpy(drawState, image->renderTargetStates[1], sizeof(drawState));
    OsBuffer* storage = target != nullptr ? RenderSurfaceBuffer(target->surface) : nullptr;
    BindNullRenderTarget(context, storage, drawState);
    EmitClearEntryBufferLayout(context);
    EmitDepthFlushSequence(context);
}

// The blend, depth-stencil and colour-calculator states of a pass, their
// pointers, the sample mask and the vertex elements.
void EmitDepthOpStateBlocks(GLContext* context, const DepthOpResources& r, int32_t stencil) {
    BatchBuffer* batch = Batch(context);
    const uint32_t blend[2] = {0x00108021, 0x00000F0B};
    uint32_t depthStencil[3] = {};
    if (r.stencilFlag) {
        depthStencil[0] = (1u << 31) | (0x5u << 18);
        depthStencil[1] = r.stencilWriteByte << 16;
    }
    depthStencil[2] =
        (r.depthTest ? 1u << 31 : 0) | ((r.depthFunction & 7) << 27) | (r.depthFlag ? 1u << 26 : 0);
    uint32_t colorCalc[6] = {1, 0, 0, 0, 0, 0};
    if (r.stencilFlag) colorCalc[0] |= (static_cast<uint32_t>(stencil) & 0xFF) << 24;
    uint32_t blendAt = 0;
    uint32_t depthStencilAt = 0;
    uint32_t colorCalcAt = 0;
    const bool placed =
        HwPlaceDynamicState(batch, blend, sizeof(blend), 64, &blendAt) &&
        HwPlaceDynamicState(batch, depthStencil, sizeof(depthStencil), 64, &depthStencilAt) &&
        HwPlaceDynamicState(batch, colorCalc, sizeof(colorCalc), 64, &colorCalcAt);
    if (placed) {
        const uint32_t pointers[6] = {0x780E0000,  colorCalcAt | 1, 0x78240000,
                                      blendAt | 1, 0x78250000,      depthStencilAt | 1};
        AppendWords(batch, pointers, 6);
    }
    const uint32_t sampleMask[2] = {0x78180000, 0xFF};
    AppendWords(batch, sampleMask, 2);
    EmitClearVertexElements(context, 3, false);
}

// One operation: its rectangle, vertices and draw.
void EmitDepthOp(GLContext* context, const DepthStencilOp& op, float z, bool depthSyncs) {
    BatchBuffer* batch = Batch(context);
    EmitClearDrawingRectangle(context, op.x1, op.y1, op.x2, op.y2);
    EmitClearRectangleVertices(context, op.x1, op.x2, op.y1, op.y2, z);
    if (depthSyncs) {
        CountingResetSync(batch, PipelineSyncDefaults() | kDsSyncDepthStall | kDsSyncEveryFourth);
        EmitClearPrimitive(context);
        CountingResetSync(batch, PipelineSyncDefaults());
    } else {
        EmitClearPrimitive(context);
    }
}

}  // namespace

void HizAlignment(uint32_t samples, uint32_t* ax, uint32_t* ay) {
    switch (samples) {
        case 1:
            *ax = 8, *ay = 4;
            return;
        case 2:
        case 4:
            *ax = 4, *ay = 2;
            return;
        case 8:
            *ax = 2, *ay = 2;
            return;
        default:
            *ax = 0, *ay = 0;
            return;
    }
}

void ClearStencilMasks(const GLContext* context, const Framebuffer* framebuffer,
                       uint32_t* writeMask, uint32_t* valueMask) {
    const ContextGLState& gl = context->glState;
    const int face = IsEnabled(gl, kEnableStencilTwoSide) ? kStencilActiveFront : kStencilFront;
    *writeMask = static_cast<uint32_t>(gl.stencil.faces[face].writeMask);
    *valueMask = framebuffer != nullptr ? StencilBitMask(framebuffer) : 0;
}

void PlanDepthStencilClear(GLContext* context, uint32_t mask, int32_t x, int32_t y, int32_t width,
                           int32_t height, double depth, int32_t stencil) {
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    if (framebuffer == nullptr) return;
    FramebufferAttachment* d = framebuffer->attachments[kDepthSlot];
    FramebufferAttachment* s = framebuffer->attachments[kStencilSlot];
    const auto ux = static_cast<uint32_t>(x);
    const auto uy = static_cast<uint32_t>(y);
    const uint32_t x2 = ux + static_cast<uint32_t>(width);
    const uint32_t y2 = uy + static_cast<uint32_t>(height);
    const bool hizAllowed = !GetBoolSetting(Setting::ZIV_disableHizFastClear);
    if (d != nullptr && (mask & kDsDepthBit) != 0) {
        HierDepthRecord* hiz = HizOf(d);
        if (hiz != nullptr && hizAllowed && hiz->buffer != nullptr) {
            uint32_t ax = 0;
            uint32_t ay = 0;
            HizAlignment(SampleCountOf(d), &ax, &ay);
            const uint32_t l = AlignUp(ux, ax);
            const uint32_t t = AlignDown(x2, ax);
            const uint32_t m = AlignUp(uy, ay);
            const uint32_t o = AlignDown(y2, ay);
            if (t != 0 && o != 0 && l < t && m < o) {
                const auto dw = static_cast<uint32_t>(std::max(d->width, 0));
                const auto dh = static_cast<uint32_t>(std::max(d->height, 0));
                const bool partial =
                    l != 0 || AlignDown(dw, ax) != t || m != 0 || AlignDown(dh, ay) != o;
                if (HierDepthRecord::CheckClearValue(hiz, partial, d, depth)) {
                    DepthStencilOp ops[kMaxDepthStencilOps];
                    uint32_t n = 0;
                    ops[n++] = {kDepthOpHizClear, l, t, m, o};
                    if (ux != l) ops[n++] = {kDepthOpPlainWrite, ux, l, uy, y2};
                    if (t != x2) ops[n++] = {kDepthOpPlainWrite, t, x2, uy, y2};
                    if (uy != m) ops[n++] = {kDepthOpPlainWrite, l, t, uy, m};
                    if (o != y2) ops[n++] = {kDepthOpPlainWrite, l, t, o, y2};
                    RunDepthStencilOps(context, d, s, mask, ops, n, depth, stencil);
                    return;
                }
            }
        }
    } else if (s == nullptr || (mask & kDsStencilBit) == 0) {
        return;
    }
    // One operation over the whole rectangle.
    uint32_t type = kDepthOpPlainWrite;
    if (s != nullptr && HizOf(s) != nullptr && hizAllowed && (mask & kDsStencilBit) != 0) {
        uint32_t writeMask = 0;
        uint32_t valueMask = 0;
        ClearStencilMasks(context, framebuffer, &writeMask, &valueMask);
        if (((valueMask & writeMask) & 0xFF) == 0xFF &&
            WindowerClearSizeFits(SampleCountOf(s), static_cast<uint32_t>(width),
                                  static_cast<uint32_t>(height))) {
            type = kDepthOpWindowerClear;
        }
    }
    const DepthStencilOp op{type, ux, x2, uy, y2};
    RunDepthStencilOps(context, d, s, mask, &op, 1, depth, stencil);
}

void RunDepthStencilOps(GLContext* context, FramebufferAttachment* d, FramebufferAttachment* s,
                        uint32_t mask, const DepthStencilOp* ops, uint32_t count, double depth,
                        int32_t stencil) {
    if (count == 0) return;
    HwContext* hw = &context->device.hw;
    BatchBuffer* batch = Batch(context);
    // 1. Statistics off for the clear; resolve mode by the first operation.
    const uint32_t statisticsOff = VertexFetchStatisticsCommand(false);
    HwAppend(batch, &statisticsOff, 4);
    const bool resolve = ops[0].type == kDepthOpDepthResolve || ops[0].type == kDepthOpHizResolve;
    // 2. The layers.
    uint32_t first = 0;
    uint32_t last = 0;
    if (d != nullptr) ClearAttachmentLayers(d, &first, &last);
    // 3. Room for the first pass, else a fresh batch.
    const uint32_t vertexBytes = kDsOpVertexBytes * count;
    if (!ClearPassFits(batch, kDsPassRelocations, vertexBytes)) {
        HwContext::SubmitBatch(hw, context);
    } else {
        HwContext::WriteFenceStamp(hw, context);
    }
    // 4b. What the operations write.
    const DepthOpResources r = ChooseResources(context, d, s, mask, ops[0].type);
    RenderImageRecord* depthImage = ImageOf(d);
    const HierDepthRecord* hiz = HizOf(d);
    const float z = static_cast<float>(depth);
    const bool depthSyncs = d != nullptr && (mask & kDsDepthBit) != 0 && !resolve;
    // 4a, 5. Passes of layers.
    bool passStart = true;
    for (uint32_t layer = first; layer <= last; ++layer) {
        if (passStart) EmitDepthOpPass(context, d, s);
        EmitClearDepthBuffers(context, depthImage, r.depth, r.stencil, r.hiz, r.depthFlag,
                              r.stencilFlag, r.depthFlag, layer, s);
        if (depthImage != nullptr && hiz != nullptr && hiz->clearState != kHizNoClearValue) {
            EmitDepthClearValue(context, depthImage, static_cast<float>(hiz->clearDepth));
        }
        if (passStart) EmitDepthOpStateBlocks(context, r, stencil);
        for (uint32_t j = 0; j < count; ++j) {
            const uint32_t previous = j > 0 ? ops[j - 1].type : ops[count - 1].type;
            if ((j == 0 && passStart) || ops[j].type != previous) {
                const uint32_t windower[3] = {0x78140001, 0x00000186 | WindowerOpBit(ops[j].type),
                                              0};
                AppendWords(batch, windower, 3);
                const uint32_t fragment[8] = {0x78200006, 0, 0x04000000, 0, 0x07000001, 0, 0, 0};
                AppendWords(batch, fragment, 8);
            }
            EmitDepthOp(context, ops[j], z, depthSyncs);
        }
        passStart = false;
        if (layer == last) break;
        if (!ClearPassFits(batch, kDsPassRelocations, vertexBytes)) {
            HwContext::SubmitBatch(hw, context);
            passStart = true;
        } else {
            EmitDepthFlushSequence(context);
        }
    }
    // 6. The end.
    MarkStateDirtyAfterClear(hw);
    if (resolve) HwContext::WriteFenceStamp(hw, context);
    ++batch->commandStamp;
    const uint32_t statisticsOn = VertexFetchStatisticsCommand(true);
    HwAppend(batch, &statisticsOn, 4);
    FlushAfterClear(context);
}

void ResolveDepthSurface(GLContext* context, FramebufferAttachment* d, bool rebuild) {
    if (d == nullptr) return;
    auto width = static_cast<uint32_t>(std::max(d->width, 0));
    auto height = static_cast<uint32_t>(std::max(d->height, 0));
    if (Batch(context)->features.depthResolveAlignment != 0) {
        uint32_t ax = 0;
        uint32_t ay = 0;
        HizAlignment(SampleCountOf(d), &ax, &ay);
        width = AlignDown(width, ax);
        height = AlignDown(height, ay);
    }
    const DepthStencilOp op{rebuild ? kDepthOpHizResolve : kDepthOpDepthResolve, 0, width, 0,
                            height};
    RunDepthStencilOps(context, d, nullptr, kDsDepthBit, &op, 1, 0.0, 0);
}

uint32_t DepthClearParameterValue(uint32_t formatCode, float depth, bool* valid) {
    *valid = true;
    switch (formatCode) {
        case 0:
        case 1: {
            uint32_t bits;
            std::memcpy(&bits, &depth, 4);
            return bits;
        }
        case 2:
        case 3:
            return NormalizedDepth(depth, 16777215.0, 0xFFFFFF);
        case 5:
            return NormalizedDepth(depth, 65535.0, 0xFFFF);
        default:
            *valid = false;
            return 0;
    }
}

void EmitDepthClearValue(GLContext* context, RenderImageRecord* image, float depth) {
    bool valid = false;
    const uint32_t value =
        DepthClearParameterValue((image->depthBufferCommand[1] >> 18) & 7, depth, &valid);
    image->clearParameters[0] = 0x78040001;
    image->clearParameters[1] = value;
    image->clearParameters[2] = valid ? 1 : 0;
    AppendWords(Batch(context), image->clearParameters, 3);
}

void EmitClearDepthBuffers(GLContext* context, const RenderImageRecord* image,
                           OsBuffer* depthResource, OsBuffer* stencilResource, OsBuffer* hizBuffer,
                           bool depthFlag, bool stencilFlag, bool depthPresent, uint32_t layer,
                           const FramebufferAttachment* stencilAttachment) {
    BatchBuffer* batch = Batch(context);
    const HwCommandTemplates& t = CommandTemplates();
    const bool depthWritten = depthPresent && image != nullptr;
    // 1. Depth buffer.
    if (depthWritten) {
        uint32_t c[7];
        std::memcpy(c, image->depthBufferCommand, sizeof(c));
        c[1] = (c[1] & ~((1u << 28) | (1u << 27) | (1u << 22))) | (depthFlag ? 1u << 28 : 0) |
               (stencilFlag ? 1u << 27 : 0) | (hizBuffer != nullptr ? 1u << 22 : 0);
        const uint32_t policy = depthResource != nullptr && depthResource->cachePolicy >= 0
                                    ? depthResource->cachePolicy
                                    : 0;
        c[4] = (c[4] & ~7u & ~(0x7FFu << 10)) | (policy & 7) | ((layer & 0x7FF) << 10);
        const uint32_t at = HwAppend(batch, c, sizeof(c));
        if (at != kNoOffset) {
            WriteRelocatedAddress(batch, at + 8, depthResource, 0, kDsUsageDepth, true);
        }
    } else {
        uint32_t c[7];
        std::memcpy(c, t.depthBuffer, sizeof(c));
        c[1] = 0x200C0000 | (stencilFlag ? 1u << 27 : 0);
        if (stencilAttachment != nullptr &&
            StencilLevelDrawn(stencilAttachment, stencilResource) != 0) {
            c[3] = StencilOnlyDepthDword3(stencilAttachment, stencilResource);
        } else {
            const SurfaceLayout* layout =
                stencilResource != nullptr ? stencilResource->layout : nullptr;
            const uint32_t w =
                layout != nullptr ? std::max(SurfaceLayout::GetWidth(layout), 1u) : 1;
            const uint32_t h =
                layout != nullptr ? std::max(SurfaceLayout::GetHeight(layout), 1u) : 1;
            c[3] = (((w - 1) & 0x3FFF) << 4) | (((h - 1) & 0x3FFF) << 18);
        }
        c[4] &= ~(0x7FFu << 10);
        AppendWords(batch, c, 7);
    }
    // 2. Stencil buffer.
    if (stencilFlag) {
        uint32_t c[3];
        std::memcpy(c, t.stencilBuffer, sizeof(c));
        const uint32_t policy = stencilResource != nullptr && stencilResource->cachePolicy >= 0
                                    ? stencilResource->cachePolicy
                                    : 0;
        const uint32_t pitch =
            stencilResource != nullptr ? std::max(stencilResource->pitch, 1u) : 1;
        c[1] =
            (((c[1] & ~(7u << 25)) | ((policy & 7) << 25)) & 0xFFFE0000u) | ((pitch - 1) & 0x1FFFF);
        const uint32_t at = HwAppend(batch, c, sizeof(c));
        if (at != kNoOffset) {
            WriteRelocatedAddress(batch, at + 8, stencilResource, 0, kDsUsageStencil, true);
        }
    } else {
        AppendWords(batch, t.stencilBuffer, 3);
    }
    // 3. Hierarchical-depth buffer.
    if (depthWritten && hizBuffer != nullptr) {
        uint32_t c[3];
        std::memcpy(c, t.hizBuffer, sizeof(c));
        c[1] = (c[1] & 0xFFFE0000u) | ((std::max(hizBuffer->pitch, 1u) - 1) & 0x1FFFF);
        const uint32_t at = HwAppend(batch, c, sizeof(c));
        if (at != kNoOffset) WriteRelocatedAddress(batch, at + 8, hizBuffer, 0, kDsUsageHiz, true);
    } else {
        AppendWords(batch, t.hizBuffer, 3);
    }
}
