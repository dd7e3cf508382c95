#include "gl/meta/attachment_storage.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "dri/drawable.h"
#include "dri/settings.h"
#include "gl/core/current_context.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/render_surface.h"
#include "gl/core/screen_helper.h"
#include "gl/meta/aux_surface_record.h"
#include "gl/meta/blit_framebuffer.h"
#include "gl/meta/context_resource_access.h"
#include "gl/meta/depth_aux_surfaces.h"
#include "gl/meta/drawable_buffers.h"
#include "gl/meta/framebuffer_resolve.h"
#include "gl/meta/hiz_record.h"
#include "os/hardware_feature_record.h"
#include "gl/meta/surfaces/drawable_gpu_resource.h"
#include "gl/texture/storage/texture_surface.h"
#include "gl/texture/surface_format_descriptors.h"
#include "hw/aux_surface_sync.h"
#include "hw/hw_draw.h"
#include "hw/render_target_states.h"
#include "os/allocation.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"
#include "os/surface_layout.h"

namespace {
// Map flag of a tiled surface and of a resolve copy.
constexpr uint32_t kMapTiled = 0x10;
// Map status of a failure other than out of memory.
constexpr int kMapFailed = 7;
// Flush reason of a batch submitted before a CPU map.
constexpr int kFlushBeforeCpuMap = 5;
// Slot bits of the six window-system colour buffers.
constexpr uint32_t kWindowBufferSlotBits = 0x3F;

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

// Frees what holds the surface's storage: its resource, or the buffer of a
// surface that has none.
void ReleaseSurfaceStorage(GLContext* context, RenderSurface* surface) {
    RenderImageRecord* image = surface->GetImage();
    if (image != nullptr && image->resource != nullptr) {
        if (context != nullptr) {
            ContextResourceAccess access(context);
            GpuResource::ReleaseAndDelete(image->resource, &access, &image->resource);
        } else {
            GpuResource::ReleaseAndDelete(image->resource, nullptr, &image->resource);
        }
    } else {
        OsBuffer* buffer = surface->GetOsBuffer();
        ReleaseOsBuffer(buffer);
    }
    surface->SetOsBuffer(nullptr);
}

// The resource takes the new buffer and becomes the owner of the surface's
// storage, in place of the earlier storage and its auxiliary surfaces.
void InstallSurfaceResource(GLContext* context, FramebufferAttachment* attachment,
                            DrawableGpuResource* resource, OsBuffer* buffer,
                            uint32_t bitsPerElement) {
    RenderSurface* surface = attachment->surface;
    ReleaseSurfaceStorage(context, surface);
    const SurfaceDescription& layout = buffer->layout->desc;
    resource->buffer = buffer;
    resource->tiled =
        SurfaceLayout::GetTilingMode(buffer->layout) != SurfaceLayout::kTilingModeLinear ? 1 : 0;
    resource->size = static_cast<uint32_t>(OsBuffer::GetSize(buffer));
    resource->width = layout.width;
    resource->height = layout.height;
    resource->pitch = buffer->pitch;
    resource->bitsPerElement = bitsPerElement;
    surface->SetOsBuffer(buffer);
    attachment->pitch = static_cast<int32_t>(buffer->pitch);
    attachment->isLinear = resource->tiled != 0 ? 0 : 1;
    RenderImageRecord* image = surface->GetImage();
    if (image == nullptr) {
        // Nowhere to keep the resource: the surface keeps the buffer alone.
        resource->buffer = nullptr;
        delete resource;
        return;
    }
    ReleaseImageAuxSurfaces(image);
    image->resource = resource;
}

// New storage of a renderbuffer or window-system surface gets the auxiliary
// surfaces of its kind: depth buffers their hierarchical-depth and separate
// buffers, colour buffers their auxiliary-surface record. False (the storage
// released) without memory.
bool SetUpSurfaceAux(OsDevice* device, FramebufferAttachment* attachment) {
    RenderSurface* surface = attachment->surface;
    bool ok = true;
    if (surface->kind == kSurfaceDepthRenderbuffer) {
        ok = CreateDepthAuxSurfaces(device, attachment, 0);
    } else if (surface->kind == kSurfaceColor || surface->kind == 0 ||
               surface->kind == kSurfaceMultisample) {
        ok = SetUpColorAuxSurface(attachment, nullptr) != 0;
    }
    if (!ok) FramebufferAttachment::ReleaseResources(nullptr, attachment);
    return ok;
}

}  // namespace

