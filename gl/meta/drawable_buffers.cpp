#include "gl/meta/drawable_buffers.h"

#include <GL/gl.h>

#include "dri/drawable.h"
#include "gl/core/current_context.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/framebuffer_completeness.h"
#include "gl/core/gl_context.h"
#include "gl/core/render_surface.h"
#include "gl/core/screen_helper.h"
#include "gl/core/state_validation.h"
#include "gl/meta/attachment_storage.h"
#include "gl/state/context_gl_state.h"
#include "gl/texture/surface_format_descriptors.h"
#include "hw/shadow_updates.h"
#include "os/allocation.h"
#include "os/os_device.h"

namespace {

constexpr uint32_t kNoName = 0xFFFFFFFFu;
// The largest drawable buffer the device is asked for.
constexpr uint64_t kMaxDrawableBufferBytes = uint64_t{1} << 32;

// Copies what the drawable last learnt from the loader into the names the
// device reads.
void SyncSharedNames(DrawableBufferLink* record) {
    const DrawableBufferInfo* info = record->info;
    SharedBufferNames& names = record->names;
    names.present[0] = info->rendersToBack;
    names.present[1] = info->thirdBufferRequested;
    names.present[2] = info->needsFront;
    names.names[0] = static_cast<uint32_t>(info->frontName);
    names.names[1] = static_cast<uint32_t>(info->backName);
    names.names[2] = info->thirdBufferRequested ? static_cast<uint32_t>(info->thirdName) : kNoName;
}

int32_t PitchOf(const Framebuffer* framebuffer, int slot) {
    const FramebufferAttachment* attachment = framebuffer->attachments[slot];
    if (attachment == nullptr || (framebuffer->allocatedSlotMask & (1u << slot)) == 0) return -1;
    return attachment->pitch;
}

}  // namespace

DrawableBufferLink* DrawableLinkOf(const Framebuffer* framebuffer) {
    if (framebuffer == nullptr || framebuffer->allocationStatus == nullptr) return nullptr;
    return static_cast<DrawableBufferLink*>(framebuffer->allocationStatus->drawableRecord);
}

int ShareDrawableBufferLink(const FramebufferAllocationStatus* source,
                            FramebufferAllocationStatus* target) {
    target->drawableRecord = source->drawableRecord;
    return 1;
}

int CreateDrawableBufferLink(WinsysFramebuffer* winsys) {
    Framebuffer* framebuffer = winsys->framebuffer;
    if (framebuffer == nullptr || framebuffer->allocationStatus == nullptr) return 0;
    auto* record = static_cast<DrawableBufferLink*>(
        AllocateMemoryNoThrow(sizeof(DrawableBufferLink), kNoThrow));
    if (record == nullptr) return 0;
    record->slot.buffer = nullptr;
    record->slot.names = &record->names;
    record->info = &winsys->drawable->buffers;
    SyncSharedNames(record);
    framebuffer->allocationStatus->drawableRecord = record;
    return 1;
}

void FreeDrawableBufferLink(WinsysFramebuffer* winsys) {
    Framebuffer* framebuffer = winsys->framebuffer;
    DrawableBufferLink* record = DrawableLinkOf(framebuffer);
    if (record == nullptr) return;
    framebuffer->allocationStatus->drawableRecord = nullptr;
    FreeMemory(record);
}

OsBuffer* AllocateWindowSystemBuffer(WinsysFramebuffer* winsys, Framebuffer* framebuffer,
                                     uint32_t flags, int32_t width, int32_t height, int32_t samples,
                                     FramebufferAttachment* attachment) {
    DrawableBufferLink* record = DrawableLinkOf(framebuffer);
    RenderSurface* surface = attachment != nullptr ? attachment->surface : nullptr;
    if (record == nullptr || surface == nullptr || winsys->screenHelper == nullptr ||
        winsys->screenHelper->device == nullptr || width <= 0 || height <= 0) {
        return nullptr;
    }
    const SurfaceFormatDescriptor* format = surface->GetFormat();
    const int32_t bits = format != nullptr && format->bitsPerTexel > 0 ? format->bitsPerTexel : 32;
    const uint32_t sampleCount = WindowSurfaceSampleCount(samples);
    // The size comes from the loader: refuse one whose bytes do not fit.
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(width), static_cast<uint64_t>(height),
                               &bytes) ||
        __builtin_mul_overflow(bytes, static_cast<uint64_t>((bits + 7) / 8), &bytes) ||
        __builtin_mul_overflow(bytes, uint64_t{sampleCount}, &bytes) ||
        bytes > kMaxDrawableBufferBytes) {
        return nullptr;
    }
    SyncSharedNames(record);
    OsDevice* device = winsys->screenHelper->device;
    return OsDevice::CreateDrawableBuffer(
        device, &record->slot, flags, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
        0, 1, static_cast<uint32_t>(bits), sampleCount);
}

int UpdateDrawableBufferPitches(WinsysFramebuffer* winsys) {
    Framebuffer* framebuffer = winsys->framebuffer;
    if (framebuffer == nullptr || !Framebuffer::UpdateAllocatedFlag(framebuffer)) return 0;
    const int32_t front = PitchOf(framebuffer, 0);
    const int32_t back = PitchOf(framebuffer, 1);
    const int32_t extra = winsys->hasExtraColorBuffer ? PitchOf(framebuffer, 6) : front;
    winsys->samePitch = front == back && front == extra ? 1 : 0;
    return 1;
}

int RefreshDrawableDependentState(GLContext* context) {
    const Framebuffer* draw = ContextDrawFramebuffer(context);
    if (draw == nullptr ||
        (draw->allocationStatus != nullptr && draw->allocationStatus->allAllocated == 0)) {
        return 0;
    }
    UpdateFramebufferDerivedState(context, GL_DRAW_FRAMEBUFFER);
    ResetViewportToDrawFramebuffer(context);
    UpdateHwLogicOpEnable(context, IsEnabled(context->glState, kEnableColorLogicOp));
    UpdateHwBlendState(context);
    return 1;
}

void ReleaseDrawableSurfaceImages(WinsysFramebuffer* winsys) {
    Framebuffer* framebuffer = winsys->framebuffer;
    if (framebuffer == nullptr) return;
    GLContext* context = GetCurrentContext();
    for (int slot = 0; slot < kFramebufferSlotCount; ++slot) {
        FramebufferAttachment* attachment = framebuffer->attachments[slot];
        if (attachment == nullptr) continue;
        // The surface's detach may destroy the attachment with its buffer.
        framebuffer->attachments[slot] = nullptr;
        framebuffer->attachedSlotMask &= ~(1u << slot);
        framebuffer->allocatedSlotMask &= ~(1u << slot);
        if (attachment->surface != nullptr) {
            attachment->surface->DetachWithDrawable(context, winsys, framebuffer);
        }
    }
}
