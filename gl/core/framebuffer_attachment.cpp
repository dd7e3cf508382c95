#include "gl/core/framebuffer_attachment.h"

#include <cstring>

#include "dri/drawable.h"
#include "gl/core/framebuffer.h"
#include "gl/core/gl_context.h"
#include "gl/core/render_surface.h"
#include "gl/meta/attachment_storage.h"
#include "gl/meta/aux_surface_record.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"
#include "os/allocation.h"

namespace {
// Default allocate-storage operation.
int AllocateDefault(FramebufferAttachment* attachment, WinsysFramebuffer* drawable,
                    Framebuffer* framebuffer) {
    RenderSurface* surface = attachment->surface;
    uint32_t flags = surface->isDepth     ? kAllocateDepth
                     : surface->isStencil ? kAllocateStencil
                                          : kAllocateColor;
    if (framebuffer != nullptr && drawable != nullptr && drawable->framebuffer == framebuffer) {
        if (attachment->slotBit == 1) flags |= kAllocateFrontLeft;
        if (attachment->slotBit == 2) flags |= kAllocateBackLeft;
        if (attachment->slotBit == 4) flags |= kAllocateSlot2;
    }
    return AllocateWindowSurface(drawable, framebuffer, flags, attachment->width,
                                 attachment->height, surface->sampleCount, attachment)
               ? 1
               : 0;
}

// Default map operation.
int MapDefault(FramebufferAttachment* attachment, WinsysFramebuffer* drawable,
               Framebuffer* framebuffer) {
    if (attachment->surface == nullptr || attachment->surface->GetOsBuffer() == nullptr) return 2;
    uint64_t address = 0;
    int32_t pitch = 0;
    if (MapWindowSurface(drawable, framebuffer, attachment, &address, &pitch) != 0) return 4;
    attachment->mappedBase = address;
    attachment->pitch = pitch;
    attachment->mappedOffset = 0;
    attachment->mappedLayerAddress = address + attachment->dataOffset;
    return 0;
}

int AllocateNothing(FramebufferAttachment*, WinsysFramebuffer*, Framebuffer*) {
    return 1;
}

void ReleaseNothing(GLContext*, FramebufferAttachment*, WinsysFramebuffer*, Framebuffer*) {}

// System-memory storage: allocated by the first map.
int MapCpuMemory(FramebufferAttachment* attachment, WinsysFramebuffer*, Framebuffer*) {
    RenderSurface* surface = attachment->surface;
    if (surface == nullptr || attachment->mappedLayerAddress != 0) return 2;
    const SurfaceFormatDescriptor* format = surface->GetFormat();
    const int64_t bits = format != nullptr ? format->bitsPerTexel : 32;
    const int64_t width = attachment->width > 0 ? attachment->width : 0;
    const int64_t height = attachment->height > 0 ? attachment->height : 0;
    const int64_t pitch = (((bits + 7) / 8) * width + 63) & ~int64_t{63};
    const int64_t size = pitch * height;
    if (surface->cpuMemory == nullptr) {
        if (size <= 0 || size > INT32_MAX) return 2;
        void* block = AllocateMemoryNoThrow(static_cast<size_t>(size) + 64, kNoThrow);
        if (block == nullptr) return 2;
        surface->cpuMemory = block;
        attachment->mappedSize = static_cast<uint32_t>(size);
    }
    // Every map gives the pitch again: an unmap clears it.
    attachment->pitch = static_cast<int32_t>(pitch);
    const uint64_t aligned = (reinterpret_cast<uint64_t>(surface->cpuMemory) + 63) & ~uint64_t{63};
    attachment->mappedBase = aligned;
    attachment->mappedOffset = 0;
    attachment->mappedLayerAddress = aligned;
    return 0;
}

void ReleaseCpuMemory(GLContext*, FramebufferAttachment* attachment, WinsysFramebuffer*,
                      Framebuffer*) {
    RenderSurface* surface = attachment->surface;
    if (surface == nullptr || attachment->mappedLayerAddress != 0) return;
    FreeMemory(surface->cpuMemory);
    surface->cpuMemory = nullptr;
}

int AllocateThroughDrawable(FramebufferAttachment* attachment, WinsysFramebuffer* drawable,
                            Framebuffer* framebuffer) {
    const int result = AllocateDefault(attachment, drawable, framebuffer);
    if (result && framebuffer != nullptr) framebuffer->allocatedSlotMask |= attachment->slotBit;
    return result;
}

void ReleaseToDrawable(GLContext* context, FramebufferAttachment* attachment, WinsysFramebuffer*,
                       Framebuffer* framebuffer) {
    FramebufferAttachment::ReleaseResources(context, attachment);
    if (framebuffer != nullptr) framebuffer->allocatedSlotMask &= ~attachment->slotBit;
}

bool LinkInto(AttachmentListNode** list, FramebufferAttachment* attachment) {
    auto* node = static_cast<AttachmentListNode*>(
        AllocateMemoryNoThrow(sizeof(AttachmentListNode), kNoThrow));
    if (node == nullptr) return false;
    node->next = nullptr;
    node->attachment = attachment;
    while (*list != nullptr) list = &(*list)->next;
    *list = node;
    return true;
}

void UnlinkFrom(AttachmentListNode** list, FramebufferAttachment* attachment) {
    while (*list != nullptr) {
        AttachmentListNode* node = *list;
        if (node->attachment == attachment) {
            *list = node->next;
            FreeMemory(node);
        } else {
            list = &node->next;
        }
    }
}

TextureObject* AttachedTexture(const FramebufferAttachment* attachment) {
    return attachment->imageRef != nullptr ? attachment->imageRef->texture : nullptr;
}
}  // namespace

