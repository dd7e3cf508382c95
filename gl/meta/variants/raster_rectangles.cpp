#include "gl/meta/variants/raster_rectangles.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "OpenGL/source/core/glsl/stage/stage_instance_context.h"
#include "dri/settings.h"
#include "gl/arb/fixed_function/tex_env_program.h"
#include "gl/core/context_state_word.h"
#include "gl/core/debug_output.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/render_surface.h"
#include "gl/meta/blit_framebuffer.h"
#include "gl/meta/internal_operations.h"
#include "gl/meta/surfaces/internal_draw_blocks.h"
#include "gl/pixel/client_pixel_image.h"
#include "gl/pixel/paths/mapped_reads.h"
#include "gl/state/enables.h"
#include "gl/texture/surface_format_descriptors.h"
#include "hw/batch_buffer.h"
#include "hw/clear_pipeline.h"
#include "hw/command_encoders.h"
#include "hw/framebuffer_hw_state.h"
#include "hw/hw_context.h"
#include "hw/hw_draw.h"
#include "hw/hw_emit.h"
#include "hw/relocated_address.h"
#include "hw/render_target_states.h"
#include "hw/shadow_updates.h"
#include "hw/stage_kernel.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"

namespace {

// Room a rectangle needs: at least 48 free relocation entries (more than
// 47), 10,240 bytes of dynamic state and 4,096 of surface state.
constexpr uint32_t kRelocationsNeeded = 47;
constexpr uint32_t kDynamicStateRoom = 10240;
constexpr uint32_t kSurfaceStateRoom = 4096;
constexpr uint32_t kVertexBytes = sizeof(RasterRectVertices);
constexpr int32_t kScissorMax = 16383;
constexpr uint32_t kSourceUnit = 13;
constexpr int32_t kWindowDrawSlot = 14;
constexpr uint32_t kUsageTexture = 346;
constexpr uint32_t kUsageBuffer = 46;
constexpr uint32_t kUsageAuxiliary = 1178;
constexpr uint32_t kStallAtScoreboard = 1u << 1;
constexpr uint32_t kEveryFourth = 1u << 20;

// A block of the private shadow into dynamic state, with its pointer
// command.
void StatePointer(BatchBuffer* batch, uint32_t* pointer, const void* block, uint32_t bytes,
                  uint32_t alignment) {
    uint32_t offset = 0;
    if (!HwPlaceDynamicState(batch, block, bytes, alignment, &offset)) return;
    const uint32_t keep = alignment >= 64 ? 0x3Fu : 0x1Fu;
    pointer[1] = (pointer[1] & keep) | (offset & ~keep);
    HwAppendWords(batch, pointer, 2);
}

// What the two emitters differ in.
struct RectangleSource {
    // Bitmap tiles.
    int32_t tileWidth;
    int32_t tileHeight;
    const void* bitmap;
    // Pixel rectangles (kind 0 for a bitmap tile).
    int kind;
    OsBuffer* buffer;
    const uint32_t* state;
};

bool IsPixelRectangle(const RectangleSource& source) {
    return source.kind != 0;
}

bool UsedAfterCompletion(const BatchBuffer* batch, const OsBuffer* buffer) {
    return buffer != nullptr && buffer->firstBatchStamp > batch->submittedStamp;
}

FramebufferAttachment* DrawBufferAttachment(GLContext* context, int i) {
    const Framebuffer* draw = ContextDrawFramebuffer(context);
    const int32_t slot = context->drawBufferState.slots[i];
    if (draw == nullptr || slot < 0 || slot >= kFramebufferSlotCount) return nullptr;
    return draw->attachments[slot];
}

// Step 2: the render targets a batch not known complete still uses get
// their caches flushed once; a pixel rectangle's source written since gets
// a fence first.
void FlushRenderTargetHazards(GLContext* context, const RectangleSource& source) {
    HwContext* hw = &context->device.hw;
    BatchBuffer* batch = Batch(context);
    const int32_t count = std::clamp(context->drawBufferState.count, 0, 8);
    for (int32_t i = 0; i < count; ++i) {
        FramebufferAttachment* attachment = DrawBufferAttachment(context, i);
        if (attachment == nullptr || attachment->surface == nullptr) continue;
        if (context->drawBufferState.slots[i] == kWindowDrawSlot) {
            FramebufferAttachment::LinkForRendering(attachment);
        }
        if (UsedAfterCompletion(batch, attachment->surface->GetOsBuffer())) {
            HwContext::EmitInvalidateSequence(hw, context);
            break;
        }
    }
    if (IsPixelRectangle(source) && source.buffer != nullptr &&
        source.buffer->secondBatchStamp > batch->submittedStamp) {
        HwContext::WriteFenceStamp(hw, context);
    }
}

// Step 6: the viewport rectangle of viewport 0 within its scissor
// rectangle, maxima inclusive, rows flipped for a y-inverted framebuffer;
// an empty intersection lets no pixel pass.
void WriteRasterScissor(GLContext* context, HwStateShadow* copy) {
    const HwFramebufferShadow& record = context->hwFramebuffer;
    const float* v = record.viewports[0].rect;
    const int64_t vx0 = static_cast<int64_t>(v[0]), vy0 = static_cast<int64_t>(v[1]);
    const int64_t vx1 = vx0 + static_cast<int64_t>(v[2]), vy1 = vy0 + static_cast<int64_t>(v[3]);
    const int32_t* s = record.scissorRects[0];
    const int64_t x0 = std::max<int64_t>(vx0, s[0]), y0 = std::max<int64_t>(vy0, s[1]);
    const int64_t x1 = std::min<int64_t>(vx1, s[2]), y1 = std::min<int64_t>(vy1, s[3]);
    uint32_t words[2] = {1u | 1u << 16, 0};
    if (x0 < x1 && y0 < y1) {
        const Framebuffer* draw = ContextDrawFramebuffer(context);
        int64_t ymin = y0, ymax = y1 - 1;
        if (Framebuffer::IsYInverted(draw, context)) {
            const int64_t h = draw != nullptr ? draw->height : 0;
            ymin = h - y1;
            ymax = h - y0 - 1;
        }
        auto field = [](int64_t value) {
            return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, kScissorMax));
        };
        words[0] = field(x0) | field(ymin) << 16;
        words[1] = field(x1 - 1) | field(ymax) << 16;
    }
    copy->scissors[0][0] = words[0];
    copy->scissors[0][1] = words[1];
}

