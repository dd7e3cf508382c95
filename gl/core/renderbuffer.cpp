#include "gl/core/renderbuffer.h"

#include <GL/glext.h>

#include <cstring>

#include "dri/drawable.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/core/render_surface.h"
#include "gl/state/internalformat_queries.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/storage/texture_surface.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"
#include "os/allocation.h"
#include "os/hardware_info.h"
#include "os/os_buffer.h"
#include "os/os_device.h"

namespace {
void ReleaseRenderbufferObject(GLContext* context, void* object) {
    Renderbuffer::Release(static_cast<Renderbuffer*>(object), context);
}

char** RenderbufferLabelSlot(void* object) {
    return &static_cast<Renderbuffer*>(object)->label;
}

constexpr ObjectNamespaceKind kRenderbufferNamespaceKind = {ReleaseRenderbufferObject,
                                                            RenderbufferLabelSlot};

uint32_t WindowSystemSurfaceKind(int slot) {
    switch (slot) {
        case kDepthSlot:
            return kSurfaceDepthRenderbuffer;
        case kStencilSlot:
            return kSurfaceStencilRenderbuffer;
        case kAccumulationSlot:
            return kSurfaceAccumulation;
        case kMultisampleSlot:
            return kSurfaceMultisample;
        default:
            return kSurfaceColor;
    }
}

bool IsPackedFormat(uint32_t format) {
    return format == GL_DEPTH_STENCIL || format == GL_DEPTH24_STENCIL8 ||
           format == GL_DEPTH32F_STENCIL8;
}

// Formats that OpenGL ES renderbuffer storage accepts.
bool EsFormatAllowed(const GLContext* context, uint32_t format) {
    switch (format) {
        case GL_RGBA4:
        case GL_RGB5_A1:
        case GL_RGBA8:
        case GL_RGB10_A2:
        case GL_RGB8:
        case GL_RGB565:
        case GL_R8:
        case GL_RG8:
        case GL_R8I:
        case GL_R8UI:
        case GL_R16I:
        case GL_R16UI:
        case GL_R32I:
        case GL_R32UI:
        case GL_RG8I:
        case GL_RG8UI:
        case GL_RG16I:
        case GL_RG16UI:
        case GL_RG32I:
        case GL_RG32UI:
        case GL_RGBA8I:
        case GL_RGBA8UI:
        case GL_RGBA16I:
        case GL_RGBA16UI:
        case GL_RGBA32I:
        case GL_RGBA32UI:
        case GL_RGB10_A2UI:
        case GL_SRGB8_ALPHA8:
        case GL_DEPTH_COMPONENT16:
        case GL_DEPTH_COMPONENT24:
        case GL_DEPTH_COMPONENT32:
        case GL_DEPTH_COMPONENT32F:
        case GL_DEPTH24_STENCIL8:
        case GL_DEPTH32F_STENCIL8:
        case GL_STENCIL_INDEX8:
            return true;
        case GL_R32F:
        case GL_RG32F:
        case GL_RGBA32F:
        case GL_R11F_G11F_B10F:
            return ContextHasFloatColorBuffer(context);
        case GL_R16F:
        case GL_RG16F:
        case GL_RGBA16F:
            return ContextHasFloatColorBuffer(context) || ContextHasHalfFloatColorBuffer(context);
        case GL_RGB16F:
            return ContextHasHalfFloatColorBuffer(context);
        default:
            return false;
    }
}

// The drawable whose window-system framebuffer is the draw framebuffer.
WinsysFramebuffer* DrawDrawableIfBound(const GLContext* context) {
    if (context == nullptr || context->drawHolder == nullptr) return nullptr;
    Framebuffer* draw = ContextDrawFramebuffer(context);
    return draw != nullptr && draw == context->drawHolder->framebuffer ? context->drawHolder
                                                                       : nullptr;
}

void FreeAttachment(GLContext* context, Renderbuffer* renderbuffer, WinsysFramebuffer* drawable) {
    FramebufferAttachment* attachment = renderbuffer->attachment;
    if (attachment == nullptr) return;
    if (attachment->surface != nullptr) {
        Framebuffer* draw = context != nullptr ? ContextDrawFramebuffer(context) : nullptr;
        attachment->surface->ReleaseStorage(context, drawable, draw);
        FramebufferAttachment::DestroySurface(attachment);
    }
    FreeMemory(attachment);
    renderbuffer->attachment = nullptr;
}

void FreeRenderbuffer(GLContext* context, Renderbuffer* renderbuffer, WinsysFramebuffer* drawable) {
    FreeAttachment(context, renderbuffer, drawable);
    FreeMemory(renderbuffer->label);
    FreeMemory(renderbuffer);
}

// New storage replaces a packed surface's depth and stencil views: a depth
// or stencil slot of the context's framebuffers that held the
// renderbuffer's attachment or one of the old views takes what stands for
// the renderbuffer now (the new view of a packed format, else the
// attachment itself), so that no slot keeps a freed view. The slot's
// reference on the renderbuffer stays as it was.
void RepointViewSlots(GLContext* context, FramebufferAttachment* attachment,
                      const FramebufferAttachment* oldDepth,
                      const FramebufferAttachment* oldStencil) {
    ObjectNamespace* ns = context->framebuffers;
    if (ns == nullptr) return;
    RecursiveLockGuard guard(ns->lock);
    RenderSurface* surface = attachment->surface;
    const bool packed = surface != nullptr && IsPackedFormat(surface->internalFormat);
    auto replace = [&](void* object) {
        auto* framebuffer = static_cast<Framebuffer*>(object);
        if (framebuffer == nullptr) return;
        for (const int slot : {kDepthSlot, kStencilSlot}) {
            FramebufferAttachment*& held = framebuffer->attachments[slot];
            if (held == nullptr || (held != attachment && held != oldDepth && held != oldStencil)) {
                continue;
            }
            FramebufferAttachment* view = nullptr;
            if (packed)
                view = slot == kDepthSlot ? surface->GetDepthView() : surface->GetStencilView();
            held = view != nullptr ? view : attachment;
            held->slotBit = slot == kDepthSlot ? kDepthSlotBit : kStencilSlotBit;
        }
    };
    for (uint32_t i = 0; i < ns->directSize; ++i) replace(ns->direct[i]);
    for (auto& entry : ns->objects) replace(entry.second);
}

// A surface for renderbuffer storage, complete except for GPU storage.
// The generic compressed formats, which no renderbuffer takes.
bool IsGenericCompressedFormat(uint32_t f) {
    switch (f) {
        case GL_COMPRESSED_ALPHA:
        case GL_COMPRESSED_LUMINANCE:
        case GL_COMPRESSED_LUMINANCE_ALPHA:
        case GL_COMPRESSED_INTENSITY:
        case GL_COMPRESSED_RED:
        case GL_COMPRESSED_RG:
        case GL_COMPRESSED_RGB:
        case GL_COMPRESSED_RGBA:
        case GL_COMPRESSED_SRGB:
        case GL_COMPRESSED_SRGB_ALPHA:
        case GL_COMPRESSED_SLUMINANCE:
        case GL_COMPRESSED_SLUMINANCE_ALPHA:
            return true;
        default:
            return false;
    }
}

// In compatibility contexts a renderbuffer takes every uncompressed colour
// format (the alpha, luminance and intensity formats, the shared-exponent
// one), also those the hardware cannot render: such storage makes the
// framebuffers holding it unsupported. Core and OpenGL ES contexts refuse
// formats that are not renderable.
bool StorableWithoutRendering(const GLContext* context, uint32_t internalFormat) {
    if (context->request.es != 0 || context->request.deprecatedRemoved != 0) return false;
    if (IsGenericCompressedFormat(internalFormat)) return false;
    const SurfaceFormatDescriptor* texture = SelectTextureFormat(
        context, internalFormat, kClientFormatNone, kClientTypeNone, false, nullptr);
    return texture != nullptr && texture != NoFormatDescriptor() && texture->compressedFormat == 0 &&
           texture->depthBits == 0 && texture->stencilBits == 0;
}

RenderSurface* BuildStorageSurface(FramebufferAttachment* attachment, GLContext* context,
                                   uint32_t internalFormat, const SurfaceFormatDescriptor* format,
                                   int32_t samples) {
    if (!CreateRenderSurface(attachment, RenderbufferSurfaceKind(internalFormat))) return nullptr;
    RenderSurface* surface = attachment->surface;
    surface->internalFormat = internalFormat;
    surface->SetFormat(format);
    surface->sampleCount = samples;
    RenderSurface::NoteSrgbFormat(surface, internalFormat);
    bool ok;
    if (surface->baseFormat == GL_DEPTH_STENCIL) {
        ok = RenderSurface::MakeRenderbufferDepthView(surface, context) &&
             RenderSurface::MakeRenderbufferStencilView(surface, context);
    } else {
        ok = RenderSurface::EnsureImageRecord(surface, false) != 0;
    }
    if (!ok) {
        FramebufferAttachment::ResetSurface(attachment);
        return nullptr;
    }
    return surface;
}
}  // namespace

