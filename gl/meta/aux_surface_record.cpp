#include "gl/meta/aux_surface_record.h"

#include <algorithm>
#include <cstring>

#include "dri/settings.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/render_surface.h"
#include "gl/meta/attachment_storage.h"
#include "gl/meta/depth_aux_surfaces.h"
#include "gl/meta/hiz_record.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"
#include "hw/batch_buffer.h"
#include "hw/clear_fast_color.h"
#include "hw/render_target_states.h"
#include "os/allocation.h"
#include "os/os_buffer.h"
#include "os/os_device.h"
#include "os/surface_layout.h"

namespace {

void LoadState(const uint8_t* bytes, uint32_t state[8]) {
    std::memcpy(state, bytes, 32);
}

void StoreState(const uint32_t state[8], uint8_t* bytes) {
    std::memcpy(bytes, state, 32);
}

}  // namespace

ColorAuxSurface* ColorAuxSurface::Create() {
    auto* record = static_cast<ColorAuxSurface*>(AllocateMemory(sizeof(ColorAuxSurface)));
    if (record == nullptr) return nullptr;
    std::memset(static_cast<void*>(record), 0, sizeof(ColorAuxSurface));
    record->kind = 2;
    record->mode = kAuxModeUncleared;
    record->references = 1;
    return record;
}

void ColorAuxSurface::Destroy(ColorAuxSurface*& record) {
    if (record == nullptr) return;
    ColorAuxSurface* gone = record;
    record = nullptr;
    if (gone->owner != nullptr && gone->owner->auxSurface == gone)
        gone->owner->auxSurface = nullptr;
    if (gone->buffer != nullptr) OsDevice::ReleaseBuffer(gone->buffer->device, gone->buffer);
    FreeMemory(gone);
}

int ColorAuxSurface::Release(ColorAuxSurface*& holder, bool force) {
    ColorAuxSurface* record = holder;
    if (record == nullptr) return 0;
    // The owner letting go of its own pointer leaves the record ownerless.
    const bool ownerLetsGo = record->owner != nullptr && &record->owner->auxSurface == &holder;
    holder = nullptr;
    if (ownerLetsGo) record->owner = nullptr;
    if (--record->references > 0 && !force) return 0;
    Destroy(record);
    return 1;
}

namespace {

// Attachments of a two-dimensional multisample array share one clear colour.
bool SharedByAttachments(const ColorAuxSurface* record) {
    return record->owner != nullptr && record->owner->targetIndex == kAuxOwnerShared;
}

// A texture samples its storage through a state that carries the record's
// buffer and clear colour: it is built again after either changes.
void InvalidateOwnerSamplingState(const ColorAuxSurface* record) {
    if (record->owner != nullptr) record->owner->surfaceStateBuilt = 0;
}

// Drops `holder`'s reference; 1 when that freed the record's buffer.
int ReleaseHolder(ColorAuxSurface*& holder) {
    const bool hadBuffer = holder != nullptr && holder->buffer != nullptr;
    return ColorAuxSurface::Release(holder, false) == 1 && hadBuffer ? 1 : 0;
}

}  // namespace

bool ColorAuxSurface::SetClearColor(ColorAuxSurface* record, uint8_t color,
                                    FramebufferAttachment* attachment) {
    if (!SharedByAttachments(record)) {
        record->mode &= static_cast<uint8_t>(~kAuxModeUncleared);
        record->clearColor = color;
        InvalidateOwnerSamplingState(record);
        return true;
    }
    if ((record->mode & kAuxModeUncleared) == 0 && record->clearColor != color) return false;
    FramebufferAttachment** end = record->clearAttachments + record->clearAttachmentCount;
    if (std::find(record->clearAttachments, end, attachment) == end) {
        if (record->clearAttachmentCount == kAuxMaxClearAttachments) return false;
        record->clearAttachments[record->clearAttachmentCount++] = attachment;
    }
    record->clearColor = color;
    record->mode &= static_cast<uint8_t>(~kAuxModeUncleared);
    InvalidateOwnerSamplingState(record);
    return true;
}

void ColorAuxSurface::ForgetAttachment(ColorAuxSurface* record, FramebufferAttachment* attachment) {
    if (!SharedByAttachments(record)) {
        record->mode |= kAuxModeUncleared;
        return;
    }
    FramebufferAttachment** end = record->clearAttachments + record->clearAttachmentCount;
    FramebufferAttachment** at = std::find(record->clearAttachments, end, attachment);
    if (at != end) {
        std::copy(at + 1, end, at);
        --record->clearAttachmentCount;
    }
    if (record->clearAttachmentCount == 0) record->mode |= kAuxModeUncleared;
}