// Step 7: the tile's bits as the stipple pattern, its offset from the
// truncated raster position (non-negative modulo 32).
void WriteBitmapStipple(GLContext* context, const RectangleSource& source, HwStateShadow* copy) {
    std::memset(&copy->polygonStipple[1], 0, 32 * sizeof(uint32_t));
    ReadStipplePattern(context, source.tileWidth, source.tileHeight, source.bitmap,
                       &copy->polygonStipple[1]);
    copy->windower[1] |= 1u << 4;
    const RasterPositionState& raster = context->glState.rasterPosition;
    auto mod32 = [](double value) {
        const int64_t t = static_cast<int64_t>(std::fmod(value, 32.0));
        return static_cast<uint32_t>(((t % 32) + 32) % 32);
    };
    const uint32_t x = mod32(-std::trunc(double{raster.position[0]}));
    const Framebuffer* draw = ContextDrawFramebuffer(context);
    uint32_t y = mod32(-std::trunc(double{raster.position[1]}));
    if (Framebuffer::IsYInverted(draw, context)) {
        y = mod32(std::trunc(double{raster.position[1]}) - (draw != nullptr ? draw->height : 0));
    }
    copy->polygonStippleOffset[1] =
        (copy->polygonStippleOffset[1] & ~(0x1Fu << 8 | 0x1Fu)) | x << 8 | y;
}

// Step 11: the stages before rasterisation, all off.
void EmitFixedStages(GLContext* context, bool pixelRectangle) {
    BatchBuffer* batch = Batch(context);
    static constexpr uint32_t kVertexOff[13] = {0x78100004, 0, 0, 0, 0, 0, 0x78150005,
                                                0,          0, 0, 0, 0, 0};
    HwAppendWords(batch, kVertexOff, 13);
    static constexpr uint32_t kHullOff[7] = {0x781B0005, 0, 0, 0, 0, 0, 0};
    HwAppendWords(batch, kHullOff, 7);
    if (pixelRectangle) {
        static constexpr uint32_t kPixelRectangleMark = 0x06800000;
        HwAppendWords(batch, &kPixelRectangleMark, 1);
    }
    static constexpr float kMaxFactors[2] = {63.0f, 64.0f};
    uint32_t tessellator[4] = {0x781C0002, 0, 0, 0};
    std::memcpy(&tessellator[2], kMaxFactors, sizeof(kMaxFactors));
    static constexpr uint32_t kHullConstants[7] = {0x78190005, 0, 0, 0, 0, 0, 0};
    HwAppendWords(batch, kHullConstants, 7);
    HwAppendWords(batch, tessellator, 4);
    static constexpr uint32_t kDomainOff[13] = {0x781D0004, 0, 0, 0, 0, 0, 0x781A0005,
                                                0,          0, 0, 0, 0, 0};
    HwAppendWords(batch, kDomainOff, 13);
    static constexpr uint32_t kGeometryOff[17] = {
        0x78110005, 0, 0, 0, 0, 0x00000008, 0, 0x78160005, 0, 0, 0, 0, 0, 0, 0x781E0001, 0, 0};
    HwAppendWords(batch, kGeometryOff, 17);
}