// Linear single-sampled storage is mapped itself, so that what the GPU drew
// is read and what the CPU writes lands in the buffer the GPU tests.
OsBuffer* CpuCopyOf(const FramebufferAttachment* attachment) {
    const RenderSurface* surface = attachment->surface;
    const RenderImageRecord* image = surface->GetImage();
    OsBuffer* copy = image != nullptr ? image->attachmentCopy : nullptr;
    const OsBuffer* own = surface->GetOsBuffer();
    if (copy == nullptr || surface->sampleCount > 1 || own == nullptr) return copy;
    return SurfaceLayout::GetTilingMode(own->layout) == SurfaceLayout::kTilingModeLinear ? nullptr
                                                                                         : copy;
}

bool AllocateWindowSurface(WinsysFramebuffer* drawable, Framebuffer* framebuffer, uint32_t flags,
                           int32_t width, int32_t height, int32_t samples,
                           FramebufferAttachment* attachment) {
    if (attachment == nullptr || attachment->surface == nullptr || width <= 0 || height <= 0) {
        return false;
    }
    RenderSurface* surface = attachment->surface;
    RenderSurface::NoteSrgbFormat(surface, surface->internalFormat);
    const bool windowSystem = drawable != nullptr && drawable->framebuffer == framebuffer &&
                              drawable->screenHelper != nullptr &&
                              drawable->screenHelper->device != nullptr;
    OsDevice* device = drawable != nullptr && drawable->screenHelper != nullptr
                           ? drawable->screenHelper->device
                           : nullptr;
    GLContext* context = GetCurrentContext();
    if (device == nullptr) {
        // Storage defined without a draw drawable comes from the current
        // context's device.
        device = context != nullptr ? context->device.device : nullptr;
    }
    if (device == nullptr) return false;
    const SurfaceFormatDescriptor* format = surface->GetFormat();
    const int32_t bits = format != nullptr && format->bitsPerTexel > 0 ? format->bitsPerTexel : 32;

    // A buffer shared under a global name is opened, not allocated: it is
    // the window system's, and the resource holds only this reference.
    if (attachment->sharedName != 0) {
        auto* resource = new DrawableGpuResource(nullptr);
        if (resource == nullptr) return false;
        auto w = static_cast<uint32_t>(width);
        auto h = static_cast<uint32_t>(height);
        auto b = static_cast<uint32_t>(bits);
        OsBuffer* buffer =
            OsDevice::OpenSharedBuffer(device, attachment->sharedName, &w, &h, &b,
                                       TranslateSurfaceFormat(0, static_cast<int32_t>(b)));
        if (buffer == nullptr) {
            delete resource;
            return false;
        }
        InstallSurfaceResource(context, attachment, resource, buffer, 0);
        return true;
    }

    const DrawableBufferLink* link = DrawableLinkOf(framebuffer);
    // The drawable's own front, back and third buffers may be the loader's.
    const bool loaderSlot =
        (flags & (kAllocateFrontLeft | kAllocateBackLeft | kAllocateSlot2)) != 0 && windowSystem;
    // Two samples are stored as four: the hardware draws no 2-sample
    // surface.
    const uint32_t stored = WindowSurfaceSampleCount(samples);
    auto* resource = new DrawableGpuResource(link);
    if (resource == nullptr) return false;
    OsBuffer* buffer = nullptr;
    if (loaderSlot) {
        buffer = AllocateWindowSystemBuffer(drawable, framebuffer, flags, width, height, samples,
                                            attachment);
    } else if (windowSystem && attachment->isWindowSystem != 0 &&
               (flags & kAllocateStencil) == 0) {
        // The drawable's other colour buffers (the multisampled one among
        // them) and its depth buffer are Y-tiled surfaces of the device; no
        // name of the loader's stands for them. (A renderbuffer given
        // storage while the window is bound keeps its own form below.)
        buffer = OsDevice::CreateDrawableBuffer(
            device, nullptr, flags, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0,
            1, static_cast<uint32_t>(bits), stored);
    } else if ((flags & kAllocateStencil) != 0) {
        // A stencil buffer has the stencil-style layout the hardware reads
        // it in; the CPU and the pixel kernels reach it through its copy.
        buffer = OsDevice::CreateDrawableBuffer(device, nullptr, kAllocateStencil,
                                                static_cast<uint32_t>(width),
                                                static_cast<uint32_t>(height), 0, 1,
                                                static_cast<uint32_t>(bits), stored);
    } else {
        SurfaceLayoutParams params{};
        params.resourceType = 2;
        params.format = HardwareFormatForBits(bits);
        // A multisampled depth or stencil surface holds its samples
        // interleaved into its width and height, as the depth and stencil
        // buffers read them.
        const bool interleaved = (flags & (kAllocateDepth | kAllocateStencil)) != 0 && stored > 1;
        params.flagsA = interleaved ? SurfaceFlag(3) : SurfaceFlag(17);
        params.flagsB = SurfaceFlag(14);
        params.sampleCount = stored;
        params.width = static_cast<uint32_t>(width);
        params.height = static_cast<uint32_t>(height);
        params.depth = 1;
        int status = 0;
        buffer = OsDevice::AllocateBuffer(device, &params, "render surface", &status);
        if (buffer != nullptr && status != 0) ReleaseOsBuffer(buffer);
    }
    if (buffer == nullptr) {
        delete resource;
        return false;
    }
    InstallSurfaceResource(context, attachment, resource, buffer, static_cast<uint32_t>(bits));
    resource->sampleCount = stored;
    NoteResolveBufferNeed(nullptr, attachment, samples);
    return SetUpSurfaceAux(device, attachment);
}

