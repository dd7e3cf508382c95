#include "hw/framebuffer_hw_state.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/render_surface.h"
#include "gl/core/state_validation.h"
#include "gl/texture/surface_format_descriptors.h"
#include "hw/hw_context.h"
#include "hw/shadow_updates.h"

namespace {

HwFramebufferShadow& Shadow(GLContext* context) {
    return context->hwFramebuffer;
}

const FramebufferAttachment* Attachment(const Framebuffer* framebuffer, int slot) {
    if (framebuffer == nullptr || slot < 0 || slot >= kFramebufferSlotCount) return nullptr;
    return framebuffer->attachments[slot];
}

int32_t AttachmentSamples(const FramebufferAttachment* attachment) {
    if (attachment == nullptr || attachment->surface == nullptr) return 0;
    return attachment->surface->sampleCount;
}

// The sample count that selects the pattern: a window's multisample
// attachment, else the first draw buffer's attachment, else the depth or
// the stencil attachment.
int32_t PatternSampleCount(const Framebuffer* framebuffer) {
    if (framebuffer == nullptr) return 0;
    // A multisampled window draws through its multisample attachment.
    if (IsWindowSystemFramebuffer(framebuffer)) {
        if (const FramebufferAttachment* multisample = Attachment(framebuffer, kMultisampleSlot))
            return AttachmentSamples(multisample);
    }
    const int32_t count = std::clamp(framebuffer->drawBufferCount, 0, kMaxDrawBuffers);
    for (int i = 0; i < count; ++i) {
        const FramebufferAttachment* attachment =
            Attachment(framebuffer, SlotForBuffer(framebuffer->drawBuffers[i]));
        if (attachment != nullptr) return AttachmentSamples(attachment);
    }
    if (const FramebufferAttachment* depth = Attachment(framebuffer, kDepthSlot)) {
        return AttachmentSamples(depth);
    }
    return AttachmentSamples(Attachment(framebuffer, kStencilSlot));
}

void LoadSamplePattern(HwFramebufferShadow& shadow, int32_t samples) {
    std::memset(shadow.samplePositions, 0, sizeof(shadow.samplePositions));
    if (samples == 2 || samples == 4 || samples == 8) {
        for (int i = 0; i < samples; ++i) {
            LookupSamplePosition(static_cast<uint32_t>(i), static_cast<uint32_t>(samples),
                                 &shadow.samplePositions[i][0], &shadow.samplePositions[i][1]);
        }
    } else {
        samples = 0;
    }
    shadow.samplePatternCount = samples;
}

void DrawSurfaceSize(GLContext* context, int32_t* width, int32_t* height) {
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    *width = framebuffer != nullptr ? framebuffer->width : 0;
    *height = framebuffer != nullptr ? framebuffer->height : 0;
}

}  // namespace

void InitHwFramebufferShadow(HwFramebufferShadow* shadow) {
    *shadow = HwFramebufferShadow{};
    shadow->lineWidth = 1.0f;
    shadow->sampleMask = 0xFFFFFFFFu;
    shadow->viewportCount = 1;
    shadow->stencilWriteMask[0] = shadow->stencilWriteMask[1] = 0xFFFFFFFFu;
    shadow->cullMode = 0;
    shadow->frontCounterClockwise = 1;
    shadow->drawBufferCount = 1;
    shadow->transformWidth = -1;
    shadow->transformHeight = -1;
    shadow->dirty = ~0u;
}

