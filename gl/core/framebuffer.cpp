#include "gl/core/framebuffer.h"

#include <GL/glext.h>

#include <cstring>

#include "dri/drawable.h"
#include "dri/settings.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/core/render_surface.h"
#include "gl/core/renderbuffer.h"
#include "gl/meta/drawable_buffers.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_format_records.h"
#include "gl/texture/texture_object.h"
#include "os/allocation.h"

namespace {
// Extension table rows the framebuffer code reads.
constexpr int kExtColorBufferFloat = 70;
constexpr int kExtFramebufferNoAttachments = 101;
constexpr int kExtColorBufferHalfFloat = 176;
constexpr int kExtEglImageExternal = 192;
constexpr GLenum kTextureExternalOes = 0x8D65;  // GL_TEXTURE_EXTERNAL_OES

void ReleaseFramebufferObject(GLContext*, void* object) {
    Framebuffer::Release(static_cast<Framebuffer*>(object));
}

char** FramebufferLabelSlot(void* object) {
    return &static_cast<Framebuffer*>(object)->label;
}

constexpr ObjectNamespaceKind kFramebufferNamespaceKind = {ReleaseFramebufferObject,
                                                           FramebufferLabelSlot};

bool IsDepthFormat(uint32_t format) {
    return format == GL_DEPTH_COMPONENT || format == GL_DEPTH_COMPONENT16 ||
           format == GL_DEPTH_COMPONENT24 || format == GL_DEPTH_COMPONENT32 ||
           format == GL_DEPTH_COMPONENT32F;
}

bool IsPackedDepthStencilFormat(uint32_t format) {
    return format == GL_DEPTH_STENCIL || format == GL_DEPTH24_STENCIL8 ||
           format == GL_DEPTH32F_STENCIL8;
}

bool IsSrgbFormat(uint32_t format) {
    return format == GL_SRGB || format == GL_SRGB8 || format == GL_SRGB_ALPHA ||
           format == GL_SRGB8_ALPHA8;
}

int Log2(int32_t value) {
    int result = 0;
    while (value > 1) {
        value >>= 1;
        ++result;
    }
    return result;
}

// The face of an attach target: 0 or 1 on success, GL error otherwise.
GLenum FaceForTarget(const GLContext* context, GLenum target, int level, uint32_t* face) {
    switch (target) {
        case GL_TEXTURE_1D:
        case GL_TEXTURE_2D:
        case GL_TEXTURE_3D:
        case GL_TEXTURE_RECTANGLE:
        case GL_TEXTURE_CUBE_MAP:
        case GL_TEXTURE_1D_ARRAY:
        case GL_TEXTURE_2D_ARRAY:
        case GL_TEXTURE_CUBE_MAP_ARRAY:
        case GL_TEXTURE_2D_MULTISAMPLE:
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
            *face = 0;
            return 0;
        case GL_TEXTURE_CUBE_MAP_POSITIVE_X:
        case GL_TEXTURE_CUBE_MAP_NEGATIVE_X:
        case GL_TEXTURE_CUBE_MAP_POSITIVE_Y:
        case GL_TEXTURE_CUBE_MAP_NEGATIVE_Y:
        case GL_TEXTURE_CUBE_MAP_POSITIVE_Z:
        case GL_TEXTURE_CUBE_MAP_NEGATIVE_Z:
            if (level > Log2(context->limits.maxCubeMapTextureSize)) return GL_INVALID_VALUE;
            *face = target - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
            return 0;
        case kTextureExternalOes:
            if (ContextHasExternalImage(context)) {
                *face = 0;
                return 0;
            }
            return GL_INVALID_ENUM;
        default:
            return GL_INVALID_ENUM;
    }
}

void ComputeAttachmentLayers(AttachmentImageRef* ref) {
    const GLenum target = ref->target;
    ref->firstLayer = 0;
    ref->layerBound = 0;
    if (ref->layered) {
        // A cube-map array's layers are its layer-faces, as its layer count
        // counts them.
        if (target == GL_TEXTURE_3D || target == GL_TEXTURE_1D_ARRAY ||
            target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY ||
            target == GL_TEXTURE_CUBE_MAP_ARRAY) {
            ref->layerBound = ref->layerCount - 1 > 0 ? ref->layerCount - 1 : 0;
        } else if (target == GL_TEXTURE_CUBE_MAP) {
            ref->layerBound = 5;
        }
        return;
    }
    if (target == GL_TEXTURE_3D) {
        ref->firstLayer = static_cast<uint32_t>(ref->layer);
        ref->layerBound = ref->layerCount;
    } else if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X &&
               target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z) {
        ref->firstLayer = ref->face;
    } else if (target == GL_TEXTURE_1D_ARRAY || target == GL_TEXTURE_2D_ARRAY ||
               target == GL_TEXTURE_CUBE_MAP_ARRAY || target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY) {
        ref->firstLayer = static_cast<uint32_t>(ref->layer);
    }
}