const ObjectNamespaceKind& RenderbufferNamespaceKind() {
    return kRenderbufferNamespaceKind;
}

uint32_t RenderbufferSurfaceKind(uint32_t format) {
    switch (format) {
        case GL_DEPTH_STENCIL:
        case GL_DEPTH24_STENCIL8:
        case GL_DEPTH32F_STENCIL8:
            return kSurfacePackedRenderbuffer;
        case GL_DEPTH_COMPONENT:
        case GL_DEPTH_COMPONENT16:
        case GL_DEPTH_COMPONENT24:
        case GL_DEPTH_COMPONENT32:
        case GL_DEPTH_COMPONENT32F:
            return kSurfaceDepthRenderbuffer;
        case GL_STENCIL_INDEX:
        case GL_STENCIL_INDEX1:
        case GL_STENCIL_INDEX4:
        case GL_STENCIL_INDEX8:
        case GL_STENCIL_INDEX16:
            return kSurfaceStencilRenderbuffer;
        default:
            return kSurfaceColor;
    }
}

// A request rounds up to the next count the formats list: 2 (stored as
// four), 4 or 8.
int32_t RoundRenderbufferSamples(int32_t samples) {
    if (samples <= 0) return 1;
    if (samples <= 2) return 2;
    if (samples <= 4) return 4;
    if (samples <= 8) return 8;
    return samples;
}