void UpdateHwFramebufferState(GLContext* context) {
    HwFramebufferShadow& shadow = Shadow(context);
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    DrawSurfaceSize(context, &shadow.surfaceWidth, &shadow.surfaceHeight);
    shadow.yInverted =
        framebuffer != nullptr && Framebuffer::IsYInverted(framebuffer, context) ? 1 : 0;
    const bool depth = framebuffer != nullptr && framebuffer->format.hasDepth != 0;
    const bool stencil = framebuffer != nullptr && framebuffer->format.hasStencil != 0;
    shadow.depthBufferPresent = depth && IsEnabled(context->glState, kEnableDepthTest) ? 1 : 0;
    shadow.stencilBufferPresent =
        stencil && IsEnabled(context->glState, kEnableStencilTest) ? 1 : 0;
    shadow.depthWriteEnabled = depth && context->glState.depth.writeMask != 0 ? 1 : 0;
    uint32_t targets = 0;
    if (framebuffer != nullptr) {
        const int32_t count = std::clamp(framebuffer->drawBufferCount, 0, kMaxDrawBuffers);
        for (int i = 0; i < count; ++i) {
            const int slot = SlotForBuffer(framebuffer->drawBuffers[i]);
            if (slot >= 0 && (IsWindowSystemFramebuffer(framebuffer) ||
                              framebuffer->attachments[slot] != nullptr)) {
                targets |= 1u << i;
            }
        }
    }
    shadow.colorTargetMask = targets;
    // The fragment key's draw-buffer byte: the draw buffers with a target
    // when glDrawBuffers named two or more.
    context->device.hw.fragmentKey.bytes[kVariantKeyDrawBuffers] =
        framebuffer != nullptr && framebuffer->drawBufferCount >= 2 ? static_cast<uint8_t>(targets)
                                                                    : 0;
    // The draw-buffer slots whose targets have no alpha, and the blend and
    // logic-op limits of the targets' formats (the render-target map itself
    // follows the draw buffers).
    HwContext& hw = context->device.hw;
    const uint32_t hadNoAlpha = hw.noAlphaMask;
    hw.noAlphaMask = 0;
    for (int k = 0; k < kHwRenderTargetCount; ++k) {
        if ((targets & (1u << k)) == 0) continue;
        const FramebufferAttachment* attachment =
            Attachment(framebuffer, SlotForBuffer(framebuffer->drawBuffers[k]));
        const RenderSurface* surface = attachment != nullptr ? attachment->surface : nullptr;
        const bool noAlpha = surface != nullptr && surface->descriptor != nullptr
                                 ? surface->descriptor->alphaBits == 0
                                 : framebuffer->format.alphaBits == 0;
        if (noAlpha) hw.noAlphaMask |= 1u << k;
    }
    // The blend factors of a target without alpha read one for its alpha.
    if (hw.noAlphaMask != hadNoAlpha) UpdateHwBlendState(context);
    UpdateHwColorMaskState(context);
    DisableHwBlendForIntegerTargets(context);
    DisableHwLogicOpForUnsupportedTargets(context);
    UpdateHwAlphaTestEnable(context, IsEnabled(context->glState, kEnableAlphaTest));
    // The depth test and the depth and stencil writes follow whether the
    // framebuffer has those buffers: a depth test enabled before a depth
    // buffer was attached writes depth once one is.
    UpdateHwDepthTestState(context);
    UpdateHwStencilState(context);
    // The render targets, depth buffers and multisample state of the batch
    // are written again for this framebuffer.
    if (hw.shadow != nullptr) {
        hw.shadow->renderTargetFlag = 0;
        hw.dirty |= HwDirty('D', 6) | kHwDirtyDepthBuffers | kHwDirtyMultisample;
    }
    shadow.sampleCount = PatternSampleCount(framebuffer);
    LoadSamplePattern(shadow, shadow.sampleCount);
    // The draws' multisample command is the image of the framebuffer's
    // sample count: the 4-sample one for 2 or 4, the 8-sample one for 8.
    // Two samples are stored as four, of which the resolve averages the
    // first two: the command places each pair at the 2-sample places.
    if (hw.shadow != nullptr) {
        const int32_t n = shadow.sampleCount;
        const int image = n == 8 ? 3 : n == 2 || n == 4 ? 2 : 1;
        uint32_t* command = hw.shadow->multisample[0];
        std::memcpy(command, hw.shadow->multisample[image], sizeof hw.shadow->multisample[0]);
        if (n == 2) {
            uint8_t bytes[8] = {};
            for (int i = 0; i < 4; ++i) {
                const float* at = shadow.samplePositions[i % 2];
                bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(at[0] * 16.0f) << 4 |
                                                static_cast<uint32_t>(at[1] * 16.0f));
            }
            std::memcpy(&command[2], bytes, 8);
        }
    }
    // Fragment programs read those places as the positions of their two
    // samples, which the surfaces' sample information gives as four.
    constexpr uint64_t kKeyTwoSamples = uint64_t{1} << kVariantKeyTwoSamplesBit;
    if (SetVariantKeyHeadBits(&hw.fragmentKey, kKeyTwoSamples,
                              shadow.sampleCount == 2 ? kKeyTwoSamples : 0)) {
        hw.stageKeyChanged = 1;
    }
    shadow.dirty |=
        kHwFbDirtyDepthStencil | kHwFbDirtyColorMask | kHwFbDirtyRaster | kHwFbDirtySamplePattern;
}