bool IsTextureFormatColorRenderable(const GLContext* context, const TextureImage* image) {
    const SurfaceFormatDescriptor* format = image->format;
    if (format == nullptr || format->renderableFormat == kUnrenderableBaseValue) return false;
    if (!context->request.es2OrLater) return true;
    const bool floatFlag = ContextHasFloatColorBuffer(context);
    const bool halfFlag = ContextHasHalfFloatColorBuffer(context);
    switch (image->internalFormat) {
        case GL_ALPHA:
        case GL_RGB32F:
        case GL_SRGB8:
        case GL_RGB9_E5:
        case GL_RGB8UI:
        case GL_RGB8I:
        case GL_RGB16UI:
        case GL_RGB16I:
        case GL_RGB32UI:
        case GL_RGB32I:
        case GL_R8_SNORM:
        case GL_RG8_SNORM:
        case GL_RGB8_SNORM:
        case GL_RGBA8_SNORM:
            return false;
        case GL_RGB:
        case GL_RGBA:
            return !context->request.es3OrLater || !IsFloatFormat(format);
        case GL_R32F:
        case GL_RG32F:
        case GL_RGBA32F:
        case GL_R11F_G11F_B10F:
            return floatFlag;
        case GL_RGB16F:
            return halfFlag;
        case GL_R16F:
        case GL_RG16F:
        case GL_RGBA16F:
            return halfFlag || floatFlag;
        default:
            return true;
    }
}

// Unmaps every slot in the mapped mask.
void UnmapMappedSlots(WinsysFramebuffer* drawable, Framebuffer* framebuffer, int flag) {
    GLContext* context = nullptr;
    for (int slot = 0; slot < kFramebufferSlotCount; ++slot) {
        FramebufferAttachment* attachment = framebuffer->attachments[slot];
        if ((framebuffer->mappedSlotMask & (1u << slot)) == 0 || attachment == nullptr ||
            attachment->surface == nullptr) {
            continue;
        }
        attachment->surface->Unmap(context, drawable, framebuffer, flag);
    }
    framebuffer->mappedSlotMask = 0;
}

bool NameListed(uint32_t name, int count, const GLuint* names) {
    for (int i = 0; i < count; ++i) {
        if (names[i] == name) return true;
    }
    return false;
}
}  // namespace

const ObjectNamespaceKind& FramebufferNamespaceKind() {
    return kFramebufferNamespaceKind;
}