int MapWindowSurface(WinsysFramebuffer*, Framebuffer*, FramebufferAttachment* attachment,
                     uint64_t* address, int32_t* pitch) {
    *address = 0;
    OsBuffer* buffer =
        attachment->surface != nullptr ? attachment->surface->GetOsBuffer() : nullptr;
    if (buffer == nullptr) return kMapFailed;
    uint32_t flags =
        SurfaceLayout::GetTilingMode(buffer->layout) != SurfaceLayout::kTilingModeLinear ? kMapTiled
                                                                                         : 0;
    if (OsBuffer* copy = CpuCopyOf(attachment)) {
        if (attachment->surface->sampleCount < 2) {
            // The copy of a single-sampled surface stands for a layout the
            // CPU cannot read: it takes what the GPU drew first, and the
            // batch that copies it is submitted before the map waits.
            GLContext* context = GetCurrentContext();
            if (context == nullptr || SyncAttachmentCopy(context, attachment, 0) != 0) {
                return kMapFailed;
            }
            FlushBatch(context, kFlushBeforeCpuMap);
        }
        buffer = copy;
        flags = kMapTiled;
    }
    void* cpu = nullptr;
    uint32_t rowPitch = 0;
    int status = OsDevice::MapBuffer(buffer->device, buffer, flags, &cpu, &rowPitch, nullptr);
    if (status == 0 && cpu == nullptr) status = kMapFailed;
    if (status != 0) return status;
    *address = reinterpret_cast<uint64_t>(cpu);
    *pitch = static_cast<int32_t>(rowPitch);
    return 0;
}