Renderbuffer* CreateRenderbuffer(uint32_t name, ObjectKindDescriptor* descriptor,
                                 int32_t sampleCount) {
    auto* renderbuffer =
        static_cast<Renderbuffer*>(AllocateMemoryNoThrow(sizeof(Renderbuffer), kNoThrow));
    if (renderbuffer == nullptr) return nullptr;
    std::memset(static_cast<void*>(renderbuffer), 0, sizeof(Renderbuffer));
    renderbuffer->name = name;
    renderbuffer->descriptor = descriptor;
    renderbuffer->references = 1;
    if ((name & kWindowSystemBufferNameBit) == 0) return renderbuffer;

    const int slot = static_cast<int>(name & ~kWindowSystemBufferNameBit);
    FramebufferAttachment* attachment = AllocateAttachment();
    if (attachment == nullptr) {
        FreeMemory(renderbuffer);
        return nullptr;
    }
    if (!CreateRenderSurface(attachment, WindowSystemSurfaceKind(slot))) {
        FreeMemory(attachment);
        FreeMemory(renderbuffer);
        return nullptr;
    }
    if (slot == kDepthSlot || slot == kStencilSlot || slot == kMultisampleSlot) {
        attachment->surface->sampleCount = sampleCount;
    }
    attachment->slotBit = 0;
    attachment->renderbuffer = renderbuffer;
    attachment->renderbufferName = name;
    renderbuffer->attachment = attachment;
    return renderbuffer;
}