int SlotForBuffer(GLenum buffer) {
    switch (buffer) {
        case GL_COLOR_ATTACHMENT0:
        case GL_FRONT_LEFT:
        case GL_FRONT:
            return 0;
        case GL_COLOR_ATTACHMENT1:
        case GL_BACK_LEFT:
        case GL_BACK:
            return 1;
        case GL_COLOR_ATTACHMENT2:
            return 2;
        case GL_COLOR_ATTACHMENT3:
        case GL_FRONT_RIGHT:
            return 3;
        case GL_COLOR_ATTACHMENT4:
        case GL_BACK_RIGHT:
            return 4;
        case GL_COLOR_ATTACHMENT5:
            return 5;
        case GL_COLOR_ATTACHMENT6:
            return 6;
        case GL_COLOR_ATTACHMENT7:
        case GL_AUX0:
            return 7;
        case GL_AUX1:
            return 8;
        case GL_AUX2:
            return 9;
        case GL_AUX3:
            return 10;
        case GL_DEPTH_ATTACHMENT:
        case GL_DEPTH:
        case GL_DEPTH_STENCIL_ATTACHMENT:
            return kDepthSlot;
        case GL_STENCIL_ATTACHMENT:
        case GL_STENCIL:
            return kStencilSlot;
        default:
            return -1;
    }
}

bool IsDepthStencilAttachmentPoint(GLenum attachmentPoint) {
    return attachmentPoint == GL_DEPTH_STENCIL_ATTACHMENT;
}

void InitFramebufferFormatDefaults(FramebufferFormat* format) {
    std::memset(static_cast<void*>(format), 0, sizeof(FramebufferFormat));
    format->redBits = format->greenBits = format->blueBits = format->alphaBits = 8;
    format->redShift = 0;
    format->greenShift = 8;
    format->blueShift = 16;
    format->alphaShift = 24;
    format->redMask = 0x000000ffu;
    format->greenMask = 0x0000ff00u;
    format->blueMask = 0x00ff0000u;
    format->alphaMask = 0xff000000u;
    format->colorBits = 32;
    format->indexBits = 32;
    format->colorBitsCopy = 32;
    format->samples = 1;
    format->drawableKind = 5;
    format->rgbaMode = 1;
    format->hasColor = 1;
    format->colorFormat = EmptyTextureFormatRecord();
    format->depthFormat = EmptyTextureFormatRecord();
    format->stencilFormat = EmptyTextureFormatRecord();
}

void Framebuffer::Init(Framebuffer* framebuffer) {
    std::memset(static_cast<void*>(framebuffer), 0, sizeof(Framebuffer));
    InitFramebufferFormatDefaults(&framebuffer->format);
    framebuffer->readBufferSlot = -1;
    framebuffer->references = 1;
}

Framebuffer* CreateFramebuffer(GLContext* context, uint32_t name,
                               ObjectKindDescriptor* descriptor) {
    auto* framebuffer =
        static_cast<Framebuffer*>(AllocateMemoryNoThrow(sizeof(Framebuffer), kNoThrow));
    if (framebuffer == nullptr) {
        if (context != nullptr) RecordGLError(context, GL_OUT_OF_MEMORY);
        return nullptr;
    }
    Framebuffer::Init(framebuffer);
    framebuffer->name = name;
    framebuffer->messageName = name;
    framebuffer->descriptor = descriptor;
    framebuffer->lock = CreateRecursiveLock();
    if (context != nullptr && context->drawHolder != nullptr) {
        framebuffer->allocationStatus = static_cast<FramebufferAllocationStatus*>(
            AllocateMemoryNoThrow(sizeof(FramebufferAllocationStatus), kNoThrow));
        if (framebuffer->allocationStatus == nullptr) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            DestroyFramebuffer(context, framebuffer);
            return nullptr;
        }
        std::memset(framebuffer->allocationStatus, 0, sizeof(FramebufferAllocationStatus));
        // Its storage is allocated through the bound drawable's link.
        const Framebuffer* drawable = context->drawHolder->framebuffer;
        if (drawable != nullptr && drawable->allocationStatus != nullptr) {
            ShareDrawableBufferLink(drawable->allocationStatus, framebuffer->allocationStatus);
        }
        framebuffer->mapOperation = Framebuffer::MapAttachments;
        framebuffer->unmapOperation = Framebuffer::UnmapAttachments;
        framebuffer->drawBufferCount = 1;
        framebuffer->drawBuffers[0] = GL_COLOR_ATTACHMENT0;
        framebuffer->lastSingleDrawBuffer = GL_COLOR_ATTACHMENT0;
        framebuffer->readBuffer = GL_COLOR_ATTACHMENT0;
        framebuffer->readBufferSlot = 0;
    }
    return framebuffer;
}