int UnmapWindowSurface(GLContext* context, WinsysFramebuffer*, Framebuffer* framebuffer,
                       FramebufferAttachment* attachment, int keep) {
    OsBuffer* buffer =
        attachment->surface != nullptr ? attachment->surface->GetOsBuffer() : nullptr;
    if (buffer == nullptr) return 0;
    OsBuffer* copy = CpuCopyOf(attachment);
    int status = OsDevice::UnmapBuffer(copy != nullptr ? copy->device : buffer->device,
                                       copy != nullptr ? copy : buffer);
    if (status != 0 || keep != 0 || copy == nullptr || framebuffer == nullptr) return status;
    if (attachment->surface->sampleCount < 2) {
        // The copy of a single-sampled surface stands for a layout the CPU
        // cannot read: what the CPU wrote goes back into the buffer the GPU
        // reads.
        GLContext* current = context != nullptr ? context : GetCurrentContext();
        if (current == nullptr) return kMapFailed;
        return SyncAttachmentCopy(current, attachment, 1) == 0 ? 0 : kSurfaceCopyFailed;
    }
    // What the CPU wrote into the resolve copy flows back into the samples.
    FramebufferAttachment* multisample = framebuffer->attachments[kMultisampleSlot];
    const bool windowBuffer = (attachment->slotBit & kWindowBufferSlotBits) != 0;
    if (windowBuffer && multisample != nullptr && multisample->surface != nullptr) {
        status = multisample->surface->SyncMultisample(context, framebuffer, attachment) == 1
                     ? 0
                     : kSurfaceCopyFailed;
    }
    if ((GetIntSetting(Setting::ZIV_forceResolve) != 0 || attachment->linkedToTexture != 0) &&
        IsMultisampledFramebuffer(framebuffer)) {
        status = attachment->surface->SyncAuxiliary(context) == 1 ? 0 : kSurfaceCopyFailed;
    }
    return status;
}

int FramebufferAttachment::BuildSurfaceState(FramebufferAttachment* attachment, uint32_t) {
    RenderSurface* surface = attachment->surface;
    if (RenderSurfaceBuffer(surface) == nullptr) return 0;
    // Texture storage replaced since: the colour and depth auxiliary
    // surfaces follow it before the state that names their buffers is built.
    FollowTextureColorAuxStorage(attachment);
    FollowTextureDepthAuxStorage(attachment);
    FollowTextureResolveStorage(attachment);
    BuildHwSurfaceDescriptions(attachment);
    RenderImageRecord* image = surface->GetImage();
    if (image != nullptr) {
        // Publishes the render-target description the state emitter binds.
        image->firstState = image->surfaceState;
        ++image->changeCounter;
    }
    return 1;
}

