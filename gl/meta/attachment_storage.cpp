#include "gl/meta/attachment_storage.h"

#include <cstring>

#include "dri/drawable.h"
#include "gl/core/current_context.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/render_surface.h"
#include "hw/render_target_states.h"
#include "gl/core/screen_helper.h"
#include "gl/meta/aux_surface_record.h"
#include "gl/meta/drawable_buffers.h"
#include "gl/meta/hiz_record.h"
#include "gl/texture/surface_format_descriptors.h"
#include "os/allocation.h"
#include "os/os_buffer.h"

namespace {
// A render-target hardware format of the given element size.
int32_t HardwareFormatForBits(int32_t bits) {
    if (bits <= 8) return 3;
    if (bits <= 16) return 1;
    if (bits <= 32) return 8;
    if (bits <= 64) return 14;
    return 212;
}

void ReleaseOsBuffer(OsBuffer*& buffer) {
    if (buffer == nullptr) return;
    OsDevice::ReleaseBuffer(buffer->device, buffer);
    buffer = nullptr;
}
}  // namespace

bool AllocateDrawableBuffer(WinsysFramebuffer* drawable, Framebuffer* framebuffer, uint32_t flags,
                            int32_t width, int32_t height, int32_t samples,
                            FramebufferAttachment* attachment) {
    if (attachment == nullptr || attachment->surface == nullptr || width <= 0 || height <= 0) {
        return false;
    }
    // The drawable's own front, back and third buffers may be the loader's.
    if ((flags & (kAllocateFrontLeft | kAllocateBackLeft | kAllocateSlot2)) != 0 &&
        drawable != nullptr && drawable->framebuffer == framebuffer) {
        return AllocateWindowSystemBuffer(drawable, framebuffer, flags, width, height, samples,
                                          attachment);
    }
    OsDevice* device = drawable != nullptr && drawable->screenHelper != nullptr
                           ? drawable->screenHelper->device
                           : nullptr;
    if (device == nullptr) {
        // Storage defined without a draw drawable comes from the current
        // context's device.
        GLContext* context = GetCurrentContext();
        device = context != nullptr ? context->device.device : nullptr;
    }
    if (device == nullptr) return false;
    RenderSurface* surface = attachment->surface;
    const SurfaceFormatDescriptor* format = surface->GetFormat();
    const int32_t bits = format != nullptr && format->bitsPerPixel > 0 ? format->bitsPerPixel : 32;
    SurfaceLayoutParams params{};
    params.resourceType = 2;
    params.format = HardwareFormatForBits(bits);
    params.flagsA = SurfaceFlag(17);
    params.flagsB = SurfaceFlag(14);
    params.sampleCount = static_cast<uint32_t>(samples > 0 ? samples : 1);
    params.width = static_cast<uint32_t>(width);
    params.height = static_cast<uint32_t>(height);
    params.depth = 1;
    int status = 0;
    OsBuffer* buffer = OsDevice::AllocateBuffer(device, &params, "render surface", &status);
    if (buffer == nullptr || status != 0) return false;
    OsBuffer* old = surface->GetOsBuffer();
    ReleaseOsBuffer(old);
    surface->SetOsBuffer(buffer);
    attachment->pitch = static_cast<int32_t>(buffer->pitch);
    return true;
}

int MapDrawableBuffer(WinsysFramebuffer*, Framebuffer*, FramebufferAttachment* attachment,
                      uint64_t* address, int32_t* pitch) {
    OsBuffer* buffer =
        attachment->surface != nullptr ? attachment->surface->GetOsBuffer() : nullptr;
    if (buffer == nullptr) return 3;
    RenderImageRecord* image = attachment->surface->GetImage();
    if (image != nullptr && image->auxBuffers[0] != nullptr) buffer = image->auxBuffers[0];
    void* cpu = nullptr;
    uint32_t rowPitch = 0;
    if (OsDevice::MapBuffer(buffer->device, buffer, 0, &cpu, &rowPitch, nullptr) != 0 ||
        cpu == nullptr) {
        return 3;
    }
    *address = reinterpret_cast<uint64_t>(cpu);
    *pitch = static_cast<int32_t>(rowPitch);
    return 0;
}