void Renderbuffer::Release(Renderbuffer* renderbuffer, GLContext* context) {
    if (renderbuffer == nullptr) return;
    if (--renderbuffer->references > 0 || renderbuffer->descriptor == nullptr) return;
    FreeRenderbuffer(context, renderbuffer, DrawDrawableIfBound(context));
}

void DestroyRenderbuffer(GLContext* context, Renderbuffer* renderbuffer) {
    if (renderbuffer == nullptr) return;
    FreeRenderbuffer(context, renderbuffer, DrawDrawableIfBound(context));
}

void DestroyRenderbufferWithDrawable(GLContext* context, Renderbuffer* renderbuffer,
                                     WinsysFramebuffer* drawable) {
    if (renderbuffer == nullptr) return;
    FreeRenderbuffer(context, renderbuffer, drawable);
}

FramebufferAttachment* AttachRenderbufferToSlot(Framebuffer* framebuffer, GLContext* context,
                                                uint32_t name, int slot, bool coreFlag) {
    ObjectNamespace* ns = coreFlag ? context->renderbuffers : context->renderbuffersOwned;
    auto* renderbuffer =
        static_cast<Renderbuffer*>(ns != nullptr ? ObjectNamespace::Lookup(ns, name) : nullptr);
    if (renderbuffer != nullptr && renderbuffer->attachment == nullptr) {
        FramebufferAttachment* made = AllocateAttachment();
        if (made != nullptr && CreateRenderSurface(made, kSurfaceColor)) {
            made->renderbuffer = renderbuffer;
            made->renderbufferName = renderbuffer->name;
            renderbuffer->attachment = made;
        } else {
            FreeMemory(made);
        }
    }
    Framebuffer::DetachSlot(framebuffer, context, slot);
    FramebufferAttachment* attachment =
        renderbuffer != nullptr ? renderbuffer->attachment : nullptr;
    if (attachment == nullptr) {
        RecordGLErrorWithMessage(context, GL_OUT_OF_MEMORY, "Failed to create renderbuffer");
        return nullptr;
    }
    RenderSurface* surface = attachment->surface;
    if (surface == nullptr) {
        RecordGLErrorWithMessage(context, GL_OUT_OF_MEMORY, "Failed to create surface");
        return nullptr;
    }
    FramebufferAttachment* placed = attachment;
    uint32_t bit = 1u << slot;
    if (slot == kDepthSlot || slot == kStencilSlot) {
        bit = slot == kDepthSlot ? kDepthSlotBit : kStencilSlotBit;
        if (IsPackedFormat(surface->internalFormat)) {
            placed = slot == kDepthSlot ? surface->GetDepthView() : surface->GetStencilView();
            if (placed == nullptr) return nullptr;
        }
    }
    placed->slotBit = bit;
    framebuffer->attachments[slot] = placed;
    framebuffer->attachedSlotMask |= bit;
    if (placed->imageRef != nullptr && placed->imageRef->texture != nullptr) {
        ++placed->imageRef->texture->references;
        placed->imageRef->texture->attached = 1;
    } else {
        ++renderbuffer->references;
    }
    return placed;
}