// Step 12: the fragment constants in the order the compiled variant reads
// them: the blocks its payload asks for (index block, the fog block of key
// bit 5, drawable height, fragment value, raster mask), then the program's
// gathered registers. The command gets their count and the first one's
// offset, 0 without any.
uint32_t EmitFragmentConstants(GLContext* context, HwStateShadow* copy, const StageVariant* v) {
    HwContext* hw = &context->device.hw;
    BatchBuffer* batch = Batch(context);
    BatchHeap& heap = batch->heap[kHeapDynamicState];
    const CompiledStageProgram* p = v != nullptr ? v->holder : nullptr;
    uint32_t units = 0, first = 0;
    auto upload = [&](const void* block, uint32_t bytes) {
        uint32_t offset = 0;
        if (!BatchHeap::Allocate(&heap, bytes, 32, &offset)) return;
        if (heap.mapping != nullptr) std::memcpy(heap.mapping + offset, block, bytes);
        if (units == 0) first = offset;
        units += bytes / 32;
    };
    if (p != nullptr && p->wantsIndexBlock != 0) {
        // The sample offsets of a dispatch per sample; 0 when one sample
        // is shaded per pixel.
        const bool multisampled = ((copy->multisample[0][1] >> 1) & 7) != 0;
        uint8_t block[32] = {};
        for (uint8_t i = 0; i < 4 && multisampled; ++i) block[i] = i;
        upload(block, 32);
    }
    if (((VariantKeyHead(hw->fragmentKey) >> 5) & 1) != 0 && hw->smallBlock != nullptr) {
        upload(hw->smallBlock, 32);
    }
    if (p != nullptr && p->wantsDrawableHeight != 0) {
        const float block[8] = {context->framebufferState.windowFlipHeight};
        upload(block, 32);
    }
    if (p != nullptr && p->wantsFragmentValue != 0) {
        copy->fragmentValueBlock[0] = hw->fragmentValueWord;
        upload(copy->fragmentValueBlock, 32);
    }
    if (p != nullptr && p->wantsRasterMask != 0) {
        copy->rasterMaskBlock[0] = (copy->windower[1] & 3u) == 0 ? 0xFFFFFFFFu : 0;
        upload(copy->rasterMaskBlock, 32);
    }
    const uint32_t gathered = hw->pushConstantUnits[kHwStageFragment];
    if (batch->constantSwitch[4] != 0 && gathered != 0 &&
        hw->constantStaging[kHwStageFragment] != nullptr) {
        upload(hw->constantStaging[kHwStageFragment], gathered * 32);
    }
    uint32_t* command = copy->pushConstants[kHwStageFragment];
    command[1] = (command[1] & 0xFFFF0000u) | (units & 0xFFFF);
    command[3] = (command[3] & 0x1Fu) | (units != 0 ? first & ~0x1Fu : 0);
    HwAppendWords(batch, command, 7);
    return units;
}

// Step 13: the variant of the bound fragment kernel for the current key,
// with the recompile message on a new one; null when none is ready.
StageVariant* SelectRasterVariant(GLContext* context) {
    HwContext* hw = &context->device.hw;
    StageKernel* kernel = hw->fragmentKernel;
    SetVariantKeyHeadBits(&hw->fragmentKey, uint64_t{1} << 4, 0);
    if (kernel == nullptr) return nullptr;
    // The target may have changed since the last draw selected a variant.
    FollowContextInFragmentKey(context);
    // The rectangle's vertices bypass the application's vertex stages: the
    // fog coordinate comes from the fragment program alone.
    bool inserted = false;
    StageVariant* v = StageKernel::Select(kernel, context, hw->fragmentKey, &inserted, true);
    if (v == nullptr || v->ready == 0 || v->holder == nullptr || kernel->usable == 0)
        return nullptr;
    return v;
}

// Step 14: the windower and clip commands, completed from the variant.
void EmitWindowerAndClip(GLContext* context, HwStateShadow* copy, const StageVariant* v) {
    BatchBuffer* batch = Batch(context);
    uint32_t* w = copy->windower;
    bool nonPerspective = false;
    if (v != nullptr) {
        const uint32_t* p = v->holder->properties;
        const bool multisampled = ((copy->multisample[0][1] >> 1) & 7) != 0;
        w[2] = (w[2] & ~(1u << 31)) | (multisampled && p[14] == 0 ? 1u << 31 : 0);
        // Bit 31 (statistics) stays set: the fragments of glDrawPixels,
        // glCopyPixels and glBitmap count in an occlusion query.
        uint32_t d = w[1] & ~(0x7FFu << 10 | 1u << 21 | 3u << 22 | 1u << 29);
        d &= ~(0x3Fu << 20);
        d |= 1u << 31;
        for (int i = 0; i < 6; ++i) d |= (p[i] & 1) << (10 + i);
        d |= (p[6] & 1) << 16 | (p[7] & 3) << 17 | (p[8] & 1) << 19 | (p[9] & 1) << 20 |
             (p[10] & 3) << 21 | (p[11] & 3) << 23;
        const uint32_t blend0 = copy->blendState[0][1];
        if (p[12] != 0 || p[13] != 0 || (blend0 & ((1u << 16) | (1u << 31))) != 0) d |= 1u << 25;
        const uint32_t early = (d >> 21) & 3;
        // Dispatch is forced while the context writes any colour channel.
        const bool forced = context->glState.colorMask.anyChannelWritten != 0;
        if (static_cast<int32_t>(p[15]) > 0 || early == 1 || forced || p[11] != 0 ||
            (d & (1u << 25)) != 0)
            d |= 1u << 29;
        w[1] = d;
        nonPerspective = p[3] != 0 || p[4] != 0 || p[5] != 0;
    }
    HwAppendWords(batch, w, 3);
    // The internal draws' clip template: no perspective divide (bit 9).
    uint32_t clip[4] = {0x78120002, 0x00150000, 0x00000226, 0x0003FFE0};
    if (GetBoolSetting(Setting::ZIV_cullAtCL)) clip[2] |= 1u << 31 | 3u << 13;
    if (nonPerspective) clip[2] |= 1u << 8;
    HwAppendWords(batch, clip, 4);
}