void DestroyFramebuffer(GLContext*, Framebuffer* framebuffer) {
    if (framebuffer == nullptr) return;
    FreeMemory(framebuffer->label);
    FreeMemory(framebuffer->allocationStatus);
    Framebuffer::DestroyLock(framebuffer);
    FreeMemory(framebuffer);
}

void Framebuffer::DestroyLock(Framebuffer* framebuffer) {
    DestroyRecursiveLock(framebuffer->lock);
    framebuffer->lock = nullptr;
}

void Framebuffer::Release(Framebuffer* framebuffer) {
    if (framebuffer == nullptr) return;
    if (framebuffer->references > 1) {
        --framebuffer->references;
        return;
    }
    framebuffer->references = 0;
    if (!IsWindowSystemFramebuffer(framebuffer)) {
        for (int slot = 0; slot < kFramebufferSlotCount; ++slot) {
            DetachSlot(framebuffer, nullptr, slot);
        }
    }
    if (framebuffer->descriptor != nullptr) {
        framebuffer->descriptor->Destroy(nullptr, framebuffer);
    } else {
        DestroyFramebuffer(nullptr, framebuffer);
    }
}

int Framebuffer::DetachSlot(Framebuffer* framebuffer, GLContext* context, int slot) {
    if (slot < 0 || slot >= kFramebufferSlotCount) return 0;
    FramebufferAttachment* attachment = framebuffer->attachments[slot];
    framebuffer->attachments[slot] = nullptr;
    framebuffer->attachedSlotMask &= ~(1u << slot);
    framebuffer->allocatedSlotMask &= ~(1u << slot);
    if (attachment == nullptr || attachment->surface == nullptr) return 0;
    return attachment->surface->Detach(context);
}

bool Framebuffer::IsAttachment(const Framebuffer* framebuffer,
                               const FramebufferAttachment* attachment) {
    if (attachment == nullptr) return false;
    for (const FramebufferAttachment* slot : framebuffer->attachments) {
        if (slot == attachment) return true;
    }
    return false;
}

bool Framebuffer::IsYInverted(const Framebuffer* framebuffer, const GLContext* context) {
    const bool upperLeft = context->glState.clip.origin == GL_UPPER_LEFT;
    return upperLeft != IsWindowSystemFramebuffer(framebuffer);
}

int Framebuffer::AttachTexture(Framebuffer* framebuffer, GLContext* context, GLenum target,
                               GLenum textureTarget, uint32_t textureName, TextureObject* texture,
                               GLenum attachmentPoint, int level, int layer, bool layered) {
    const int slot = SlotForBuffer(attachmentPoint);
    if (slot < 0) return 0;
    // Every check runs before the attachment point changes.
    if (textureName != 0 && texture != nullptr) {
        uint32_t face = 0;
        const GLenum error = FaceForTarget(context, textureTarget, level, &face);
        if (error != 0) {
            RecordGLError(context, error);
            return 0;
        }
    }
    const bool both = IsDepthStencilAttachmentPoint(attachmentPoint);
    DetachSlot(framebuffer, context, slot);
    if (both) DetachSlot(framebuffer, context, kStencilSlot);
    int result = 0;
    if (textureName != 0 && texture != nullptr) {
        result = AttachTextureLevel(framebuffer, context, textureTarget, textureName, texture, slot,
                                    level, layer, layered);
        if (both) {
            result |= AttachTextureLevel(framebuffer, context, textureTarget, textureName, texture,
                                         kStencilSlot, level, layer, layered);
        }
    }
    MarkFramebufferTargetDirty(context, target);
    return result;
}

