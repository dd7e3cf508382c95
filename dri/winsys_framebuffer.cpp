#include "dri/winsys_framebuffer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "dri/drawable.h"
#include "dri/settings.h"
#include "gl/core/current_context.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/recursive_lock.h"
#include "gl/core/render_surface.h"
#include "gl/core/renderbuffer.h"
#include "gl/meta/drawable_buffers.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_format_records.h"
#include "os/allocation.h"

namespace {

constexpr uint32_t kStampReacquireBit = 1u << 30;
constexpr int kExtraColorSlot = 6;
constexpr int kFirstAuxSlot = 7;
constexpr int kMaxRefreshTries = 2;

// The surface descriptor of a config's format record, or null.
const SurfaceFormatDescriptor* DescriptorOf(const SurfaceFormatDescriptor* record) {
    if (record == nullptr) return nullptr;
    uint32_t internalFormat = 0;
    switch (TextureFormatIdOf(record)) {
        case kFormatRgb565:
            internalFormat = GL_RGB565;
            break;
        case kFormatBgr8:
        case kFormatRgb8:
            internalFormat = GL_RGB8;
            break;
        case kFormatBgra8:
        case kFormatRgba8:
            internalFormat = GL_RGBA8;
            break;
        case kFormatRgba16F:
            internalFormat = GL_RGBA16F;
            break;
        case kFormatRgba32F:
            internalFormat = GL_RGBA32F;
            break;
        case kFormatR11G11B10F:
            internalFormat = GL_R11F_G11F_B10F;
            break;
        case kFormatDepth24:
            internalFormat = GL_DEPTH_COMPONENT24;
            break;
        case kFormatDepth32F:
            internalFormat = GL_DEPTH_COMPONENT32F;
            break;
        case kFormatStencil8:
            // Stencil has a renderbuffer row only: the row of a stencil
            // renderbuffer, with its stencil layout and the copy the CPU
            // reads it through.
            return SelectTextureFormat(nullptr, GL_STENCIL_INDEX8, kClientFormatNone,
                                       kClientTypeNone, true, nullptr);
        default:
            return nullptr;
    }
    return FindSurfaceFormatDescriptor(internalFormat);
}

// Window-system map: no mapping while the buffers are being replaced; a
// write to the front buffer is remembered for the front flush.
int MapWindowAttachments(WinsysFramebuffer* winsys, Framebuffer* framebuffer, uint32_t slotMask) {
    RecursiveLockGuard guard(framebuffer->lock);
    if (winsys != nullptr && winsys->framebuffer == framebuffer) {
        if ((slotMask & 0xFu) != 0 && framebuffer->mapCount == 0) {
            framebuffer->width = winsys->appliedWidth;
            framebuffer->height = winsys->appliedHeight;
        }
        if ((winsys->changeStamp & kStampRefreshBits) != 0) return 0;
        if ((slotMask & 0x9u) != 0 && !winsys->hasExtraColorBuffer) winsys->frontWritten = 1;
    }
    return Framebuffer::MapAttachments(winsys, framebuffer, slotMask);
}

void ReleaseAllStorage(GLContext* context, WinsysFramebuffer* winsys, Framebuffer* framebuffer) {
    for (int i = kFramebufferSlotCount - 1; i >= 0; --i) {
        FramebufferAttachment* attachment = framebuffer->attachments[kWinsysAcquireOrder[i]];
        if (attachment != nullptr && attachment->surface != nullptr) {
            attachment->surface->ReleaseStorage(context, winsys, framebuffer);
        }
    }
}

// Base and internal formats a window-system slot renders with.
void SetSlotFormats(const Framebuffer* framebuffer, int slot, RenderSurface* surface) {
    const FramebufferFormat& format = framebuffer->format;
    if (slot == kDepthSlot) {
        surface->baseFormat = GL_DEPTH_COMPONENT;
        surface->internalFormat = format.depthBits <= 16   ? GL_DEPTH_COMPONENT16
                                  : format.depthBits <= 24 ? GL_DEPTH_COMPONENT24
                                                           : GL_DEPTH_COMPONENT32F;
    } else if (slot == kStencilSlot) {
        surface->baseFormat = GL_STENCIL_INDEX;
        surface->internalFormat = GL_STENCIL_INDEX;
    } else {
        surface->baseFormat = GL_RGBA;
        surface->internalFormat = format.srgbCapable ? GL_SRGB8_ALPHA8 : GL_RGBA;
    }
}

// One release-and-acquire pass; false when the render target has no storage.
bool ReacquireStorage(GLContext* context, WinsysFramebuffer* winsys, Framebuffer* framebuffer) {
    ReleaseAllStorage(context, winsys, framebuffer);
    framebuffer->allocatedSlotMask = 0;
    for (FramebufferAttachment* attachment : framebuffer->attachments) {
        if (attachment == nullptr) continue;
        attachment->width = framebuffer->width;
        attachment->height = framebuffer->height;
    }
    for (int slot : kWinsysAcquireOrder) {
        FramebufferAttachment* attachment = framebuffer->attachments[slot];
        if (attachment == nullptr || attachment->surface == nullptr) continue;
        RenderSurface* surface = attachment->surface;
        SetSlotFormats(framebuffer, slot, surface);
        if (surface->GetOsBuffer() != nullptr || surface->AllocateStorage(winsys, framebuffer)) {
            framebuffer->allocatedSlotMask |= 1u << slot;
        }
    }
    const FramebufferAttachment* target = framebuffer->attachments[winsys->currentColorSlot];
    if (target == nullptr || target->surface == nullptr ||
        target->surface->GetOsBuffer() == nullptr) {
        winsys->buffersMissing = 1;
        return false;
    }
    winsys->buffersMissing = 0;
    return true;
}

void RebuildSurfaceStates(Framebuffer* framebuffer) {
    framebuffer->floatSlotMask = 0;
    for (int slot = 0; slot < kFramebufferSlotCount; ++slot) {
        FramebufferAttachment* attachment = framebuffer->attachments[slot];
        if (attachment == nullptr || (framebuffer->allocatedSlotMask & (1u << slot)) == 0) continue;
        FramebufferAttachment::BuildSurfaceState(attachment, attachment->dataOffset);
        if (SurfaceFormatIsFloat(attachment->surface)) framebuffer->floatSlotMask |= 1u << slot;
    }
}

// Gives every attachment the operation set of its role.
void InstallOperations(const Drawable* drawable, WinsysFramebuffer* winsys,
                       Framebuffer* framebuffer) {
    for (int slot = 0; slot < kFramebufferSlotCount; ++slot) {
        FramebufferAttachment* attachment = framebuffer->attachments[slot];
        if (attachment == nullptr) continue;
        if (slot == 2 || (framebuffer->neededSlotMask & (1u << slot)) != 0) {
            FramebufferAttachment::UseWindowFrontOperations(attachment);
        } else {
            FramebufferAttachment::UseCpuMemoryOperations(attachment);
        }
        if (drawable->kind == kDrawableKindWindow && slot == winsys->currentColorSlot) {
            FramebufferAttachment::UseDrawableOperations(attachment);
        }
    }
}

// The window-system buffers of the format; false when one cannot be made.
bool MakeBuffers(Framebuffer* framebuffer, const WinsysFramebuffer* winsys) {
    const FramebufferFormat& format = framebuffer->format;
    const SurfaceFormatDescriptor* color = DescriptorOf(format.colorFormat);
    const auto make = [framebuffer](int slot, int32_t bits, const SurfaceFormatDescriptor* source) {
        return MakeWindowSystemBuffer(framebuffer, slot, bits, source) != 0;
    };
    if (winsys->hasExtraColorBuffer && !make(kExtraColorSlot, format.colorBits, nullptr)) {
        return false;
    }
    if (format.multisampled && !make(kMultisampleSlot, format.colorBits, color)) return false;
    if (format.hasColor && !make(0, format.colorBits, color)) return false;
    if (format.doubleBuffered &&
        (!make(1, format.colorBits, color) || !make(2, format.colorBits, color))) {
        return false;
    }
    if (format.hasDepth && !make(kDepthSlot, format.depthBits, DescriptorOf(format.depthFormat))) {
        return false;
    }
    if (format.hasStencil &&
        !make(kStencilSlot, format.stencilBits, DescriptorOf(format.stencilFormat))) {
        return false;
    }
    const int32_t accumBits =
        format.accumRedBits + format.accumGreenBits + format.accumBlueBits + format.accumAlphaBits;
    if (format.hasAccum && !make(kAccumulationSlot, accumBits, nullptr)) return false;
    for (int i = 0; i < format.auxBuffers && kFirstAuxSlot + i < kDepthSlot; ++i) {
        if (!make(kFirstAuxSlot + i, format.colorBits, color)) return false;
    }
    return true;
}

void SetDrawAndReadBuffers(Framebuffer* framebuffer) {
    framebuffer->drawBufferCount = 1;
    if (framebuffer->format.doubleBuffered) {
        framebuffer->drawBuffers[0] = GL_BACK_LEFT;
        framebuffer->lastSingleDrawBuffer = GL_BACK_LEFT;
        framebuffer->readBuffer = GL_BACK;
        framebuffer->readBufferSlot = 1;
    } else {
        framebuffer->drawBuffers[0] = GL_FRONT_LEFT;
        framebuffer->lastSingleDrawBuffer = GL_FRONT_LEFT;
        framebuffer->readBuffer = GL_FRONT;
        framebuffer->readBufferSlot = 0;
    }
}

}  // namespace