// Step 15: the variant's fragment-stage command, patched in the batch; the
// template without a ready variant.
void EmitRasterFragmentStage(GLContext* context, const HwStateShadow* copy, const StageVariant* v,
                             bool constants) {
    HwContext* hw = &context->device.hw;
    BatchBuffer* batch = Batch(context);
    if (v == nullptr) {
        HwAppendWords(batch, CommandTemplates().pixelStage, 8);
        return;
    }
    const uint32_t at = HwAppend(batch, v->command, 32);
    if (at == kNoOffset) return;
    auto* c = reinterpret_cast<uint32_t*>(BatchBuffer::Address(batch, at));
    c[4] = (c[4] & ~(1u << 7)) | ((hw->secondSourceBlend & 1u) << 7);
    c[2] = (c[2] & ~(1u << 30)) | (v->holder->properties[16] != 0 ? 1u << 30 : 0);
    const bool multisampled = ((copy->multisample[0][1] >> 1) & 7) != 0;
    if (multisampled && (copy->windower[2] & (1u << 31)) == 0 && (c[4] & 1u) != 0) c[4] &= ~6u;
    c[4] = (c[4] & ~(1u << 11)) | (constants ? 1u << 11 : 0);
    if (batch->features.fragmentDispatch != 0 && ((copy->windower[1] >> 23) & 7) != 0) {
        static constexpr uint32_t kThreads[4] = {42, 84, 16, 48};
        const uint32_t limit = kThreads[copy->gpuClass & 3] - 1;
        c[4] = (c[4] & 0x00FFFFFFu) | (std::min(c[4] >> 24, limit) << 24);
    }
    HwRelocateStageKernel(batch, at, v, 1, 42, 3, 45);
    OsBuffer* code = v->code != nullptr ? v->code->buffer : nullptr;
    if (c[6] != 0 && code != nullptr) WriteRelocatedAddress(batch, at + 24, code, c[6], 43, false);
    if (c[7] != 0 && code != nullptr) WriteRelocatedAddress(batch, at + 28, code, c[7], 44, false);
}

// Step 16: a changed thread limit stalls at the scoreboard.
void FollowThreadLimit(GLContext* context, HwStateShadow* copy, const StageVariant* v) {
    if (v == nullptr) return;
    BatchBuffer* batch = Batch(context);
    const uint32_t limit = v->command[4] >> 24;
    if (limit == copy->lastFragmentThreadLimit) return;
    copy->lastFragmentThreadLimit = limit;
    HwPipelineSync(
        batch, PipelineSyncDefaults() | kStallAtScoreboard | HwEveryFourth(batch, kEveryFourth));
}

// Step 18: samplers, viewports and the back-end state blocks.
void EmitSamplersAndBackEnd(GLContext* context, HwStateShadow* copy,
                            const RectangleSource& source) {
    BatchBuffer* batch = Batch(context);
    const StageKernel* kernel = context->device.hw.fragmentKernel;
    uint32_t(*states)[4] = copy->samplerStates[kHwStageFragment];
    uint32_t count =
        kernel != nullptr ? HwPlacedSamplerStates(kernel->info.samplerStateCount, kStageSlots) : 0;
    if (IsPixelRectangle(source)) {
        uint32_t* s = states[kSourceUnit];
        s[0] = (s[0] & (1u << 27 | 1u << 30)) | 1u << 28;
        s[1] = (s[1] & 0xF0u) | 1u;
        s[2] &= 0x1Fu;
        s[3] = (s[3] & (1u << 9 | 0x3Fu << 26)) | 0x92;
        count = kStageSlots;
    }
    if (HwWriteBorderColors(batch, states, copy->borderColors[kHwStageFragment], count)) {
        StatePointer(batch, copy->samplerPointers[kHwStageFragment], states,
                     std::max<uint32_t>(count * 16, 16), 32);
    }
    static constexpr uint32_t kOtherSamplers[8] = {0x782B0000, 0, 0x782E0000, 0,
                                                   0x782C0000, 0, 0x782D0000, 0};
    HwAppendWords(batch, kOtherSamplers, 8);
    // The fixed viewport of window-space positions, then the private copy's
    // depth ranges and the scissor of step 6.
    EmitClipViewport(context);
    const uint32_t viewports = std::clamp<uint32_t>(copy->viewportCount, 1, 16);
    StatePointer(batch, copy->colorCalcViewportPointer, copy->colorCalcViewports, 8 * viewports,
                 32);
    StatePointer(batch, copy->scissorPointer, copy->scissors, 8 * viewports, 32);
    StatePointer(batch, copy->colorCalcPointer, copy->colorCalcState, 24, 64);
    if (GetBoolSetting(Setting::ZIV_cullAtCC)) {
        for (auto& entry : copy->blendState) entry[1] |= 0xFu << 24;
    }
    StatePointer(batch, copy->blendPointer, copy->blendState, 64, 64);
    StatePointer(batch, copy->depthStencilPointer, copy->depthStencilState, 12, 64);
    EmitDepthFlushSequence(context);
}