void RenderbufferStorageImpl(GLContext* context, GLenum, GLsizei samples, GLenum internalFormat,
                             GLsizei width, GLsizei height, bool coreFlag, uint32_t sourceFlag,
                             uint32_t dataOffset, uint32_t sharedName) {
    FramebufferContextState& state = context->framebufferState;
    if (state.boundRenderbufferName == 0 || context->boundRenderbuffer == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const int32_t maxSize = context->limits.maxRenderbufferSize;
    if (width < 0 || height < 0 || width > maxSize || height > maxSize || samples < 0 ||
        samples > context->glState.limits.maxSamples) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    ObjectNamespace* ns = coreFlag ? context->renderbuffers : context->renderbuffersOwned;
    auto* renderbuffer = static_cast<Renderbuffer*>(
        ns != nullptr ? ObjectNamespace::Lookup(ns, state.boundRenderbufferName) : nullptr);
    if (renderbuffer == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (context->request.es && sourceFlag == 0 && !EsFormatAllowed(context, internalFormat)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const SurfaceFormatDescriptor* format = SelectTextureFormat(
        context, internalFormat, kClientFormatNone, kClientTypeNone, true, nullptr);
    if (format == nullptr ||
        (format == NoFormatDescriptor() && !StorableWithoutRendering(context, internalFormat))) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (LargestSampleCount(context, GL_RENDERBUFFER, format) < samples) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const int32_t sampleCount = RoundRenderbufferSamples(samples);

    // Everything is checked: build the new surface beside the old one.
    FramebufferAttachment* attachment = renderbuffer->attachment;
    bool madeAttachment = false;
    if (attachment == nullptr) {
        attachment = AllocateAttachment();
        if (attachment == nullptr) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            return;
        }
        attachment->renderbuffer = renderbuffer;
        madeAttachment = true;
    }
    // A scratch attachment holds the new surface until it replaces the old.
    FramebufferAttachment scratch;
    FramebufferAttachment::Init(&scratch);
    scratch.renderbuffer = renderbuffer;
    scratch.renderbufferName = renderbuffer->name;
    scratch.width = width;
    scratch.height = height;
    scratch.formatId = format->formatToken;
    RenderSurface* surface =
        BuildStorageSurface(&scratch, context, internalFormat, format, sampleCount);
    if (surface == nullptr) {
        if (madeAttachment) FreeMemory(attachment);
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    const FramebufferAttachment* oldDepth = nullptr;
    const FramebufferAttachment* oldStencil = nullptr;
    if (!madeAttachment && attachment->surface != nullptr) {
        oldDepth = attachment->surface->GetDepthView();
        oldStencil = attachment->surface->GetStencilView();
        Framebuffer* draw = ContextDrawFramebuffer(context);
        attachment->surface->ReleaseStorage(context, context->drawHolder, draw);
        if (attachment->surface->GetImage() != nullptr) {
            FramebufferAttachment::ReleaseResources(context, attachment);
        }
        FramebufferAttachment::ResetSurface(attachment);
    }
    const uint32_t placedBit = attachment->slotBit;
    attachment->surface = surface;
    surface->owner = attachment;
    attachment->allocateStorage = scratch.allocateStorage;
    attachment->map = scratch.map;
    attachment->releaseStorage = scratch.releaseStorage;
    attachment->renderbuffer = renderbuffer;
    attachment->renderbufferName = renderbuffer->name;
    attachment->width = width;
    attachment->height = height;
    attachment->formatId = format->formatToken;
    attachment->dataOffset = dataOffset;
    attachment->sourceFlag = sourceFlag;
    attachment->sharedName = sharedName;
    attachment->slotBit = placedBit;
    renderbuffer->attachment = attachment;

    // A format stored without rendering has no image: the framebuffers that
    // hold it are unsupported.
    if (width > 0 && height > 0 && format != NoFormatDescriptor()) {
        Framebuffer* draw = ContextDrawFramebuffer(context);
        // Packed surfaces: the views allocated their storage when made.
        if (surface->baseFormat != GL_DEPTH_STENCIL) {
            surface->AllocateStorage(context->drawHolder, draw);
            FramebufferAttachment::BuildSurfaceState(attachment, dataOffset);
        }
    }
    if (!madeAttachment) RepointViewSlots(context, attachment, oldDepth, oldStencil);
    // Framebuffers that hold the attachment (or its views) validate again.
    Framebuffer* draw = ContextDrawFramebuffer(context);
    Framebuffer* read = ContextReadFramebuffer(context);
    auto holds = [&](Framebuffer* framebuffer) {
        if (framebuffer == nullptr) return false;
        return Framebuffer::IsAttachment(framebuffer, attachment) ||
               Framebuffer::IsAttachment(framebuffer, surface->GetDepthView()) ||
               Framebuffer::IsAttachment(framebuffer, surface->GetStencilView());
    };
    if (holds(draw)) MarkFramebufferTargetDirty(context, GL_DRAW_FRAMEBUFFER);
    if (holds(read)) MarkFramebufferTargetDirty(context, GL_READ_FRAMEBUFFER);
}

void RenderbufferStorageFromImage(GLContext* context, GLenum target, GLsizei samples, GLenum format,
                                  GLsizei width, GLsizei height, bool coreFlag, uint32_t sourceFlag,
                                  uint32_t dataOffset, uint32_t globalName) {
    if ((context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (target != GL_RENDERBUFFER) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (context->framebufferState.boundRenderbufferName == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const GLenum earlier = context->pendingError;
    context->pendingError = GL_NO_ERROR;
    RenderbufferStorageImpl(context, target, samples, format, width, height, coreFlag, sourceFlag,
                            dataOffset, globalName);
    const GLenum error = context->pendingError;
    context->pendingError = earlier != GL_NO_ERROR ? earlier : error;
    if (error != GL_NO_ERROR || globalName == 0) return;
    // The storage is the image's buffer, opened by its global name when the
    // surface allocated it; a name that cannot be opened leaves none.
    auto* renderbuffer = static_cast<Renderbuffer*>(context->boundRenderbuffer);
    FramebufferAttachment* attachment =
        renderbuffer != nullptr ? renderbuffer->attachment : nullptr;
    if (attachment == nullptr || attachment->surface == nullptr ||
        attachment->surface->GetOsBuffer() == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
    }
}

int MakeWindowSystemBuffer(Framebuffer* framebuffer, int slot, int32_t bits,
                           const SurfaceFormatDescriptor* formatSource) {
    if (slot < 0 || slot >= kFramebufferSlotCount) return 0;
    Renderbuffer* renderbuffer =
        CreateRenderbuffer(static_cast<uint32_t>(slot) | kWindowSystemBufferNameBit, nullptr,
                           framebuffer->format.samples);
    if (renderbuffer == nullptr) return 0;
    FramebufferAttachment* attachment = renderbuffer->attachment;
    FramebufferAttachment::UseDrawableRelease(attachment);
    attachment->isWindowSystem = 1;
    attachment->slotBit = 1u << slot;
    if (!RenderSurface::EnsureImageRecord(attachment->surface, slot == kAccumulationSlot)) {
        DestroyRenderbuffer(nullptr, renderbuffer);
        return 0;
    }
    if (formatSource != nullptr) {
        attachment->formatId = formatSource->formatToken;
        attachment->surface->SetFormat(formatSource);
    } else {
        attachment->formatId = -1;
        attachment->surface->SetFormat(WindowBufferDescriptorForBits(bits));
    }
    framebuffer->attachments[slot] = attachment;
    return 1;
}

int ExportRenderbufferForSharing(FramebufferAttachment* attachment, GLContext* context,
                                 RenderbufferSharingRecord* record) {
    RenderSurface* surface = attachment != nullptr ? attachment->surface : nullptr;
    OsBuffer* buffer = surface != nullptr ? surface->GetOsBuffer() : nullptr;
    if (buffer == nullptr) return 0;
    uint32_t name = 0;
    if (!OsDevice::GetBufferGlobalName(buffer->device, buffer, &name)) return 0;
    record->globalName = name;
    record->layout = buffer->layout;
    // Storage bound through a storage record (texture storage) is what the
    // surface uses now; a surface with storage of its own keeps it.
    const RenderImageRecord* image = surface->GetImage();
    if (image != nullptr && image->storageRecord != nullptr) {
        // The texture's current storage: it may have been replaced since
        // the binding.
        buffer = TextureStorageRecordBuffer(surface);
        if (buffer == nullptr) return 0;
        surface->SetOsBuffer(buffer);
    }
    const uint64_t limit = context != nullptr ? context->limits.sharingSizeLimit : 0;
    const uint64_t layoutSize = buffer->layout != nullptr ? buffer->layout->memorySize : 0;
    record->tooLarge = limit != 0 && (OsBuffer::GetSize(buffer) > limit || layoutSize > limit);
    record->format = surface->internalFormat;
    record->formatCopy = surface->internalFormat;
    return 1;
}