bool CreateWinsysFramebuffer(Drawable* drawable) {
    WinsysFramebuffer& winsys = drawable->winsys;
    Framebuffer* framebuffer = CreateFramebuffer(nullptr, 0, nullptr);
    if (framebuffer == nullptr) return false;
    winsys.framebuffer = framebuffer;
    framebuffer->allocationStatus = static_cast<FramebufferAllocationStatus*>(
        AllocateMemoryNoThrow(sizeof(FramebufferAllocationStatus), kNoThrow));
    bool made = framebuffer->allocationStatus != nullptr;
    if (made) {
        *framebuffer->allocationStatus = FramebufferAllocationStatus{};
        framebuffer->format = winsys.format;
        SetDrawAndReadBuffers(framebuffer);
        uint32_t needed = winsys.format.bufferMask;
        if (drawable->kind == kDrawableKindWindow &&
            GetBoolSetting(Setting::ZIV_forceSingleBuffer)) {
            needed &= ~0x36u;
        }
        if (winsys.hasExtraColorBuffer) needed |= 1u << kExtraColorSlot;
        framebuffer->neededSlotMask = needed;
        framebuffer->mapOperation = MapWindowAttachments;
        framebuffer->unmapOperation = Framebuffer::UnmapAttachments;
        winsys.frontWritten = 0;
        made = MakeBuffers(framebuffer, &winsys);
    }
    if (made) {
        InstallOperations(drawable, &winsys, framebuffer);
        for (int slot = 0; slot < kFramebufferSlotCount; ++slot) {
            if (framebuffer->attachments[slot] != nullptr) {
                framebuffer->attachedSlotMask |= 1u << slot;
            }
        }
        framebuffer->changeStamp |= kStampRefreshBits;
        framebuffer->complete = 1;
        made = CreateDrawableBufferLink(&winsys) != 0;
    }
    if (!made) {
        DestroyWinsysFramebuffer(drawable);
        return false;
    }
    return true;
}