void UpdateHwFloatRenderTargetState(GLContext* context) {
    HwFramebufferShadow& shadow = Shadow(context);
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    const uint32_t mask = framebuffer != nullptr ? framebuffer->floatSlotMask & 0xFF : 0;
    // The fragment key's clamped render-target mask (head bits 22-29), one
    // bit per draw buffer whose attachment holds floats or signed-normalized
    // values: the render target a program's colour output i writes, which
    // the program clamps to [0, 1] when fragment colours are clamped (the
    // blend unit takes those at their own range).
    uint32_t targets = 0;
    if (framebuffer != nullptr) {
        const int32_t count = std::clamp(framebuffer->drawBufferCount, 0, kMaxDrawBuffers);
        for (int32_t i = 0; i < count; ++i) {
            const int slot = SlotForBuffer(framebuffer->drawBuffers[i]);
            if (slot < 0 || slot >= 8) continue;
            const FramebufferAttachment* attachment = framebuffer->attachments[slot];
            const bool signedNormalized = attachment != nullptr && attachment->surface != nullptr &&
                                          SurfaceFormatIsSignedNormalized(attachment->surface);
            if (((mask >> slot) & 1) != 0 || signedNormalized) targets |= 1u << i;
        }
    }
    HwContext& hw = context->device.hw;
    constexpr uint64_t kKeyFloatTargets = uint64_t{0xFF} << 22;
    if (SetVariantKeyHeadBits(&hw.fragmentKey, kKeyFloatTargets, uint64_t{targets} << 22))
        hw.stageKeyChanged = 1;
    // Whether GL_FIXED_ONLY clamps follows the framebuffer's float buffers.
    UpdateHwColorClampState(context);
    if (mask == shadow.floatTargetMask) return;
    shadow.floatTargetMask = mask;
    shadow.dirty |= kHwFbDirtyFloatTargets;
}

void UpdateHwViewportArray(GLContext* context) {
    HwFramebufferShadow& shadow = Shadow(context);
    const ViewportState& state = context->glState.viewports;
    shadow.viewportCount = std::clamp(state.count, 1, kHwViewportCount);
    for (int i = 0; i < shadow.viewportCount; ++i) {
        HwViewportEntry& entry = shadow.viewports[i];
        const ViewportEntry& viewport = state.entries[i];
        entry.rect[0] = viewport.x;
        entry.rect[1] = viewport.y;
        entry.rect[2] = viewport.width;
        entry.rect[3] = viewport.height;
        entry.depthRange[0] = static_cast<float>(viewport.nearZ);
        entry.depthRange[1] = static_cast<float>(viewport.farZ);
    }
    // The transforms follow the rectangles that changed (the transform
    // update compares each with the one it last used).
    shadow.dirty |= kHwFbDirtyViewports;
}