int Framebuffer::AttachTextureLevel(Framebuffer* framebuffer, GLContext* context,
                                    GLenum attachTarget, uint32_t textureName,
                                    TextureObject* texture, int slot, int level, int layer,
                                    bool layered) {
    uint32_t face = 0;
    const GLenum error = FaceForTarget(context, attachTarget, level, &face);
    if (error != 0) {
        RecordGLError(context, error);
        return 0;
    }
    TextureImage* image = EnsureTextureImage(texture, static_cast<int>(face), level);
    if (image == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return 0;
    }
    // The per-layer cache covers every layer (also one beyond the image,
    // which leaves the framebuffer incomplete), so that each attachment
    // made for the image stays owned by the image.
    const int32_t wanted = layer >= 0 ? layer + 1 : 1;
    const int32_t needed = image->layerCount > wanted ? image->layerCount : wanted;
    if (image->cachedLayers == nullptr || image->cachedCount < needed) {
        auto** grown = static_cast<FramebufferAttachment**>(AllocateArrayNoThrow(
            sizeof(FramebufferAttachment*) * static_cast<size_t>(needed), kNoThrow));
        if (grown == nullptr) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            return 0;
        }
        std::memset(grown, 0, sizeof(FramebufferAttachment*) * static_cast<size_t>(needed));
        for (int32_t i = 0; i < image->cachedCount; ++i) grown[i] = image->cachedLayers[i];
        FreeArray(image->cachedLayers);
        image->cachedLayers = grown;
        image->cachedCount = needed;
    }
    const int32_t index = layer >= 0 ? layer : 0;
    FramebufferAttachment*& cached =
        layered ? image->layeredAttachment : image->cachedLayers[index];
    const uint32_t format = image->internalFormat;
    const uint32_t kind = IsDepthFormat(format)                ? kSurfaceDepthTexture
                          : IsPackedDepthStencilFormat(format) ? kSurfacePackedTexture
                                                               : kSurfaceColorTexture;
    if (cached != nullptr && cached->surface->kind != kind) {
        // The image was respecified with a format of another kind.
        if (cached->slotBit == 0 && !Framebuffer::IsAttachment(framebuffer, cached)) {
            DestroyTextureAttachment(context, cached);
            cached = nullptr;
        }
    }
    if (cached == nullptr) {
        FramebufferAttachment* made = AllocateAttachment();
        if (made == nullptr || !CreateRenderSurface(made, kind)) {
            FreeMemory(made);
            RecordGLError(context, GL_OUT_OF_MEMORY);
            return 0;
        }
        made->isTexture = 1;
        cached = made;
    }
    FramebufferAttachment* attachment = cached;
    RenderSurface* surface = attachment->surface;
    surface->ResetForAttach();
    attachment->width = image->width;
    attachment->height = image->height;
    attachment->formatId = image->format != nullptr ? image->format->formatToken : -1;
    surface->internalFormat = format;
    surface->SetFormat(image->format);
    surface->sampleCount = image->samples > 0 ? image->samples : 1;
    // The attachment may be the image's cached one, made for an sRGB format
    // the image has since been respecified away from.
    surface->srgbSwitchable = IsSrgbFormat(format) ? 1 : 0;

    if (attachment->imageRef == nullptr) {
        attachment->imageRef = static_cast<AttachmentImageRef*>(
            AllocateMemoryNoThrow(sizeof(AttachmentImageRef), kNoThrow));
        if (attachment->imageRef == nullptr) {
            RecordGLErrorWithMessage(context, GL_OUT_OF_MEMORY, "Failed to create texture info");
            return 0;
        }
        std::memset(attachment->imageRef, 0, sizeof(AttachmentImageRef));
    }
    AttachmentImageRef* ref = attachment->imageRef;
    ref->textureName = textureName;
    ref->face = face;
    ref->level = static_cast<uint32_t>(level);
    ref->layer = layer;
    ref->texture = texture;
    ref->layerCount = texture->layerCount;
    ref->textureStamp = texture->stamp;
    ref->target = attachTarget;
    ref->layered = layered ? 1 : 0;
    ComputeAttachmentLayers(ref);

    if (kind == kSurfacePackedTexture) {
        if (!RenderSurface::MakeTextureDepthView(surface, context) ||
            !RenderSurface::MakeTextureStencilView(surface, context)) {
            RecordGLErrorWithMessage(context, GL_OUT_OF_MEMORY, "Failed to create surface");
            return 0;
        }
    }

    FramebufferAttachment* placed = attachment;
    uint32_t bit = 1u << slot;
    if (kind == kSurfacePackedTexture && (slot == kDepthSlot || slot == kStencilSlot)) {
        placed = slot == kDepthSlot ? surface->GetDepthView() : surface->GetStencilView();
        if (placed == nullptr) return 0;
    }
    if (slot == kDepthSlot) bit = kDepthSlotBit;
    if (slot == kStencilSlot) bit = kStencilSlotBit;
    placed->slotBit = bit;
    framebuffer->attachments[slot] = placed;
    framebuffer->attachedSlotMask |= bit;
    ++texture->references;
    texture->attached = 1;

    if (GetIntSetting(Setting::ZIV_forceResolve) != 0 || placed->linkedToTexture) {
        context->stateWord |= kDirtyDepthStencilSync;
    }
    // An image that cannot be rendered (always one of a compressed format) is
    // attached without a format: the framebuffer is found unsupported.
    const bool compressed = image->format != nullptr && image->format->compressedFormat != 0;
    if (compressed ||
        (image->content != nullptr && !IsTextureFormatColorRenderable(context, image))) {
        placed->surface->SetFormat(NoFormatDescriptor());
        texture->renderable = 0;
        return static_cast<int>(bit);
    }
    if (!RenderSurface::EnsureImageRecord(placed->surface, false) ||
        !FramebufferAttachment::BindTextureStorage(placed, context, texture, image->offset,
                                                   static_cast<uint32_t>(level))) {
        texture->renderable = 0;
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return 0;
    }
    return static_cast<int>(bit);
}