void InstallDefaultAttachmentOperations(FramebufferAttachment* attachment) {
    attachment->allocateStorage = AllocateDefault;
    attachment->map = MapDefault;
    attachment->releaseStorage = FramebufferAttachment::ReleaseStorageDefault;
}

FramebufferAttachment* AllocateAttachment() {
    auto* attachment = static_cast<FramebufferAttachment*>(
        AllocateMemoryNoThrow(sizeof(FramebufferAttachment), kNoThrow));
    if (attachment != nullptr) FramebufferAttachment::Init(attachment);
    return attachment;
}

void FramebufferAttachment::Init(FramebufferAttachment* attachment) {
    std::memset(static_cast<void*>(attachment), 0, sizeof(FramebufferAttachment));
}

void FramebufferAttachment::DestroySurface(FramebufferAttachment* attachment) {
    RenderSurface* surface = attachment->surface;
    if (surface == nullptr) return;
    surface->~RenderSurface();
    FreeMemory(surface);
}

void FramebufferAttachment::ResetSurface(FramebufferAttachment* attachment) {
    DestroySurface(attachment);
    attachment->surface = nullptr;
}

AttachmentImageRef* FramebufferAttachment::LinkForRendering(FramebufferAttachment* attachment) {
    // Every attachment rendered to is marked, so the resolves before a read
    // finish it; a texture's also joins the texture's rendering list.
    TextureObject* texture = AttachedTexture(attachment);
    if (texture != nullptr && !attachment->linkedForRendering) {
        if (!LinkInto(&texture->renderingList, attachment)) return attachment->imageRef;
        texture->renderingFlag = 1;
    }
    attachment->linkedForRendering = 1;
    return attachment->imageRef;
}

void FramebufferAttachment::LinkToTexture(FramebufferAttachment* attachment) {
    TextureObject* texture = AttachedTexture(attachment);
    if (texture != nullptr && !attachment->linkedToTexture) {
        if (LinkInto(&texture->syncList, attachment)) {
            texture->syncFlag = 1;
            attachment->linkedToTexture = 1;
        }
    }
}

void FramebufferAttachment::UnlinkForRendering(FramebufferAttachment* attachment) {
    TextureObject* texture = AttachedTexture(attachment);
    if (texture != nullptr) {
        UnlinkFrom(&texture->renderingList, attachment);
        if (texture->renderingList == nullptr) texture->renderingFlag = 0;
    }
    attachment->linkedForRendering = 0;
}

void FramebufferAttachment::UnlinkFromTexture(FramebufferAttachment* attachment) {
    TextureObject* texture = AttachedTexture(attachment);
    if (texture != nullptr) {
        UnlinkFrom(&texture->syncList, attachment);
        if (texture->syncList == nullptr) texture->syncFlag = 0;
    }
    attachment->linkedToTexture = 0;
}