int UnmapDrawableBuffer(GLContext*, WinsysFramebuffer*, Framebuffer*,
                        FramebufferAttachment* attachment, int) {
    OsBuffer* buffer =
        attachment->surface != nullptr ? attachment->surface->GetOsBuffer() : nullptr;
    if (buffer == nullptr) return 0;
    RenderImageRecord* image = attachment->surface->GetImage();
    if (image != nullptr && image->auxBuffers[0] != nullptr) buffer = image->auxBuffers[0];
    return OsDevice::UnmapBuffer(buffer->device, buffer);
}

int FramebufferAttachment::BuildSurfaceState(FramebufferAttachment* attachment, uint32_t) {
    RenderSurface* surface = attachment->surface;
    if (surface == nullptr || surface->GetOsBuffer() == nullptr) return 0;
    BuildHwSurfaceDescriptions(attachment);
    RenderImageRecord* image = surface->GetImage();
    if (image != nullptr) {
        // Publishes the render-target description the state emitter binds.
        image->firstState = image->surfaceState;
        ++image->changeCounter;
    }
    return 1;
}

void FramebufferAttachment::ReleaseResources(GLContext*, FramebufferAttachment* attachment) {
    RenderSurface* surface = attachment->surface;
    if (surface == nullptr) return;
    RenderImageRecord* image = surface->GetImage();
    if (image != nullptr) {
        for (OsBuffer*& aux : image->auxBuffers) ReleaseOsBuffer(aux);
        AuxSurfaceRecord::Destroy(image->auxRecord);
        HizRecord::Destroy(image->hizRecord);
        FreeMemory(image->sharedRecord);
        image->sharedRecord = nullptr;
        if (image->storageRecord != nullptr) {
            // A texture's storage is the texture's: only the binding goes.
            FreeMemory(image->storageRecord);
            image->storageRecord = nullptr;
            surface->SetOsBuffer(nullptr);
            return;
        }
    }
    OsBuffer* buffer = surface->GetOsBuffer();
    ReleaseOsBuffer(buffer);
    surface->SetOsBuffer(nullptr);
}

bool AllocateDepthAuxiliaryBuffers(GLContext*, WinsysFramebuffer*, Framebuffer*, void*,
                                   FramebufferAttachment*, uint32_t) {
    // Textures keep no hierarchical depth buffers yet: nothing to allocate.
    return true;
}

int ReleaseDepthAuxiliaryBuffers(GLContext*, FramebufferAttachment* attachment) {
    RenderSurface* surface = attachment->surface;
    RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
    if (image != nullptr && attachment->imageRef == nullptr) {
        for (OsBuffer*& aux : image->auxBuffers) ReleaseOsBuffer(aux);
        AuxSurfaceRecord::Destroy(image->auxRecord);
        HizRecord::Destroy(image->hizRecord);
    }
    return 1;
}

bool AttachSharedColorRecord(GLContext*, WinsysFramebuffer*, Framebuffer*, void*,
                             FramebufferAttachment*, TextureObject*) {
    // No compression records for texture storage yet: nothing to share.
    return true;
}

void ReleaseSharedColorRecord(GLContext*, FramebufferAttachment* attachment) {
    RenderSurface* surface = attachment->surface;
    RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
    if (image != nullptr) {
        FreeMemory(image->sharedRecord);
        image->sharedRecord = nullptr;
    }
}

int ResolveAuxiliaryColor(GLContext*, FramebufferAttachment*, int) {
    return 0;
}

int ResolveAuxiliaryDepth(GLContext*, FramebufferAttachment*, int) {
    return 0;
}