// Step 19: depth, stencil and hierarchical depth of the draw framebuffer,
// then the setup command.
void EmitDepthStencilTargets(GLContext* context, HwStateShadow* copy) {
    BatchBuffer* batch = Batch(context);
    const Framebuffer* draw = ContextDrawFramebuffer(context);
    auto surfaceOf = [&](int slot) -> RenderSurface* {
        if (draw == nullptr) return nullptr;
        const FramebufferAttachment* a = draw->attachments[slot];
        return a != nullptr && a->surface != nullptr && a->surface->GetOsBuffer() != nullptr
                   ? a->surface
                   : nullptr;
    };
    RenderSurface* depth = surfaceOf(kDepthSlot);
    RenderSurface* stencil = surfaceOf(kStencilSlot);
    uint32_t at = HwAppend(batch, copy->depthBuffer, 28);
    if (at != kNoOffset && depth != nullptr) {
        WriteRelocatedAddress(batch, at + 8, depth->GetOsBuffer(), 0, 5, true);
    }
    if (stencil != nullptr) {
        OsBuffer* buffer = stencil->GetOsBuffer();
        uint32_t* st = copy->stencilBuffer;
        const uint32_t pitch = std::max<uint32_t>(buffer->pitch, 1);
        const uint32_t policy = buffer->cachePolicy >= 0 ? buffer->cachePolicy & 0x7F : 0;
        st[1] = ((pitch - 1) & 0x1FFFF) | (st[1] & ~(0x1FFFFu | 0x7Fu << 25)) | policy << 25;
        at = HwAppend(batch, st, 12);
        if (at != kNoOffset) WriteRelocatedAddress(batch, at + 8, buffer, 0, 6, true);
    } else {
        HwAppendWords(batch, CommandTemplates().stencilBuffer, 3);
    }
    HwAppendWords(batch, CommandTemplates().hizBuffer, 3);
    uint32_t setup[7];
    std::memcpy(setup, CommandTemplates().setup, sizeof(setup));
    setup[0] = 0x78130005;
    setup[1] = (setup[1] & ~(1u << 1) & ~(7u << 12)) | (copy->setup[1] & (7u << 12));
    HwAppendWords(batch, setup, 7);
}

// Step 21: the depth clear parameters and the raster groups of the private
// copy, then the entry-buffer allocations.
void EmitRasterGroups(GLContext* context, HwStateShadow* copy) {
    BatchBuffer* batch = Batch(context);
    const Framebuffer* draw = ContextDrawFramebuffer(context);
    const FramebufferAttachment* depth = draw != nullptr ? draw->attachments[kDepthSlot] : nullptr;
    const RenderImageRecord* image =
        depth != nullptr && depth->surface != nullptr ? depth->surface->GetImage() : nullptr;
    static constexpr uint32_t kDefaultClearParameters[3] = {0x78040001, 0, 0};
    HwAppendWords(batch, image != nullptr ? image->clearParameters : kDefaultClearParameters, 3);
    HwAppendWords(batch, copy->aaLine, 3);
    HwAppendWords(batch, copy->cmd7911, 2);
    HwAppendWords(batch, copy->sampleMask, 2);
    HwAppendWords(batch, copy->multisample[0], 4);
    HwAppendWords(batch, copy->lineStipple, 3);
    HwAppendWords(batch, copy->polygonStippleOffset, 2);
    HwAppendWords(batch, copy->polygonStipple, 33);
    EmitRasterUrbConfiguration(context);
}

// Step 22: textures, buffers and render targets of the fragment program,
// the source at unit 13 for a pixel rectangle, and the binding table.
void EmitRasterBindingTable(GLContext* context, HwStateShadow* copy,
                            const RectangleSource& source) {
    BatchBuffer* batch = Batch(context);
    const StageKernel* kernel = context->device.hw.fragmentKernel;
    uint32_t* table = copy->bindingTables[kHwStageFragment];
    auto place = [&](const uint32_t* state, OsBuffer* buffer, uint32_t usage, uint32_t delta) {
        return HwPlaceSurfaceState(batch, state, buffer, usage, false, delta);
    };
    const uint32_t units = kernel != nullptr ? std::min(kernel->info.textureUnitCount, 16u) : 0;
    for (uint32_t u = 0; u < units; ++u) {
        if ((kernel->info.textureUnitUsedMask & (1u << u)) == 0) continue;
        if (IsPixelRectangle(source) && u == kSourceUnit) continue;
        const HwTextureSlot& slot = copy->textures[kHwStageFragment][u];
        uint32_t offset = 0;
        if (slot.buffer != nullptr && slot.state != nullptr) {
            offset = place(slot.state, slot.buffer, kUsageTexture, 0);
            if ((slot.state[6] & 1u) != 0) {
                WriteRelocatedAddress(batch, (offset | kSurfaceStateOffsetTag) + 24, slot.auxBuffer,
                                      slot.state[6], kUsageAuxiliary, false);
            }
        }
        HwSetBindingEntry(table[kBindingSlotTextures + u], offset);
    }
    if (IsPixelRectangle(source)) {
        HwSetBindingEntry(table[kBindingSlotTextures + kSourceUnit],
                          place(source.state, source.buffer, kUsageTexture, 0));
    }
    const uint32_t buffers = kernel != nullptr ? std::min(kernel->info.bufferBindingCount, 16u) : 0;
    for (uint32_t i = 0; i < buffers; ++i) {
        const uint32_t d = kernel->info.bufferBindings[i] & 0xF;
        const HwSurfaceRecord& record = copy->buffers[kHwStageFragment][d];
        uint32_t offset = 0;
        if (copy->constantBufferSlot[1] != static_cast<int32_t>(d) && record.buffer != nullptr) {
            offset = place(record.state, record.buffer, kUsageBuffer, record.delta);
        }
        HwSetBindingEntry(table[kBindingSlotBuffers + d], offset);
    }
    WriteRenderTargetSurfaceStates(context, kBindingSlotRenderTargets, table, false);
    const uint32_t entries =
        kernel != nullptr
            ? std::clamp<uint32_t>(kernel->info.bindingTableEntries,
                                   kBindingSlotTextures + kSourceUnit + 1, kBindingTableEntries)
            : kBindingSlotRenderTargets + 8;
    uint32_t offset = 0;
    if (!BatchBuffer::AllocateSurfaceState(batch, std::max<uint32_t>(entries, 40) * 4, 32,
                                           &offset)) {
        return;
    }
    const uint32_t bytes = std::max<uint32_t>(entries, 40) * 4;
    if (uint8_t* at = BatchBuffer::Address(batch, offset)) std::memcpy(at, table, bytes);
    const uint32_t pointer[2] = {0x782A0000, offset & ~kSurfaceStateOffsetTag};
    HwAppendWords(batch, pointer, 2);
}