void SetSurfaceStateAuxFields(const ColorAuxSurface* record, uint8_t* bytes) {
    uint32_t state[8];
    LoadState(bytes, state);
    state[6] &= ~(1u | (0x1FFu << 3));
    state[7] &= 0x0FFFFFFFu;
    if (record != nullptr && record->buffer != nullptr) {
        const uint32_t units = std::max<uint32_t>(record->buffer->pitch / 128, 1);
        state[6] |= 1u | (((units - 1) & 0x1FF) << 3);
        state[7] |= static_cast<uint32_t>(record->clearColor & 0xF) << 28;
    }
    StoreState(state, bytes);
}

void SetAttachmentAuxSurfaceState(const ColorAuxSurface* record,
                                  const FramebufferAttachment* attachment) {
    RenderImageRecord* image =
        attachment->surface != nullptr ? attachment->surface->GetImage() : nullptr;
    if (image == nullptr) return;
    // Texture attachments: level 0, attached as one layer unless the
    // texture is of a multisample kind.
    const AttachmentImageRef* ref = attachment->imageRef;
    const int32_t index =
        ref != nullptr && ref->texture != nullptr ? ref->texture->targetIndex : -1;
    const bool eligible =
        ref == nullptr || (ref->level == 0 && (ref->layered == 0 || index == 9 || index == 10));
    SetSurfaceStateAuxFields(eligible ? record : nullptr, image->renderTargetStates[0]);
}

void PublishImageSurfaceState(RenderImageRecord* image) {
    std::memcpy(image->renderTargetStates[1], image->renderTargetStates[0], 32);
    std::memcpy(image->renderTargetStates[2], image->renderTargetStates[0], 32);
    ++image->changeCounter;
}

bool AllocateColorAuxBuffer(FramebufferAttachment* attachment) {
    RenderSurface* surface = attachment->surface;
    RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
    ColorAuxSurface* record = image != nullptr ? image->auxRecord : nullptr;
    if (record == nullptr) return false;
    if (record->buffer != nullptr) return true;
    OsBuffer* storage = RenderSurfaceBuffer(surface);
    if (storage == nullptr || storage->layout == nullptr) return false;
    // The control surface is laid out for the storage's tiling (X: 0x80,
    // Y: 0x40); the layout code makes it a Y-tiled surface of its own.
    uint32_t flags = 0;
    switch (SurfaceLayout::GetTilingMode(storage->layout)) {
        case 0:
            flags = kAllocateColorAuxX;
            break;
        case 1:
            flags = kAllocateColorAuxY;
            break;
        default:
            return false;
    }
    // The layered kinds (2D and cube arrays, 3D and the multisample array)
    // keep one grid per layer of the owner.
    uint32_t layers = 0;
    if (const TextureObject* owner = record->owner) {
        const int32_t index = owner->targetIndex;
        if (index == 3 || index == 6 || index == 7 || index == 10 || index == 11) {
            layers = static_cast<uint32_t>(std::max(owner->baseDepth, 0));
        }
    }
    const SurfaceFormatDescriptor* format = surface->GetFormat();
    const uint32_t bits = format != nullptr && format->bitsPerTexel > 0
                              ? static_cast<uint32_t>(format->bitsPerTexel)
                              : 32;
    OsBuffer* buffer = OsDevice::CreateDrawableBuffer(
        storage->device, nullptr, flags, static_cast<uint32_t>(std::max(attachment->width, 1)),
        static_cast<uint32_t>(std::max(attachment->height, 1)), 0, layers, bits,
        SurfaceLayout::GetSampleCount(storage->layout));
    if (buffer == nullptr) return false;
    // The state's pitch field holds at most 512 units of 128 bytes: a wider
    // buffer gets no auxiliary surface (clears take their other paths).
    if (buffer->pitch / 128 > kMaxAuxPitchUnits) {
        OsDevice::ReleaseBuffer(buffer->device, buffer);
        return false;
    }
    record->buffer = buffer;
    SetAttachmentAuxSurfaceState(record, attachment);
    PublishImageSurfaceState(image);
    InvalidateOwnerSamplingState(record);
    return true;
}

OsBuffer* ImageAuxSurfaceBuffer(const RenderImageRecord* image) {
    return image != nullptr && image->auxRecord != nullptr ? image->auxRecord->buffer : nullptr;
}

bool IsColorFastClearEligible(const SurfaceLayout* layout, const AttachmentImageRef* level) {
    if (layout == nullptr) return false;
    const int32_t disabled = GetIntSetting(Setting::ZIV_disableNonMsaaColorFastClear);
    switch (SurfaceLayout::GetTilingMode(layout)) {
        case 0:
            if ((disabled & 1) != 0) return false;
            break;
        case 1:
            if ((disabled & 2) != 0) return false;
            break;
        default:
            return false;
    }
    const uint32_t bits = SurfaceLayout::GetBitsPerElement(layout);
    if (bits != 32 && bits != 64 && bits != 128) return false;
    if (level == nullptr) return true;
    // Texture levels: level 0 of the one-layer kinds (1D, 2D, rectangle).
    const TextureObject* texture = level->texture;
    return level->level == 0 &&
           (texture == nullptr || (texture->baseDepth <= 1 && texture->targetIndex < 3));
}