int RefreshWinsysAttachments(GLContext* context, WinsysFramebuffer* winsys) {
    Framebuffer* framebuffer = winsys->framebuffer;
    if (framebuffer == nullptr) {
        winsys->changeStamp &= kStampCountMask;
        return 1;
    }
    framebuffer->width = winsys->appliedWidth;
    framebuffer->height = winsys->appliedHeight;
    if ((winsys->changeStamp & kStampReacquireBit) != 0) {
        for (int attempt = 0; attempt < kMaxRefreshTries; ++attempt) {
            if (ReacquireStorage(context, winsys, framebuffer)) break;
        }
        RebuildSurfaceStates(framebuffer);
    }
    if (context != nullptr) {
        if (ContextDrawFramebuffer(context) == framebuffer) {
            context->stateWord |= kDirtyDrawFramebuffer;
        }
        if (ContextReadFramebuffer(context) == framebuffer)
            context->stateWord |= kDirtyReadFramebuffer;
    }
    winsys->changeStamp &= kStampCountMask;
    if (winsys->buffersMissing) {
        winsys->changeStamp = ((winsys->changeStamp + 1) & kStampCountMask) | kStampRefreshBits;
    }
    framebuffer->changeStamp = winsys->changeStamp;
    return UpdateDrawableBufferPitches(winsys);
}

void DestroyWinsysFramebuffer(Drawable* drawable) {
    WinsysFramebuffer& winsys = drawable->winsys;
    Framebuffer* framebuffer = winsys.framebuffer;
    if (framebuffer == nullptr) return;
    ReleaseAllStorage(GetCurrentContext(), &winsys, framebuffer);
    FreeDrawableBufferLink(&winsys);
    ReleaseDrawableSurfaceImages(&winsys);
    winsys.framebuffer = nullptr;
    Framebuffer::Release(framebuffer);
}