void EmitRasterRectangle(GLContext* context, const RasterRectVertices& vertices,
                         const RectangleSource& source) {
    HwContext* hw = &context->device.hw;
    BatchBuffer* batch = Batch(context);
    // 1. Room, in a fresh batch when needed; a draw that finds none there is
    // dropped.
    const auto fits = [batch] {
        return BatchHasRoom(batch, kRelocationsNeeded, kVertexBytes, kDynamicStateRoom,
                            kSurfaceStateRoom);
    };
    if (!fits()) {
        HwContext::SubmitBatch(hw, context);
        if (!fits()) {
            ++hw->droppedDraws;
            return;
        }
    }
    // 2-3. Hazards, statistics off.
    FlushRenderTargetHazards(context, source);
    const uint32_t statisticsOff = VertexFetchStatisticsCommand(false);
    HwAppend(batch, &statisticsOff, 4);
    // 4. The fixed-function program sees the rectangle's source.
    context->pixelRectangleKind = source.kind;
    ValidateFixedFunctionTextureUnits(context);
    // 5-7. The private copy, in the context's own block: scissor, and a
    // bitmap tile's stipple.
    HwStateShadow& copy = *hw->rectangleShadow;
    copy = *hw->shadow;
    WriteRasterScissor(context, &copy);
    if (!IsPixelRectangle(source)) WriteBitmapStipple(context, source, &copy);
    // 8. Fog: the current mode's constants and the fog colour in the fog
    // block (key bit 5 is the draw validation's, set when no program
    // computes its own fog).
    if (IsEnabled(context->glState, kEnableFog)) {
        UpdateHwFogMode(context, context->glState.fog.mode);
        UpdateHwFogColor(context);
    }
    // 9-11. The device's stall, the vertices, the stages before the
    // rasteriser.
    if (batch->features.stampBeforeStageState != 0) EmitClearDepthStall(context);
    EmitRasterVertexElements(context);
    EmitRasterVertexBuffer(context, &vertices.v[0][0], kVertexBytes, sizeof(vertices.v[0]));
    EmitFixedStages(context, IsPixelRectangle(source));
    // 12-16. The variant, its constants, windower, clip and fragment stage.
    const StageVariant* variant = SelectRasterVariant(context);
    const uint32_t constants = EmitFragmentConstants(context, &copy, variant);
    EmitWindowerAndClip(context, &copy, variant);
    EmitRasterFragmentStage(context, &copy, variant, constants != 0);
    FollowThreadLimit(context, &copy, variant);
    // 17-22. Drawing rectangle, back-end state, depth and stencil, setup
    // backend, raster groups, surfaces.
    static constexpr uint32_t kDrawingRectangle[4] = {0x79000002, 0, 0x3FFF3FFF, 0};
    HwAppendWords(batch, kDrawingRectangle, 4);
    EmitSamplersAndBackEnd(context, &copy, source);
    EmitDepthStencilTargets(context, &copy);
    EmitInternalFragmentSetup(context, hw, variant, IsPixelRectangle(source) ? 1 : 0);
    EmitRasterGroups(context, &copy);
    EmitRasterBindingTable(context, &copy, source);
    // 23-25. The strip, its cost, statistics on, the fence.
    HwAppendWords(batch, hw->shadow->primitiveImages[2], 7);
    HwCountPreemption(context, 4);
    context->stateWord |= kDirtyTextures | kDirtyComputeTextures;
    ++batch->commandStamp;
    const uint32_t statisticsOn = VertexFetchStatisticsCommand(true);
    HwAppend(batch, &statisticsOn, 4);
    HwContext::WriteFenceStamp(hw, context);
    // 26. Every group of the application's state goes again.
    MarkStateDirtyAfterClear(hw);
    context->pixelRectangleKind = 0;
}

}  // namespace

