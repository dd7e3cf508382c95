#include "gl/meta/framebuffer_resolve.h"

#include "dri/settings.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/render_surface.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/meta/attachment_storage.h"
#include "hw/hw_draw.h"

namespace {
// The eight colour slots; slots 0-5 hold the window-system buffers that a
// multisample colour attachment renders for.
constexpr int kColorSlotCount = 8;
constexpr int kWindowColorSlotCount = 6;
// "ZIV_disableResolveMask": single-sampled colour buffers are not finished.
constexpr int32_t kSkipSingleSampleColor = 8;

bool Forced() {
    return GetIntSetting(Setting::ZIV_forceResolve) != 0;
}

// Each surface operation answers 1 when it succeeded.
int Failed(int surfaceResult) {
    return surfaceResult != 1 ? 1 : 0;
}

FramebufferAttachment* Selected(Framebuffer* framebuffer, int slot, uint32_t mask) {
    if ((mask & (1u << slot)) == 0) return nullptr;
    FramebufferAttachment* attachment = framebuffer->attachments[slot];
    return attachment != nullptr && attachment->surface != nullptr ? attachment : nullptr;
}

FramebufferAttachment* FirstSelectedColor(Framebuffer* framebuffer, int slots, uint32_t mask) {
    for (int slot = 0; slot < slots; ++slot) {
        if (FramebufferAttachment* attachment = Selected(framebuffer, slot, mask)) {
            return attachment;
        }
    }
    return nullptr;
}

FramebufferAttachment* MultisampleColor(Framebuffer* framebuffer) {
    FramebufferAttachment* attachment = framebuffer->attachments[kMultisampleSlot];
    return attachment != nullptr && attachment->surface != nullptr ? attachment : nullptr;
}

bool Rendered(const FramebufferAttachment* attachment) {
    return Forced() || attachment->linkedForRendering != 0;
}

bool Linked(const FramebufferAttachment* attachment) {
    return Forced() || attachment->linkedToTexture != 0;
}

bool NeedsResolveBuffer(const FramebufferAttachment* attachment) {
    const RenderImageRecord* image = attachment->surface->GetImage();
    return image != nullptr && image->resolveBufferNeeded != 0;
}

// The single-sample copy of an image is made before its first use.
void EnsureResolveBuffer(GLContext* context, FramebufferAttachment* attachment) {
    RenderImageRecord* image = attachment->surface->GetImage();
    if (image == nullptr || image->attachmentCopy != nullptr) return;
    CreateResolveBuffer(context != nullptr ? context->device.device : nullptr, attachment);
}
}  // namespace

bool IsMultisampledFramebuffer(const Framebuffer* framebuffer) {
    if (framebuffer->name != 0) {
        for (const FramebufferAttachment* attachment : framebuffer->attachments) {
            if (attachment != nullptr && attachment->surface != nullptr) {
                return attachment->surface->sampleCount > 1;
            }
        }
    }
    return framebuffer->format.samples > 1;
}

int ResolveFramebufferSurfaces(GLContext* context, Framebuffer* framebuffer, uint32_t bufferMask,
                               int) {
    if (framebuffer == nullptr) return 0;
    int status = 0;
    if (FramebufferAttachment* depth = Selected(framebuffer, kDepthSlot, bufferMask)) {
        if (NeedsResolveBuffer(depth)) EnsureResolveBuffer(context, depth);
        if (Rendered(depth)) {
            status |= Failed(depth->surface->ResolveToImage(context));
            if (IsMultisampledFramebuffer(framebuffer)) {
                status |= Failed(depth->surface->ResolveAuxiliary(context));
            }
        }
    }
    if (FramebufferAttachment* stencil = Selected(framebuffer, kStencilSlot, bufferMask)) {
        if (NeedsResolveBuffer(stencil)) EnsureResolveBuffer(context, stencil);
        if (Rendered(stencil)) status |= Failed(stencil->surface->ResolveToImage(context));
    }
    if (!IsMultisampledFramebuffer(framebuffer)) {
        if ((GetIntSetting(Setting::ZIV_disableResolveMask) & kSkipSingleSampleColor) != 0) {
            return status;
        }
        for (int slot = 0; slot < kColorSlotCount; ++slot) {
            FramebufferAttachment* attachment = Selected(framebuffer, slot, bufferMask);
            if (attachment != nullptr && Rendered(attachment)) {
                status |= Failed(attachment->surface->ResolveToImage(context));
            }
        }
        return status;
    }
    FramebufferAttachment* multisample = MultisampleColor(framebuffer);
    if (multisample == nullptr) {
        FramebufferAttachment* color = FirstSelectedColor(framebuffer, kColorSlotCount, bufferMask);
        if (color == nullptr) return status;
        EnsureResolveBuffer(context, color);
        return status | Failed(color->surface->ResolveAuxiliary(context));
    }
    if (FirstSelectedColor(framebuffer, kWindowColorSlotCount, bufferMask) != nullptr &&
        Rendered(multisample)) {
        status |= Failed(multisample->surface->ResolveMultisampleInto(context, framebuffer));
    }
    return status;
}

int SyncFramebufferSurfaces(GLContext* context, Framebuffer* framebuffer, uint32_t bufferMask) {
    if (framebuffer == nullptr) return 0;
    int status = 0;
    FramebufferAttachment* depth = Selected(framebuffer, kDepthSlot, bufferMask);
    FramebufferAttachment* stencil = Selected(framebuffer, kStencilSlot, bufferMask);
    if (IsMultisampledFramebuffer(framebuffer)) {
        if (context != nullptr) {
            // What immediate mode still holds is drawn before the copies.
            if (ImmediateStoreHoldsVertices(context)) FlushImmediateVertexStore(context);
            if ((context->stateWord & kStatePrimitivesPending) != 0) {
                FlushImmediatePrimitives(context);
            }
        }
        if (depth != nullptr && Linked(depth)) {
            status |= Failed(depth->surface->SyncAuxiliary(context));
        }
        FramebufferAttachment* multisample = MultisampleColor(framebuffer);
        const int32_t slot = context != nullptr && context->drawBufferState.count > 0
                                 ? context->drawBufferState.slots[0]
                                 : -1;
        if (multisample != nullptr && slot >= 0 && slot < kFramebufferSlotCount) {
            status |= Failed(multisample->surface->SyncMultisample(context, framebuffer,
                                                                   framebuffer->attachments[slot]));
        }
    }
    if (depth != nullptr && Linked(depth)) status |= Failed(depth->surface->SyncFromImage(context));
    if (stencil != nullptr && Linked(stencil)) {
        status |= Failed(stencil->surface->SyncFromImage(context));
    }
    return status;
}