int FramebufferAttachment::BindTextureStorage(FramebufferAttachment* attachment, GLContext* context,
                                              TextureObject* texture, uint32_t offset,
                                              uint32_t level) {
    if (texture == nullptr) return 0;
    if (texture->storage == nullptr) return 1;
    RenderSurface* surface = attachment->surface;
    RenderImageRecord* image = surface->GetImage();
    if (image == nullptr) return 0;
    bool made = false;
    if (image->storageRecord == nullptr) {
        auto* record = static_cast<TextureStorageRecord*>(
            AllocateMemoryNoThrow(sizeof(TextureStorageRecord), kNoThrow));
        if (record == nullptr) return 0;
        std::memset(static_cast<void*>(record), 0, sizeof(TextureStorageRecord));
        image->storageRecord = record;
        made = true;
    }
    auto* record = static_cast<TextureStorageRecord*>(image->storageRecord);
    record->texture = texture;
    record->offset = offset;
    // The record follows the texture's storage (TextureStorageRecordBuffer),
    // which it may replace later; the surface holds no buffer of its own:
    // blits, clears and maps reach the attached level through the texture.
    TextureStorageRecordBuffer(surface);
    surface->SetOsBuffer(nullptr);
    attachment->pitch = record->pitch;
    attachment->storageFlag = record->firstFlag ? 0 : 1;
    if (texture->externalStorage == 0) {
        OsDevice* device = context != nullptr ? context->device.device : nullptr;
        if (surface->isDepth || surface->isStencil) {
            if (made) {
                if (!CreateDepthAuxSurfaces(device, attachment, level)) {
                    ReleaseDepthAuxSurfaces(context, attachment);
                    return 0;
                }
                if (texture->samples < 2) {
                    LinkToTexture(attachment);
                    FramebufferAttachment* stencil = surface->GetStencilView();
                    if (surface->isDepth && stencil != nullptr) LinkToTexture(stencil);
                    if (context != nullptr) context->stateWord |= kDirtyDepthStencilSync;
                }
            }
        } else if (SetUpColorAuxSurface(attachment, texture) == 0) {
            ReleaseAttachmentColorAux(context, attachment);
            return 0;
        }
    }
    BuildSurfaceState(attachment, offset);
    return 1;
}

void FramebufferAttachment::UnbindTextureStorage(FramebufferAttachment* attachment,
                                                 GLContext* context) {
    RenderSurface* surface = attachment->surface;
    if (surface != nullptr && surface->GetImage() != nullptr) {
        ReleaseDepthAuxSurfaces(context, attachment);
        ReleaseAttachmentColorAux(context, attachment);
        RenderSurface::FreeImageRecord(surface);  // with its storage record
    }
    if (surface != nullptr) surface->SetOsBuffer(nullptr);
    UnlinkForRendering(attachment);
    UnlinkFromTexture(attachment);
}

void FramebufferAttachment::ReleaseStorageDefault(GLContext* context,
                                                  FramebufferAttachment* attachment,
                                                  WinsysFramebuffer*, Framebuffer*) {
    if (attachment->surface != nullptr && attachment->surface->GetOsBuffer() != nullptr) {
        ReleaseResources(context, attachment);
        attachment->surface->SetOsBuffer(nullptr);
    }
}

void FramebufferAttachment::UseWindowFrontOperations(FramebufferAttachment* attachment) {
    if ((attachment->slotBit & 0x24) != 0) {
        attachment->allocateStorage = AllocateNothing;
        attachment->releaseStorage = ReleaseNothing;
    }
}

void FramebufferAttachment::UseCpuMemoryOperations(FramebufferAttachment* attachment) {
    attachment->allocateStorage = AllocateNothing;
    attachment->map = MapCpuMemory;
    attachment->releaseStorage = ReleaseCpuMemory;
}

void FramebufferAttachment::UseDrawableOperations(FramebufferAttachment* attachment) {
    attachment->allocateStorage = AllocateThroughDrawable;
    attachment->map = MapDefault;
    attachment->releaseStorage = ReleaseToDrawable;
}

void FramebufferAttachment::UseDrawableRelease(FramebufferAttachment* attachment) {
    attachment->releaseStorage = ReleaseToDrawable;
}

void DestroyTextureAttachment(GLContext* context, FramebufferAttachment* attachment) {
    if (attachment == nullptr) return;
    FramebufferAttachment::UnbindTextureStorage(attachment, context);
    AttachmentImageRef* ref = attachment->imageRef;
    FramebufferAttachment::DestroySurface(attachment);
    FreeMemory(ref);
    FreeMemory(attachment);
}