void FramebufferAttachment::ReleaseResources(GLContext* context,
                                             FramebufferAttachment* attachment) {
    RenderSurface* surface = attachment->surface;
    if (surface == nullptr) return;
    RenderImageRecord* image = surface->GetImage();
    if (image != nullptr) {
        ReleaseOsBuffer(image->attachmentCopy);
        ReleaseImageAuxSurfaces(image);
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
    ReleaseSurfaceStorage(context, surface);
}

namespace {

// The image lets go of its depth auxiliary surfaces: its reference on a
// texture's record, or the surfaces it owns.
void ReleaseImageDepthAux(RenderImageRecord* image) {
    if (image->depthAux != nullptr) {
        DepthAuxSurfaces::Release(image->depthAux);
        image->hizRecord = nullptr;
        image->separateStencil = nullptr;
        image->separateDepth = nullptr;
        return;
    }
    HierDepthRecord::Destroy(image->hizRecord);
    ReleaseOsBuffer(image->separateStencil);
    ReleaseOsBuffer(image->separateDepth);
}

}  // namespace

void ReleaseImageAuxSurfaces(RenderImageRecord* image) {
    if (image == nullptr) return;
    ColorAuxSurface::Release(image->auxRecord, false);
    ReleaseImageDepthAux(image);
}

int ReleaseDepthAuxSurfaces(GLContext*, FramebufferAttachment* attachment) {
    RenderSurface* surface = attachment->surface;
    RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
    if (image != nullptr) ReleaseImageDepthAux(image);
    return 1;
}

namespace {

// The size the depth auxiliary surfaces of an attachment are made with: a
// texture's base size, its chain's highest level and its layers; the
// attachment's own size otherwise.
struct DepthAuxDimensions {
    uint32_t width;
    uint32_t height;
    uint32_t highestLevel;
    uint32_t layers;
};

DepthAuxDimensions DepthAuxDimensionsOf(const FramebufferAttachment* attachment,
                                        const TextureObject* texture) {
    if (texture == nullptr) {
        return {static_cast<uint32_t>(std::max(attachment->width, 1)),
                static_cast<uint32_t>(std::max(attachment->height, 1)), 0, 0};
    }
    const TextureImage* base = GetTextureImage(texture, 0, std::max(texture->baseLevel, 0));
    const int32_t chain = base != nullptr ? base->levelsInChain : 1;
    const int32_t index = texture->targetIndex;
    uint32_t layers = 0;
    if (index == 6 || index == 7 || index == 10 || index == 11) {
        layers = static_cast<uint32_t>(std::max(texture->baseDepth, 0));
    } else if (index == 4) {
        layers = 6;
    }
    return {static_cast<uint32_t>(std::max(texture->baseWidth, 1)),
            static_cast<uint32_t>(std::max(texture->baseHeight, 1)),
            static_cast<uint32_t>(std::max(chain - 1, 0)), layers};
}

}  // namespace

bool HierDepthOnAttachedLevel(const HardwareFeatureRecord& features, int32_t formatToken,
                              uint32_t level) {
    const bool depthFormat =
        formatToken >= kFormatIdDepth16 && formatToken <= kFormatIdDepth32FStencil8;
    return !(features.levelZeroHierDepth != 0 && depthFormat && level > 0);
}

bool CreateDepthAuxSurfaces(OsDevice* device, FramebufferAttachment* attachment, uint32_t level) {
    RenderSurface* surface = attachment->surface;
    RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
    if (image == nullptr || device == nullptr) return false;
    TextureObject* texture =
        attachment->imageRef != nullptr ? attachment->imageRef->texture : nullptr;
    const bool isTexture = attachment->imageRef != nullptr;
    const bool stencilOnly = surface->internalFormat == GL_STENCIL_INDEX;
    const bool hiz = GetIntSetting(Setting::ZIV_disableHiZ) == 0 &&
                     !(isTexture && GetIntSetting(Setting::ZIV_disableHiZforTextures) != 0) &&
                     !stencilOnly;
    const SurfaceFormatDescriptor* format = surface->GetFormat();
    const int32_t token = format != nullptr ? format->formatToken : -1;
    const bool separateStencil =
        token == kFormatIdDepth32FStencil8 || (token == kFormatIdDepth24Stencil8 && isTexture);
    const bool separateDepth = token == kFormatIdDepth32FStencil8 && !stencilOnly;
    const DepthAuxDimensions size = DepthAuxDimensionsOf(attachment, texture);
    const uint32_t bits = format != nullptr && format->bitsPerTexel > 0
                              ? static_cast<uint32_t>(format->bitsPerTexel)
                              : 32;
    const uint32_t samples = WindowSurfaceSampleCount(surface->sampleCount);
    const auto make = [&](uint32_t flags, uint32_t elementBits) {
        return OsDevice::CreateDrawableBuffer(device, nullptr, flags, size.width, size.height,
                                              size.highestLevel, size.layers, elementBits, samples);
    };
    // A texture's surfaces are shared through its record: a record made for
    // storage the texture has replaced since is let go of (the images bound
    // to it keep it until they let go) and one for the current storage is
    // made.
    DepthAuxSurfaces* shared = nullptr;
    bool madeRecord = false;
    if (texture != nullptr) {
        if (texture->depthAux != nullptr &&
            texture->depthAux->storageGeneration != texture->imageGeneration) {
            DepthAuxSurfaces::Release(texture->depthAux);
        }
        if (texture->depthAux == nullptr) {
            texture->depthAux = DepthAuxSurfaces::Create(texture->imageGeneration);
            if (texture->depthAux == nullptr) return false;
            madeRecord = true;
        }
        shared = texture->depthAux;
    }
    // What this call makes (surfaces the record already has are taken as
    // they are and stay with it on failure).
    OsBuffer* newStencil = nullptr;
    OsBuffer* newDepth = nullptr;
    HierDepthRecord* newRecord = nullptr;
    OsBuffer* stencil = nullptr;
    OsBuffer* depth = nullptr;
    HierDepthRecord* record = nullptr;
    bool ok = true;
    if (separateStencil) {
        stencil = shared != nullptr ? shared->separateStencil : nullptr;
        if (stencil == nullptr) stencil = newStencil = make(kAllocateStencil, bits);
        ok = stencil != nullptr;
    }
    if (ok && separateDepth) {
        depth = shared != nullptr ? shared->separateDepth : nullptr;
        if (depth == nullptr) depth = newDepth = make(kAllocateDepth, 32);
        ok = depth != nullptr;
    }
    if (ok && hiz) {
        record = shared != nullptr ? shared->hizRecord : nullptr;
        if (record == nullptr) {
            OsBuffer* buffer = make(kAllocateHierarchicalDepth, bits);
            record = newRecord = buffer != nullptr ? HierDepthRecord::Create(buffer) : nullptr;
            if (record == nullptr) ReleaseOsBuffer(buffer);
        }
        ok = record != nullptr && record->buffer != nullptr;
    }
    if (!ok) {
        ReleaseOsBuffer(newStencil);
        ReleaseOsBuffer(newDepth);
        HierDepthRecord::Destroy(newRecord);
        if (madeRecord) DepthAuxSurfaces::Release(texture->depthAux);
        return false;
    }
    ReleaseImageDepthAux(image);
    if (shared != nullptr) {
        shared->separateStencil = stencil != nullptr ? stencil : shared->separateStencil;
        shared->separateDepth = depth != nullptr ? depth : shared->separateDepth;
        shared->hizRecord = record != nullptr ? record : shared->hizRecord;
        ++shared->references;
        image->depthAux = shared;
    }
    image->separateStencil = stencil;
    image->separateDepth = depth;
    image->hizRecord =
        HierDepthOnAttachedLevel(BuildHardwareFeatureRecord(device->platform), token, level)
            ? record
            : nullptr;
    return true;
}

int FollowTextureDepthAuxStorage(FramebufferAttachment* attachment) {
    RenderSurface* surface = attachment->surface;
    RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
    const TextureObject* texture =
        attachment->imageRef != nullptr ? attachment->imageRef->texture : nullptr;
    if (image == nullptr || texture == nullptr || image->depthAux == nullptr ||
        image->depthAux->storageGeneration == texture->imageGeneration) {
        return 1;
    }
    ReleaseImageDepthAux(image);
    const OsBuffer* storage = RenderSurfaceBuffer(surface);
    if (storage == nullptr) return 1;
    if (!CreateDepthAuxSurfaces(storage->device, attachment, attachment->imageRef->level)) return 0;
    // The new separate surfaces take the texture's contents before they are
    // rendered to.
    if (texture->samples < 2) {
        FramebufferAttachment::LinkToTexture(attachment);
        FramebufferAttachment* stencil = surface->GetStencilView();
        if (surface->isDepth && stencil != nullptr) FramebufferAttachment::LinkToTexture(stencil);
    }
    return 1;
}

void NoteResolveBufferNeed(GLContext*, FramebufferAttachment* attachment, int32_t samples) {
    RenderSurface* surface = attachment != nullptr ? attachment->surface : nullptr;
    RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
    if (image == nullptr) return;
    const SurfaceFormatDescriptor* format = surface->GetFormat();
    if ((samples > 1 && surface->kind != kSurfaceMultisample) ||
        (format != nullptr && format->formatToken == kFormatIdStencil8)) {
        image->resolveBufferNeeded = 1;
    }
}

void ReleaseResolveBuffer(RenderImageRecord* image) {
    if (image != nullptr) ReleaseOsBuffer(image->attachmentCopy);
}

bool CreateResolveBuffer(OsDevice* device, FramebufferAttachment* attachment) {
    RenderSurface* surface = attachment != nullptr ? attachment->surface : nullptr;
    RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
    if (image == nullptr || device == nullptr) return false;
    uint32_t flags = kResolveBufferFlag | kAllocateColor;
    if (surface->internalFormat == GL_DEPTH_COMPONENT) {
        flags = kResolveBufferFlag | kAllocateDepth;
    } else if (surface->internalFormat == GL_STENCIL_INDEX) {
        flags = kResolveBufferFlag | kAllocateStencil;
    }
    const SurfaceFormatDescriptor* format = surface->GetFormat();
    const uint32_t bits = format != nullptr && format->bitsPerTexel > 0
                              ? static_cast<uint32_t>(format->bitsPerTexel)
                              : 32;
    OsBuffer* buffer = OsDevice::CreateDrawableBuffer(
        device, nullptr, flags, static_cast<uint32_t>(std::max(attachment->width, 1)),
        static_cast<uint32_t>(std::max(attachment->height, 1)), 0, 0, bits, 1);
    if (buffer == nullptr) return false;
    ReleaseOsBuffer(image->attachmentCopy);
    image->attachmentCopy = buffer;
    image->resolveGeneration = attachment->imageRef != nullptr && attachment->imageRef->texture != nullptr
                                   ? attachment->imageRef->texture->imageGeneration
                                   : 0;
    return true;
}

void FollowTextureResolveStorage(FramebufferAttachment* attachment) {
    RenderSurface* surface = attachment != nullptr ? attachment->surface : nullptr;
    RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
    const TextureObject* texture =
        attachment != nullptr && attachment->imageRef != nullptr ? attachment->imageRef->texture
                                                                 : nullptr;
    if (image == nullptr || texture == nullptr || image->attachmentCopy == nullptr ||
        image->resolveGeneration == texture->imageGeneration) {
        return;
    }
    ReleaseOsBuffer(image->attachmentCopy);
}

namespace {
// "ZIV_disableResolveMask" values that switch the resolve copies off.
constexpr int32_t kSkipDepthResolves = 2;
constexpr int32_t kSkipColorResolves = 4;

bool ResolveSwitchedOff(int32_t value) {
    return (GetIntSetting(Setting::ZIV_disableResolveMask) & value) != 0;
}

// The whole attachment copied between its surface and its resolve buffer:
// direction 0 into the buffer, 1 back; 0 done, 12 when the blit failed.
int CopyThroughResolveBuffer(GLContext* context, FramebufferAttachment* attachment, int direction,
                             int operation) {
    const int32_t whole[4] = {0, 0, attachment->width, attachment->height};
    const int from = direction == 0 ? kBlitSideSurface : kBlitSideResolveBuffer;
    const int to = direction == 0 ? kBlitSideResolveBuffer : kBlitSideSurface;
    return BlitAttachmentRectangle(context, attachment, from, attachment, to, whole, whole,
                                   operation, GL_NEAREST, nullptr) == 1
               ? 0
               : kSurfaceCopyFailed;
}
}  // namespace

int ResolveColorSurface(GLContext* context, FramebufferAttachment* attachment, int direction) {
    if (ResolveSwitchedOff(kSkipColorResolves)) return 0;
    return CopyThroughResolveBuffer(context, attachment, direction, kBlitColor);
}

int ResolveDepthSurface(GLContext* context, FramebufferAttachment* attachment, int direction) {
    if (ResolveSwitchedOff(kSkipDepthResolves)) return 0;
    return CopyThroughResolveBuffer(context, attachment, direction, kBlitDepth);
}

bool AllocateSurfaceResource(GLContext* context, RenderSurface* surface, int32_t width,
                             int32_t height, int32_t bitsPerPixel) {
    OsDevice* device = context != nullptr ? context->device.device : nullptr;
    if (device == nullptr || surface == nullptr || width <= 0 || height <= 0) return false;
    SurfaceLayoutParams params{};
    params.resourceType = 2;
    params.format = HardwareFormatForBits(bitsPerPixel > 0 ? bitsPerPixel : 32);
    params.flagsA = SurfaceFlag(17);
    params.flagsB = SurfaceFlag(14);
    params.sampleCount = 1;
    params.width = static_cast<uint32_t>(width);
    params.height = static_cast<uint32_t>(height);
    params.depth = 1;
    int status = 0;
    OsBuffer* buffer = OsDevice::AllocateBuffer(device, &params, "temporary surface", &status);
    if (buffer == nullptr || status != 0) {
        ReleaseOsBuffer(buffer);
        return false;
    }
    OsBuffer* old = surface->GetOsBuffer();
    ReleaseOsBuffer(old);
    surface->SetOsBuffer(buffer);
    return true;
}

void ReleaseSurfaceResource(RenderSurface* surface) {
    if (surface == nullptr) return;
    OsBuffer* buffer = surface->GetOsBuffer();
    ReleaseOsBuffer(buffer);
    surface->SetOsBuffer(nullptr);
}