int AttachColorAuxSurface(FramebufferAttachment* attachment, TextureObject* texture) {
    RenderSurface* surface = attachment->surface;
    RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
    OsBuffer* storage = RenderSurfaceBuffer(surface);
    if (image == nullptr || storage == nullptr || storage->layout == nullptr) return 1;
    const bool multisampled = SurfaceLayout::GetSampleCount(storage->layout) > 1;
    if (multisampled) {
        if (GetBoolSetting(Setting::ZIV_disableMsaaCompression)) return 1;
    } else if (!IsColorFastClearEligible(storage->layout, attachment->imageRef)) {
        return 1;
    }
    // A record of storage the texture has replaced describes a block grid
    // of the old size: the texture lets go of it (its other holders keep it
    // until they let go) and the attachment gets one for the new storage.
    if (texture != nullptr && texture->auxSurface != nullptr &&
        texture->auxSurface->storageGeneration != texture->imageGeneration) {
        ReleaseHolder(texture->auxSurface);
    }
    // Every attachment of a texture shares the texture's record.
    if (texture != nullptr && texture->auxSurface != nullptr) {
        ++texture->auxSurface->references;
        image->auxRecord = texture->auxSurface;
        return 0;
    }
    ColorAuxSurface* record = ColorAuxSurface::Create();
    if (record == nullptr) return 2;
    record->mode |= multisampled ? kAuxModeMultisample : kAuxModeFastClear;
    if (texture != nullptr) {
        record->owner = texture;
        record->storageGeneration = texture->imageGeneration;
        texture->auxSurface = record;
        ++record->references;
    }
    image->auxRecord = record;
    return 0;
}

int SetUpColorAuxSurface(FramebufferAttachment* attachment, TextureObject* texture) {
    RenderSurface* surface = attachment->surface;
    RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
    if (image == nullptr) return 1;
    if (image->auxRecord == nullptr) {
        const int attached = AttachColorAuxSurface(attachment, texture);
        if (attached == 1) return 1;
        if (attached == 2) return 0;
    }
    const OsBuffer* storage = RenderSurfaceBuffer(surface);
    if (storage != nullptr && storage->layout != nullptr &&
        SurfaceLayout::GetSampleCount(storage->layout) > 1) {
        AllocateColorAuxBuffer(attachment);
    }
    return 1;
}

int FollowTextureColorAuxStorage(FramebufferAttachment* attachment) {
    RenderSurface* surface = attachment->surface;
    RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
    TextureObject* texture = attachment->imageRef != nullptr ? attachment->imageRef->texture : nullptr;
    if (image == nullptr || texture == nullptr || image->auxRecord == nullptr ||
        image->auxRecord->storageGeneration == texture->imageGeneration) {
        return 1;
    }
    ReleaseHolder(image->auxRecord);
    return SetUpColorAuxSurface(attachment, texture);
}

int ReleaseAttachmentColorAux(GLContext*, FramebufferAttachment* attachment) {
    RenderSurface* surface = attachment != nullptr ? attachment->surface : nullptr;
    RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
    return image != nullptr ? ReleaseHolder(image->auxRecord) : 0;
}

int ReleaseTextureColorAuxRef(GLContext*, ColorAuxSurface*& pointer) {
    return ReleaseHolder(pointer);
}

void ResolveTextureFastClear(GLContext* context, TextureObject* texture) {
    ColorAuxSurface* record = texture != nullptr ? texture->auxSurface : nullptr;
    const auto pending = [record] {
        return record->buffer != nullptr && (record->mode & kAuxModeUncleared) == 0 &&
               (record->mode & 3) == kAuxModeFastClear;
    };
    if (record == nullptr || !pending()) return;
    // The attachments that cleared it are on the texture's rendering list;
    // each resolve takes its attachment off the list.
    for (const AttachmentListNode* node = texture->renderingList; node != nullptr && pending();) {
        FramebufferAttachment* attachment = node->attachment;
        const RenderSurface* surface = attachment != nullptr ? attachment->surface : nullptr;
        const RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
        if (image == nullptr || image->auxRecord != record) {
            node = node->next;
            continue;
        }
        ResolveFastClearedColor(context, attachment);
        node = texture->renderingList;
        if (node != nullptr && node->attachment == attachment) node = node->next;
    }
}

void ReleaseTextureAuxSurfaces(GLContext* context, TextureObject* texture) {
    if (texture == nullptr) return;
    ReleaseTextureColorAuxRef(context, texture->auxSurface);
    DepthAuxSurfaces::Release(texture->depthAux);
}