void Framebuffer::Detach(Framebuffer* framebuffer, GLContext* context, GLenum target,
                         uint32_t renderbufferName, GLenum attachmentPoint, bool coreFlag) {
    const int slot = SlotForBuffer(attachmentPoint);
    if (slot < 0) return;
    const bool both = IsDepthStencilAttachmentPoint(attachmentPoint);
    DetachSlot(framebuffer, context, slot);
    if (both) DetachSlot(framebuffer, context, kStencilSlot);
    if (renderbufferName != 0) {
        AttachRenderbufferToSlot(framebuffer, context, renderbufferName, slot, coreFlag);
        if (both) {
            AttachRenderbufferToSlot(framebuffer, context, renderbufferName, kStencilSlot,
                                     coreFlag);
        }
    }
    MarkFramebufferTargetDirty(context, target);
}

int Framebuffer::MapAttachments(WinsysFramebuffer* drawable, Framebuffer* framebuffer,
                                uint32_t slotMask) {
    RecursiveLock::Take(framebuffer->lock);
    int errors = 0;
    for (int slot = 0; slot < kFramebufferSlotCount; ++slot) {
        FramebufferAttachment* attachment = framebuffer->attachments[slot];
        if ((slotMask & (1u << slot)) == 0 || attachment == nullptr ||
            attachment->surface == nullptr) {
            continue;
        }
        if ((framebuffer->mappedSlotMask & (1u << slot)) != 0) continue;  // mapped by an outer map
        const int error = attachment->surface->Map(drawable, framebuffer);
        if (error == 0) {
            framebuffer->mappedSlotMask |= 1u << slot;
        } else {
            errors |= error;
        }
    }
    if (errors == 0) {
        ++framebuffer->mapCount;
        return 1;  // the lock stays held until the matching unmap
    }
    if (framebuffer->mapCount == 0) {
        framebuffer->mapCount = 1;
        UnmapMappedSlots(drawable, framebuffer, 0);
        framebuffer->mapCount = 0;
    }
    if ((errors & 4) != 0 && drawable != nullptr) {
        drawable->changeStamp = (drawable->changeStamp + 1) | kStampRefreshBits;
    }
    RecursiveLock::Release(framebuffer->lock);
    return 0;
}