void EmitInternalFragmentSetup(GLContext* context, HwContext* hw, const StageVariant* variant,
                               int colorInput) {
    uint32_t words[14] = {0x781F000C};
    const StageKernel* kernel = hw->fragmentKernel;
    const uint32_t inputs = kernel != nullptr ? kernel->info.inputRegisterMask : 0;
    const bool fog = IsEnabled(context->glState, kEnableFog);
    uint32_t count = 0;
    uint32_t highest = 0;
    auto add = [&](uint32_t sourceAttribute) {
        if (count >= 16) return;
        const int shift = (count & 1) * 16;
        words[2 + count / 2] |= (sourceAttribute & 0x1F) << shift;
        highest = std::max(highest, sourceAttribute);
        ++count;
    };
    // The fixed-function fragment inputs by register: primary colour 2,
    // secondary colour 4, texture coordinate set k at 7 + k (a pixel
    // rectangle's source coordinates, register 1, come with the colour
    // input).
    constexpr uint32_t kPrimaryRegister = 2, kSecondaryRegister = 4, kFirstTexCoordRegister = 7;
    if (colorInput != 0 || (inputs & (1u << kPrimaryRegister)) != 0) add(0);
    if ((inputs & (1u << kSecondaryRegister)) != 0) add(1);
    for (uint32_t k = 0; k < 8; ++k) {
        if ((inputs & (1u << (kFirstTexCoordRegister + k))) != 0) add(k + 3);
    }
    const uint32_t inputCount = kernel != nullptr ? kernel->info.inputCount : 0;
    if (fog && inputCount <= 15) add(2);
    const uint32_t readLength = (highest + 2) / 2;
    const uint32_t readOffset = (hw->config0Control & 0x20) != 0 ? 2u : 1u;
    words[1] =
        (count & 0x3F) << 22 | 1u << 21 | (readLength & 0x1F) << 11 | (readOffset & 0x3F) << 4;
    words[10] = 0;
    words[11] = variant != nullptr ? variant->holder->properties[17] : 0;
    HwAppendWords(Batch(context), words, 14);
}

void FillRasterVertexCommon(const GLContext* context, RasterRectVertices* vertices) {
    std::memset(vertices, 0, sizeof(*vertices));
    const ContextGLState& g = context->glState;
    const RasterPositionState& raster = g.rasterPosition;
    const bool fog = IsEnabled(g, kEnableFog);
    const bool secondary = g.enables.secondaryColorInUse != 0;
    for (auto& v : vertices->v) {
        v[2] = raster.position[2];
        v[3] = 1.0f;
        if (fog) v[kRasterVertexFog] = raster.distance;
        if (secondary) std::memcpy(&v[kRasterVertexSecondary], raster.secondaryColor, 16);
        if (g.enables.anyTextureEnabled == 0) continue;
        for (uint32_t k = 0; k < 8; ++k) {
            if (g.enables.unitSelectedTarget[k] < 0) continue;
            std::memcpy(&v[kRasterVertexTexCoords + 4 * k], raster.texCoords[k], 16);
        }
    }
}

void SetRasterVertexCorners(RasterRectVertices* vertices, float x0, float y0, float x1, float y1,
                            const float attribute[4][4]) {
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (int i = 0; i < 4; ++i) {
        vertices->v[i][0] = corners[i][0];
        vertices->v[i][1] = corners[i][1];
        std::memcpy(&vertices->v[i][kRasterVertexAttribute1], attribute[i], 16);
    }
}

void EmitBitmapTileDraw(GLContext* context, int32_t tileWidth, int32_t tileHeight,
                        const void* bitmap, const RasterRectVertices& vertices) {
    EmitRasterRectangle(context, vertices,
                        RectangleSource{tileWidth, tileHeight, bitmap, 0, nullptr, nullptr});
}

void EmitPixelRectangleDraw(GLContext* context, int kind, OsBuffer* source,
                            const uint32_t sourceState[8], const RasterRectVertices& vertices) {
    EmitRasterRectangle(
        context, vertices,
        RectangleSource{0, 0, nullptr, kind != 0 ? kind : kPixelRectangleFromSurface, source,
                        sourceState});
}