void Framebuffer::UnmapAttachments(WinsysFramebuffer* drawable, Framebuffer* framebuffer,
                                   int flag) {
    // Each successful map took the lock once: each unmap gives it back once.
    const bool held = framebuffer->mapCount > 0;
    if (--framebuffer->mapCount <= 0) {
        framebuffer->mapCount = 0;
        UnmapMappedSlots(drawable, framebuffer, flag);
    }
    if (held) RecursiveLock::Release(framebuffer->lock);
}

bool Framebuffer::UpdateAllocatedFlag(Framebuffer* framebuffer) {
    const bool all = (framebuffer->neededSlotMask & ~framebuffer->allocatedSlotMask) == 0;
    if (framebuffer->allocationStatus != nullptr) framebuffer->allocationStatus->allAllocated = all;
    return all;
}

Framebuffer* ContextDrawFramebuffer(const GLContext* context) {
    void* bound = context->drawFramebuffer;
    if (bound != nullptr && bound == context->drawHolder) return context->drawHolder->framebuffer;
    return static_cast<Framebuffer*>(bound);
}

Framebuffer* ContextReadFramebuffer(const GLContext* context) {
    void* bound = context->readFramebuffer;
    if (bound != nullptr && bound == context->readHolder) return context->readHolder->framebuffer;
    return static_cast<Framebuffer*>(bound);
}

Framebuffer* DrawDrawableFramebuffer(const GLContext* context) {
    return context->drawHolder != nullptr ? context->drawHolder->framebuffer : nullptr;
}

Framebuffer* ReadDrawableFramebuffer(const GLContext* context) {
    return context->readHolder != nullptr ? context->readHolder->framebuffer : nullptr;
}

bool IsWindowSystemFramebuffer(const Framebuffer* framebuffer) {
    return framebuffer != nullptr && framebuffer->name == 0;
}

int ReadFramebufferSlot(const GLContext* context, const Framebuffer* read) {
    if (read == nullptr) return -1;
    if (IsWindowSystemFramebuffer(read)) return context->drawBufferState.windowReadSlot;
    return read->readBuffer == GL_NONE ? -1 : read->readBufferSlot;
}

void MarkFramebufferTargetDirty(GLContext* context, GLenum target) {
    if (context == nullptr) return;
    const bool same = ContextDrawFramebuffer(context) == ContextReadFramebuffer(context);
    if (target == GL_FRAMEBUFFER || same) {
        context->stateWord |= kDirtyDrawFramebuffer | kDirtyReadFramebuffer;
    } else if (target == GL_READ_FRAMEBUFFER) {
        context->stateWord |= kDirtyReadFramebuffer;
    } else {
        context->stateWord |= kDirtyDrawFramebuffer;
    }
}

bool DetachRenderbuffersFromFramebuffer(Framebuffer* framebuffer, GLContext* context, int count,
                                        const GLuint* names) {
    bool detached = false;
    for (int slot = 0; slot < kFramebufferSlotCount; ++slot) {
        FramebufferAttachment* attachment = framebuffer->attachments[slot];
        if (attachment == nullptr || attachment->imageRef != nullptr) continue;
        if (NameListed(attachment->renderbufferName, count, names)) {
            Framebuffer::DetachSlot(framebuffer, context, slot);
            detached = true;
        }
    }
    return detached;
}