int DrawBitmapAtRasterPos(GLContext* context, int32_t width, int32_t height, const void* bitmap) {
    if (context->device.hw.shadow == nullptr) return 0;
    const int32_t targets = std::clamp(context->drawBufferState.count, 0, 8);
    for (int32_t i = 0; i < targets; ++i) {
        const FramebufferAttachment* attachment = DrawBufferAttachment(context, i);
        const RenderSurface* surface = attachment != nullptr ? attachment->surface : nullptr;
        if (surface != nullptr && !SurfaceOnGpu(surface)) return 0;
    }
    if (width <= 0 || height <= 0) return 1;
    const RasterPositionState& raster = context->glState.rasterPosition;
    if (!std::isfinite(raster.position[0]) || !std::isfinite(raster.position[1])) return 1;
    PixelContext& pixel = context->pixelStore;
    // The stipple reader reads the active store (a display list's own while
    // one replays): a copy of it, made active, takes each tile's skips.
    PixelStoreState active = pixel.current != nullptr ? *pixel.current : pixel.unpack;
    const PixelStoreState* savedCurrent = pixel.current;
    pixel.current = &active;
    PixelStoreState* store = &active;
    const int32_t savedSkipRows = store->skipRows;
    if (store->rowLength == 0) store->rowLength = width;
    const Framebuffer* draw = ContextDrawFramebuffer(context);
    const bool window = draw != nullptr && IsWindowSystemFramebuffer(draw);
    const double h = draw != nullptr ? draw->height : 0;
    const double x = std::trunc(double{raster.position[0]});
    const double ry = raster.position[1];
    const double limit = window ? std::trunc(h - ry) - height : std::trunc(ry) + height;
    float colour[4][4];
    for (auto& c : colour) std::memcpy(c, raster.color, sizeof(c));
    RasterRectVertices vertices;
    FillRasterVertexCommon(context, &vertices);
    for (int64_t cx = 0; cx < width; cx += 32) {
        const double xs = x + static_cast<double>(cx);
        const double xe = std::min(xs + 32, x + width);
        for (int64_t cy = 0; cy < height; cy += 32) {
            const double ys =
                window ? (h - ry) - static_cast<double>(cy) : ry + static_cast<double>(cy);
            const double ye = window ? std::max(ys - 32, limit) : std::min(ys + 32, limit);
            SetRasterVertexCorners(&vertices, static_cast<float>(xs), static_cast<float>(ys),
                                   static_cast<float>(xe), static_cast<float>(ye), colour);
            EmitBitmapTileDraw(context, static_cast<int32_t>(std::min<int64_t>(width - cx, 32)),
                               static_cast<int32_t>(std::min<int64_t>(height - cy, 32)), bitmap,
                               vertices);
            store->skipRows += 32;
        }
        store->skipRows = savedSkipRows;
        store->skipPixels += 32;
    }
    pixel.current = savedCurrent;
    return 1;
}

int DrawPixelRectangleOnGpu(GLContext* context, int kind, RenderSurface* surface, int32_t width,
                            int32_t height, int32_t x, int32_t y) {
    const RasterPositionState& raster = context->glState.rasterPosition;
    const PixelTransferState& transfer = context->pixelStore.transfer;
    const Framebuffer* draw = ContextDrawFramebuffer(context);
    const bool window = draw != nullptr && IsWindowSystemFramebuffer(draw);
    const double h = draw != nullptr ? draw->height : 0;
    const double x0 = raster.position[0];
    const double x1 = x0 + double{transfer.zoomX} * width;
    const double y0 = window ? h - raster.position[1] : raster.position[1];
    const double y1 =
        window ? y0 - double{transfer.zoomY} * height : y0 + double{transfer.zoomY} * height;
    // A position or zoom that is not finite has no rectangle to draw: the
    // caller's CPU path then draws nothing either.
    if (!std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return 0;
    double s0 = 0, s1 = 1, t0 = 0, t1 = 1;
    OsBuffer* buffer = nullptr;
    uint32_t state[8] = {};
    if (kind == kPixelRectangleFromReadBuffer) {
        // The image's published state, or a plain view of an image whose
        // state is not built yet.
        FramebufferAttachment* read = ReadBufferAttachment(context);
        AttachmentSide side{};
        if (read == nullptr || !PrepareAttachmentSide(context, read, kBlitSideSurface, &side)) {
            return 0;
        }
        const double w = std::max(read->width, 1), hs = std::max(read->height, 1);
        s0 = x / w;
        s1 = (static_cast<double>(x) + width) / w;
        t0 = y / hs;
        t1 = (static_cast<double>(y) + height) / hs;
        if (read->isWindowSystem != 0) {
            t0 = 1 - t0;
            t1 = 1 - t1;
        }
        buffer = side.buffer;
        std::memcpy(state, side.state, sizeof(state));
    } else {
        const SurfaceFormatDescriptor* format = surface != nullptr ? surface->GetFormat() : nullptr;
        buffer = surface != nullptr ? surface->GetOsBuffer() : nullptr;
        if (format == nullptr ||
            !BuildPlainSurfaceState(buffer, static_cast<uint32_t>(format->hwFormatLinear), state)) {
            return 0;
        }
        // The surface may be laid out larger than the rectangle: its
        // corner's width x height texels are sampled.
        s1 = std::min(1.0, width / static_cast<double>((state[2] & 0x3FFF) + 1));
        t1 = std::min(1.0, height / static_cast<double>(((state[2] >> 16) & 0x3FFF) + 1));
    }
    const float st[4][4] = {{static_cast<float>(s0), static_cast<float>(t0), 0, 0},
                            {static_cast<float>(s1), static_cast<float>(t0), 0, 0},
                            {static_cast<float>(s0), static_cast<float>(t1), 0, 0},
                            {static_cast<float>(s1), static_cast<float>(t1), 0, 0}};
    RasterRectVertices vertices;
    FillRasterVertexCommon(context, &vertices);
    SetRasterVertexCorners(&vertices, static_cast<float>(x0), static_cast<float>(y0),
                           static_cast<float>(x1), static_cast<float>(y1), st);
    EmitPixelRectangleDraw(context, kind, buffer, state, vertices);
    return 1;
}