void DetachTextureFromBoundFramebuffers(GLContext* context, uint32_t textureName) {
    Framebuffer* bound[2] = {ContextDrawFramebuffer(context), ContextReadFramebuffer(context)};
    const GLenum targets[2] = {GL_DRAW_FRAMEBUFFER, GL_READ_FRAMEBUFFER};
    for (int i = 0; i < 2; ++i) {
        Framebuffer* framebuffer = bound[i];
        if (framebuffer == nullptr || IsWindowSystemFramebuffer(framebuffer)) continue;
        if (i == 1 && framebuffer == bound[0]) continue;
        bool changed = false;
        for (int slot = 0; slot < kFramebufferSlotCount; ++slot) {
            FramebufferAttachment* attachment = framebuffer->attachments[slot];
            if (attachment != nullptr && attachment->imageRef != nullptr &&
                attachment->imageRef->textureName == textureName) {
                Framebuffer::DetachSlot(framebuffer, context, slot);
                changed = true;
            }
        }
        if (changed) MarkFramebufferTargetDirty(context, targets[i]);
    }
}

namespace {

bool HasTextureAttached(const Framebuffer* framebuffer, uint32_t textureName) {
    if (framebuffer == nullptr || IsWindowSystemFramebuffer(framebuffer)) return false;
    for (const FramebufferAttachment* attachment : framebuffer->attachments) {
        if (attachment != nullptr && attachment->imageRef != nullptr &&
            attachment->imageRef->textureName == textureName) {
            return true;
        }
    }
    return false;
}

}  // namespace

void InvalidateDrawFramebufferForTexture(GLContext* context, uint32_t textureName) {
    if (HasTextureAttached(ContextDrawFramebuffer(context), textureName)) {
        context->stateWord |= kDirtyDrawFramebuffer | kDirtyReadFramebuffer;
    } else if (HasTextureAttached(ContextReadFramebuffer(context), textureName)) {
        // A texture attached only to the read framebuffer (a blit's or a
        // copy's source defined anew) is attached again before it is read.
        context->stateWord |= kDirtyReadFramebuffer;
    }
}

uint32_t StencilBitMask(const Framebuffer* framebuffer) {
    const int32_t bits = framebuffer->format.stencilBits;
    if (bits <= 0) return 0;
    if (bits >= 32) return 0xFFFFFFFFu;
    return (1u << bits) - 1;
}

uint32_t DrawBufferAttachmentMask(const GLContext* context, int drawBufferIndex) {
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    if (framebuffer == nullptr || drawBufferIndex < 0) return 0;
    if (drawBufferIndex == 8 || (drawBufferIndex == 0 && !framebuffer->drawBuffersFromList)) {
        uint32_t mask = 0;
        for (int i = 0; i < kMaxDrawBuffers; ++i) {
            const int slot = SlotForBuffer(framebuffer->drawBuffers[i]);
            if (slot >= 0) mask |= 1u << slot;
        }
        return mask;
    }
    if (drawBufferIndex >= kMaxDrawBuffers) return 0;
    const int slot = SlotForBuffer(framebuffer->drawBuffers[drawBufferIndex]);
    return slot >= 0 ? 1u << slot : 0;
}

bool ContextHasFloatColorBuffer(const GLContext* context) {
    return context->extensionEnables[kExtColorBufferFloat] != 0;
}
bool ContextHasHalfFloatColorBuffer(const GLContext* context) {
    return context->extensionEnables[kExtColorBufferHalfFloat] != 0;
}
bool ContextHasNoAttachments(const GLContext* context) {
    return context->extensionEnables[kExtFramebufferNoAttachments] != 0;
}
bool ContextHasExternalImage(const GLContext* context) {
    return context->extensionEnables[kExtEglImageExternal] != 0;
}
