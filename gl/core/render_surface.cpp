#include "gl/core/render_surface.h"

#include <GL/glext.h>

#include <cstring>
#include <new>

#include "dri/settings.h"
#include "gl/core/current_context.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/renderbuffer.h"
#include "gl/meta/attachment_storage.h"
#include "gl/meta/aux_surface_record.h"
#include "gl/meta/hiz_record.h"
#include "gl/texture/storage/texture_surface.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_storage.h"
#include "hw/aux_surface_sync.h"
#include "hw/clear_fast_color.h"
#include "hw/render_surface_copies.h"
#include "os/allocation.h"
#include "os/gpu_resource.h"

namespace {
bool ForceResolve() {
    return GetIntSetting(Setting::ZIV_forceResolve) != 0;
}

bool IsSrgbInternalFormat(uint32_t format) {
    return format == GL_SRGB || format == GL_SRGB8 || format == GL_SRGB_ALPHA ||
           format == GL_SRGB8_ALPHA8;
}

bool HasAuxiliaryBuffer(const RenderSurface* surface) {
    const RenderImageRecord* image = surface->GetImage();
    return image != nullptr && image->attachmentCopy != nullptr;
}

// Deletes a view attachment that a packed surface owns.
void DeleteView(FramebufferAttachment*& view, uint8_t owns) {
    if (view == nullptr || owns == 0) return;
    FramebufferAttachment::DestroySurface(view);
    FreeMemory(view);
    view = nullptr;
}

// A texture surface's buffer: its own, or the texture storage its storage
// record points at.
bool HasTextureBuffer(const RenderSurface* surface) {
    return surface->GetOsBuffer() != nullptr || TextureStorageRecordBuffer(surface) != nullptr;
}

// The image behind a texture attachment.
TextureImage* AttachedImage(const FramebufferAttachment* attachment) {
    const AttachmentImageRef* ref = attachment->imageRef;
    if (ref == nullptr || ref->texture == nullptr) return nullptr;
    return GetTextureImage(ref->texture, static_cast<int>(ref->face), static_cast<int>(ref->level));
}

void ClearMapping(FramebufferAttachment* attachment) {
    attachment->mappedLayerAddress = 0;
    attachment->mappedOffset = 0;
    attachment->mappedBase = 0;
}

// Unmaps the texture image behind a texture attachment (counted). The last
// unmap gives the image its offset into the storage back, the first image
// (face 0, level 0) included, and unmaps the storage.
void UnmapTextureImage(FramebufferAttachment* attachment) {
    TextureImage* image = AttachedImage(attachment);
    if (image != nullptr && image->mapCount > 0) {
        TextureObject* texture = attachment->imageRef->texture;
        TextureImage* first = GetTextureImage(texture, 0, 0);
        if (image->mapCount == 1 && texture->storage != nullptr && first != nullptr) {
            // The first image lies at offset 0: its address is the base.
            image->address -= first->address;
            first->address = 0;
            UnmapTextureStorage(texture);
        }
        --image->mapCount;
    }
    ClearMapping(attachment);
}

// A copy helper's 0 (done) as a surface result.
int CopyResult(int error) {
    return error == 0 ? 1 : kSurfaceCopyFailed;
}

// Direction 0 resolves rendering into the image, 1 syncs back from it.
void UnlinkForDirection(FramebufferAttachment* owner, int direction) {
    if (direction == 0) {
        FramebufferAttachment::UnlinkForRendering(owner);
    } else {
        FramebufferAttachment::UnlinkFromTexture(owner);
    }
}

uint32_t SrgbStateBits(const RenderSurface* surface) {
    uint32_t bits = surface->srgbSwitchable ? 1u : 0u;
    if (IsSrgbInternalFormat(surface->internalFormat)) bits |= 2;
    if (surface->descriptor != nullptr && surface->descriptor->alphaBits > 0) bits |= 4;
    return bits;
}

// Ends a rendering period: a pending fast clear reaches the pixels first.
int ResolveColorToImage(RenderSurface* surface, GLContext* context) {
    if (surface->owner->linkedForRendering != 0) ResolveFastClearedColor(context, surface->owner);
    FramebufferAttachment::UnlinkForRendering(surface->owner);
    if (surface->GetImage() != nullptr && surface->GetImage()->sharedRecord != nullptr) {
        ResolveRenderImage(context, surface->owner, 0);
    }
    return 1;
}

int ColorAuxiliaryCopy(RenderSurface* surface, GLContext* context, int direction) {
    // A pending fast clear reaches the pixels before they are used.
    if (direction == 0) ResolveFastClearedColor(context, surface->owner);
    if (!HasAuxiliaryBuffer(surface)) return 1;
    return CopyResult(ResolveColorSurface(context, surface->owner, direction));
}

int DepthCopy(RenderSurface* surface, GLContext* context, int direction) {
    UnlinkForDirection(surface->owner, direction);
    SyncSeparateDepthResource(context, surface->owner, direction);
    return 1;
}

// Packed depth-stencil surfaces own their depth and stencil views.
void DeleteOwnedViews(RenderSurface* packed) {
    DeleteView(packed->depthView, packed->ownsDepthView);
    DeleteView(packed->stencilView, packed->ownsStencilView);
}

void ReleaseOwnedViewStorage(RenderSurface* packed, GLContext* context, WinsysFramebuffer* drawable,
                             Framebuffer* framebuffer) {
    auto release = [&](FramebufferAttachment* view, uint8_t owns) {
        if (view != nullptr && owns && view->surface != nullptr) {
            view->surface->ReleaseStorage(context, drawable, framebuffer);
        }
    };
    release(packed->depthView, packed->ownsDepthView);
    release(packed->stencilView, packed->ownsStencilView);
}

int ResolveViewsToImage(RenderSurface* packed, GLContext* context) {
    FramebufferAttachment::UnlinkForRendering(packed->owner);
    int result = 1;
    if (packed->depthView != nullptr) result &= packed->depthView->surface->ResolveToImage(context);
    if (packed->stencilView != nullptr) {
        result &= packed->stencilView->surface->ResolveToImage(context);
    }
    return result;
}

// Colour surfaces (renderbuffers and window-system colour buffers).
class ColorSurface : public RenderSurface {
  public:
    uint32_t QuerySrgbState() const override { return SrgbStateBits(this); }
    int ResolveToImage(GLContext* context) override { return ResolveColorToImage(this, context); }
    int SyncFromImage(GLContext*) override {
        FramebufferAttachment::UnlinkFromTexture(owner);
        return 1;
    }
    int ResolveAuxiliary(GLContext* context) override {
        return ColorAuxiliaryCopy(this, context, 0);
    }
    int SyncAuxiliary(GLContext* context) override { return ColorAuxiliaryCopy(this, context, 1); }
};

class DepthRenderbufferSurface : public RenderSurface {
  public:
    int ResolveToImage(GLContext* context) override { return DepthCopy(this, context, 0); }
    int SyncFromImage(GLContext* context) override { return DepthCopy(this, context, 1); }
    int ResolveAuxiliary(GLContext* context) override { return AuxiliaryCopy(context, 0); }
    int SyncAuxiliary(GLContext* context) override { return AuxiliaryCopy(context, 1); }

  private:
    int AuxiliaryCopy(GLContext* context, int direction) {
        if (!HasAuxiliaryBuffer(this)) return 1;
        return CopyResult(ResolveDepthSurface(context, owner, direction));
    }
};

class StencilRenderbufferSurface : public RenderSurface {
  public:
    int ResolveToImage(GLContext* context) override { return Copy(context, 0); }
    int SyncFromImage(GLContext* context) override { return Copy(context, 1); }
    int ResolveAuxiliary(GLContext* context) override { return ResolveToImage(context); }
    int SyncAuxiliary(GLContext* context) override { return SyncFromImage(context); }

  private:
    int Copy(GLContext* context, int direction) {
        UnlinkForDirection(owner, direction);
        if (sampleCount < 2) return CopyResult(SyncAttachmentCopy(context, owner, direction));
        return CopyResult(direction == 0 ? SyncAttachmentCopyMultisample(context, owner)
                                         : SyncAttachmentCopyMultisampleBack(context, owner));
    }
};

// Packed depth-stencil renderbuffers render through their two views.
class PackedRenderbufferSurface : public StencilRenderbufferSurface {
  public:
    ~PackedRenderbufferSurface() override { DeleteOwnedViews(this); }
    int AllocateStorage(WinsysFramebuffer*, Framebuffer*) override { return 1; }
    void ReleaseStorage(GLContext* context, WinsysFramebuffer* drawable,
                        Framebuffer* framebuffer) override {
        ReleaseOwnedViewStorage(this, context, drawable, framebuffer);
    }
    FramebufferAttachment* GetDepthView() const override { return depthView; }
    FramebufferAttachment* GetStencilView() const override { return stencilView; }
    int ResolveToImage(GLContext* context) override { return ResolveViewsToImage(this, context); }
};

// Texture surfaces share the attach, detach and unmap rules.
class TextureSurfaceBase : public RenderSurface {
  public:
    void ResetForAttach() override {
        ownedByHolder = 0;
        owner->map = TextureAttachmentMap;
    }
    void Unmap(GLContext*, WinsysFramebuffer*, Framebuffer*, int) override {
        if (HasTextureBuffer(this) && owner->imageRef != nullptr) {
            UnmapTextureImage(owner);
        } else {
            ClearMapping(owner);
        }
    }
    int Detach(GLContext* context) override {
        AttachmentImageRef* ref = owner->imageRef;
        TextureObject* texture = ref != nullptr ? ref->texture : nullptr;
        if (ownedByHolder) {
            // No image caches this attachment any more: it goes now.
            DestroyTextureAttachment(context, owner);
        }
        ReleaseTextureReference(context, texture);
        return 1;
    }
    void MarkOwnedByHolder() override { ownedByHolder = 1; }
    uint32_t QuerySrgbState() const override { return SrgbStateBits(this); }
    int ResolveAuxiliary(GLContext* context) override {
        return ColorAuxiliaryCopy(this, context, 0);
    }
    int SyncAuxiliary(GLContext* context) override { return ColorAuxiliaryCopy(this, context, 1); }
};

class ColorTextureSurface : public TextureSurfaceBase {
  public:
    int ResolveToImage(GLContext* context) override { return ResolveColorToImage(this, context); }
    int SyncFromImage(GLContext*) override {
        FramebufferAttachment::UnlinkFromTexture(owner);
        return 1;
    }
};

class DepthTextureSurface : public ColorTextureSurface {
  public:
    void SetStencilView(FramebufferAttachment* view) override { stencilView = view; }
    FramebufferAttachment* GetStencilView() const override { return stencilView; }
    int ResolveToImage(GLContext* context) override { return DepthCopy(this, context, 0); }
    int SyncFromImage(GLContext* context) override { return DepthCopy(this, context, 1); }
};

// Maps a stencil view through its depth view: the stencil byte lies inside
// each packed texel. A texture's view whose depth view is not the
// framebuffer's depth attachment (the texture is attached for its stencil
// alone, beside another depth buffer) maps its own image.
int MapStencilThroughDepth(RenderSurface* surface, WinsysFramebuffer* drawable,
                           Framebuffer* framebuffer) {
    FramebufferAttachment* owner = surface->owner;
    if (owner->mappedLayerAddress != 0) return 2;
    FramebufferAttachment* depth = surface->depthView;
    const bool viewInDepthSlot =
        framebuffer != nullptr && framebuffer->attachments[kDepthSlot] == depth;
    if (depth == nullptr || depth->surface == nullptr || (depth->isTexture && !viewInDepthSlot)) {
        if (owner->imageRef == nullptr) return 2;
        const int error = TextureAttachmentMap(owner, drawable, framebuffer);
        if (error != 0) return error;
        owner->mappedLayerAddress += owner->formatId == kFormatIdDepth32FStencil8 ? 4 : 3;
        return 0;
    }
    if (framebuffer == nullptr || (framebuffer->mappedSlotMask & kDepthSlotBit) == 0) {
        const int error = depth->isTexture ? TextureAttachmentMap(depth, drawable, framebuffer)
                                           : depth->surface->Map(drawable, framebuffer);
        if (error != 0) return error;
    }
    owner->pitch = depth->pitch;
    if (framebuffer != nullptr) framebuffer->mappedSlotMask |= kDepthSlotBit;
    const SurfaceFormatDescriptor* format = depth->surface->GetFormat();
    const uint64_t offset = format != nullptr && format->depthBits == 32 ? 4 : 3;
    owner->mappedLayerAddress = depth->mappedLayerAddress + offset;
    return 0;
}

class StencilTextureViewSurface : public TextureSurfaceBase {
  public:
    int Map(WinsysFramebuffer* drawable, Framebuffer* framebuffer) override {
        return MapStencilThroughDepth(this, drawable, framebuffer);
    }
    void Unmap(GLContext* context, WinsysFramebuffer* drawable, Framebuffer* framebuffer,
               int flag) override {
        if (depthView != nullptr && !depthView->isTexture) {
            ClearMapping(owner);
        } else {
            TextureSurfaceBase::Unmap(context, drawable, framebuffer, flag);
        }
        if (flag == 0 && depthView != nullptr && depthView->surface != nullptr &&
            HasAuxiliaryBuffer(depthView->surface) && (ForceResolve() || owner->linkedToTexture)) {
            SyncAuxiliary(context);
        }
    }
    void SetDepthView(FramebufferAttachment* view) override { depthView = view; }
    FramebufferAttachment* GetDepthView() const override { return depthView; }
    int ResolveToImage(GLContext* context) override { return Copy(context, 0); }
    int SyncFromImage(GLContext* context) override { return Copy(context, 1); }

  private:
    int Copy(GLContext* context, int direction) {
        UnlinkForDirection(owner, direction);
        return CopyResult(SyncSeparateStencilResource(context, owner, direction));
    }
};

class PackedTextureSurface : public StencilTextureViewSurface {
  public:
    ~PackedTextureSurface() override { DeleteOwnedViews(this); }
    int AllocateStorage(WinsysFramebuffer*, Framebuffer*) override { return 1; }
    void Unmap(GLContext* context, WinsysFramebuffer* drawable, Framebuffer* framebuffer,
               int flag) override {
        TextureSurfaceBase::Unmap(context, drawable, framebuffer, flag);
    }
    void ReleaseStorage(GLContext* context, WinsysFramebuffer* drawable,
                        Framebuffer* framebuffer) override {
        ReleaseOwnedViewStorage(this, context, drawable, framebuffer);
    }
    FramebufferAttachment* GetStencilView() const override { return stencilView; }
    int ResolveToImage(GLContext* context) override { return ResolveViewsToImage(this, context); }
};

class MultisampleSurface : public ColorSurface {
  public:
    int SyncMultisample(GLContext* context, Framebuffer*, FramebufferAttachment* color) override {
        if (color == nullptr || color == owner || color->surface == nullptr) return 1;
        return CopyResult(ResolveAttachmentToAttachment(context, color, owner));
    }
    // Resolves the multisample buffer into the read buffer's attachment
    // (read-only framebuffer) or into every draw buffer's attachment.
    int ResolveMultisampleInto(GLContext* context, Framebuffer* framebuffer) override {
        if (framebuffer == nullptr) return 1;
        return CopyResult(ResolveIntoFramebufferBuffers(context, framebuffer, owner));
    }
};

class AccumulationSurface : public RenderSurface {
  public:
    void Unmap(GLContext*, WinsysFramebuffer*, Framebuffer*, int) override {
        owner->mappedLayerAddress = 0;
        owner->mappedBase = 0;
    }
};

template <class T>
RenderSurface* MakeSurface() {
    void* memory = AllocateMemoryNoThrow(sizeof(T), kNoThrow);
    return memory != nullptr ? new (memory) T() : nullptr;
}

RenderSurface* NewSurface(uint32_t kind) {
    switch (kind) {
        case 0:
        case kSurfaceColor:
            return MakeSurface<ColorSurface>();
        case kSurfaceDepthRenderbuffer:
            return MakeSurface<DepthRenderbufferSurface>();
        case kSurfaceStencilRenderbuffer:
            return MakeSurface<StencilRenderbufferSurface>();
        case kSurfacePackedRenderbuffer:
            return MakeSurface<PackedRenderbufferSurface>();
        case kSurfaceColorTexture:
            return MakeSurface<ColorTextureSurface>();
        case kSurfaceDepthTexture:
            return MakeSurface<DepthTextureSurface>();
        case kSurfaceStencilTextureView:
            return MakeSurface<StencilTextureViewSurface>();
        case kSurfacePackedTexture:
            return MakeSurface<PackedTextureSurface>();
        case kSurfaceMultisample:
            return MakeSurface<MultisampleSurface>();
        case kSurfaceAccumulation:
            return MakeSurface<AccumulationSurface>();
        default:
            return nullptr;
    }
}

// A view attachment of a packed surface: its own attachment and surface.
FramebufferAttachment* NewView(uint32_t kind) {
    FramebufferAttachment* view = AllocateAttachment();
    if (view == nullptr) return nullptr;
    if (!CreateRenderSurface(view, kind)) {
        FreeMemory(view);
        return nullptr;
    }
    return view;
}
}  // namespace

// Surfaces are freed through the allocation helpers: the deleting
// destructor is the destructor followed by FreeMemory (DestroySurface).
RenderSurface::~RenderSurface() {
    FreeImageRecord(this);
    FreeMemory(cpuMemory);
}

void RenderSurface::ResetForAttach() {}

int RenderSurface::AllocateStorage(WinsysFramebuffer* drawable, Framebuffer* framebuffer) {
    return owner->allocateStorage != nullptr ? owner->allocateStorage(owner, drawable, framebuffer)
                                             : 0;
}

int RenderSurface::Map(WinsysFramebuffer* drawable, Framebuffer* framebuffer) {
    return owner->map != nullptr ? owner->map(owner, drawable, framebuffer) : 2;
}

void RenderSurface::Unmap(GLContext* context, WinsysFramebuffer* drawable, Framebuffer* framebuffer,
                          int flag) {
    if (owner->mappedBase == 0 && owner->mappedLayerAddress == 0) return;
    if (cpuMemory == nullptr) UnmapWindowSurface(context, drawable, framebuffer, owner, flag);
    ClearMapping(owner);
    owner->pitch = 0;
}

void RenderSurface::ReleaseStorage(GLContext* context, WinsysFramebuffer* drawable,
                                   Framebuffer* framebuffer) {
    if (owner->releaseStorage != nullptr) {
        owner->releaseStorage(context, owner, drawable, framebuffer);
    }
}

int RenderSurface::Detach(GLContext* context) {
    Renderbuffer::Release(owner->renderbuffer, context);
    return 1;
}

int RenderSurface::DetachWithDrawable(GLContext* context, WinsysFramebuffer* drawable,
                                      Framebuffer*) {
    Renderbuffer* renderbuffer = owner->renderbuffer;
    if (renderbuffer == nullptr) return 1;
    if (--renderbuffer->references <= 0) {
        DestroyRenderbufferWithDrawable(context, renderbuffer, drawable);
    }
    return 1;
}

void RenderSurface::SetFormat(const SurfaceFormatDescriptor* format) {
    descriptor = format != nullptr ? format : NoFormatDescriptor();
    // Depth and stencil rows are sampled as luminance but rendered as the
    // depth or stencil format; the undefined format has no base format.
    const bool depthStencil = descriptor->depthBits > 0 || descriptor->stencilBits > 0;
    baseFormat = descriptor == NoFormatDescriptor() ? 0
                 : depthStencil                     ? descriptor->renderableFormat
                                                    : descriptor->baseFormat;
}

const SurfaceFormatDescriptor* RenderSurface::GetFormat() const {
    return descriptor;
}

void RenderSurface::SetDepthView(FramebufferAttachment*) {}
void RenderSurface::SetStencilView(FramebufferAttachment*) {}
FramebufferAttachment* RenderSurface::GetDepthView() const {
    return nullptr;
}
FramebufferAttachment* RenderSurface::GetStencilView() const {
    return nullptr;
}
uint32_t RenderSurface::QuerySrgbState() const {
    return 0;
}
void RenderSurface::MarkOwnedByHolder() {}
int RenderSurface::ResolveToImage(GLContext*) {
    return 1;
}
int RenderSurface::SyncFromImage(GLContext*) {
    return 1;
}
int RenderSurface::ReservedHook() {
    return 1;
}
int RenderSurface::SyncMultisample(GLContext*, Framebuffer*, FramebufferAttachment*) {
    return 1;
}
int RenderSurface::ResolveAuxiliary(GLContext*) {
    return 1;
}
int RenderSurface::SyncAuxiliary(GLContext*) {
    return 1;
}
int RenderSurface::ResolveMultisampleInto(GLContext*, Framebuffer*) {
    return 1;
}

int RenderSurface::EnsureImageRecord(RenderSurface* surface, bool none) {
    if (none) {
        surface->image = nullptr;
        return 1;
    }
    if (surface->image != nullptr) return 1;
    return AllocateImageRecord(surface);
}

int RenderSurface::AllocateImageRecord(RenderSurface* surface) {
    // The allocation's start is kept in the word before the aligned record.
    const size_t size = sizeof(RenderImageRecord) + alignof(RenderImageRecord) + sizeof(void*);
    void* block = AllocateMemoryNoThrow(size, kNoThrow);
    if (block == nullptr) return 0;
    uintptr_t start = reinterpret_cast<uintptr_t>(block) + sizeof(void*);
    start = (start + alignof(RenderImageRecord) - 1) & ~(uintptr_t{alignof(RenderImageRecord)} - 1);
    auto* record = reinterpret_cast<RenderImageRecord*>(start);
    reinterpret_cast<void**>(record)[-1] = block;
    std::memset(static_cast<void*>(record), 0, sizeof(RenderImageRecord));
    record->word512 = 512;
    record->firstState = record->surfaceState;
    record->clearParameters[0] = kDefaultClearParametersHeader;
    FreeImageRecord(surface);
    surface->image = record;
    return 1;
}

void RenderSurface::FreeImageRecord(RenderSurface* surface) {
    RenderImageRecord* record = surface->image;
    if (record == nullptr) return;
    ReleaseImageAuxSurfaces(record);
    // A texture image's resolve copy goes with it (a renderbuffer's storage
    // release has freed its own already).
    ReleaseResolveBuffer(record);
    FreeMemory(record->storageRecord);
    if (record->resource != nullptr) {
        // The surface keeps the buffer, and with it the duty to free it.
        record->resource->buffer = nullptr;
        delete record->resource;
    }
    FreeMemory(reinterpret_cast<void**>(record)[-1]);
    surface->image = nullptr;
}

void RenderSurface::SwapImages(RenderSurface* a, RenderSurface* b) {
    RenderImageRecord* t = a->image;
    a->image = b->image;
    b->image = t;
}

void RenderSurface::SwapImages(RenderSurface* a, RenderSurface* b, RenderSurface* c) {
    RenderImageRecord* t = a->image;
    a->image = b->image;
    b->image = c->image;
    c->image = t;
}

void RenderSurface::SwapOsBuffers(RenderSurface* a, RenderSurface* b) {
    OsBuffer* t = a->osBuffer;
    a->osBuffer = b->osBuffer;
    b->osBuffer = t;
}

void RenderSurface::SwapOsBuffers(RenderSurface* a, RenderSurface* b, RenderSurface* c) {
    OsBuffer* t = a->osBuffer;
    a->osBuffer = b->osBuffer;
    b->osBuffer = c->osBuffer;
    c->osBuffer = t;
}

void RenderSurface::NoteSrgbFormat(RenderSurface* surface, uint32_t format) {
    if (IsSrgbInternalFormat(format)) surface->srgbSwitchable = 1;
}

GLenum RenderSurface::GetParameter(const RenderSurface* surface, GLenum pname, GLint* out) {
    const SurfaceFormatDescriptor* d = surface->descriptor;
    switch (pname) {
        case GL_RENDERBUFFER_SAMPLES:
            // A single-sampled surface (count 1) answers 0, as GL defines
            // it for storage made without samples.
            *out = surface->sampleCount > 1 ? surface->sampleCount : 0;
            return 0;
        case GL_RENDERBUFFER_WIDTH:
            *out = surface->owner->width;
            return 0;
        case GL_RENDERBUFFER_HEIGHT:
            *out = surface->owner->height;
            return 0;
        case GL_RENDERBUFFER_INTERNAL_FORMAT:
            *out = static_cast<GLint>(surface->internalFormat);
            return 0;
        case GL_RENDERBUFFER_RED_SIZE:
            *out = d->redBits;
            return 0;
        case GL_RENDERBUFFER_GREEN_SIZE:
            *out = d->greenBits;
            return 0;
        case GL_RENDERBUFFER_BLUE_SIZE:
            *out = d->blueBits;
            return 0;
        case GL_RENDERBUFFER_ALPHA_SIZE:
            *out = d->alphaBits;
            return 0;
        case GL_RENDERBUFFER_DEPTH_SIZE:
            *out = d->depthBits;
            return 0;
        case GL_RENDERBUFFER_STENCIL_SIZE:
            *out = d->stencilBits;
            return 0;
        default:
            return GL_INVALID_ENUM;
    }
}

namespace {
// Shared by the renderbuffer depth and stencil views.
int MakeRenderbufferView(RenderSurface* packed, GLContext* context, bool depth) {
    FramebufferAttachment* owner = packed->owner;
    FramebufferAttachment*& slot = depth ? packed->depthView : packed->stencilView;
    uint8_t& owns = depth ? packed->ownsDepthView : packed->ownsStencilView;
    const SurfaceFormatDescriptor* format = depth ? PackedDepthOnlyDescriptor(owner->formatId)
                                                  : PackedStencilOnlyDescriptor(owner->formatId);
    DeleteView(slot, owns);
    if (format == nullptr) return 1;  // not a packed row: no view
    FramebufferAttachment* view =
        NewView(depth ? kSurfaceDepthRenderbuffer : kSurfaceStencilRenderbuffer);
    if (view == nullptr) return 0;
    RenderSurface* surface = view->surface;
    if (!RenderSurface::EnsureImageRecord(surface, false)) {
        FramebufferAttachment::DestroySurface(view);
        FreeMemory(view);
        return 0;
    }
    view->renderbuffer = owner->renderbuffer;
    view->renderbufferName = owner->renderbufferName;
    view->width = owner->width;
    view->height = owner->height;
    view->slotBit = depth ? kDepthSlotBit : kStencilSlotBit;
    view->formatId = format->formatToken;
    surface->SetFormat(format);
    surface->internalFormat = packed->internalFormat;
    surface->sampleCount = packed->sampleCount;
    slot = view;
    owns = 1;
    if (owner->width > 0 && owner->height > 0 && context != nullptr) {
        surface->AllocateStorage(context->drawHolder, ContextDrawFramebuffer(context));
        FramebufferAttachment::BuildSurfaceState(view, 0);
    }
    return 1;
}

int MakeTextureView(RenderSurface* packed, GLContext*, bool depth) {
    FramebufferAttachment* owner = packed->owner;
    FramebufferAttachment*& slot = depth ? packed->depthView : packed->stencilView;
    uint8_t& owns = depth ? packed->ownsDepthView : packed->ownsStencilView;
    if (slot != nullptr) {
        RenderSurface* existing = slot->surface;
        if (slot->width == owner->width && slot->height == owner->height &&
            existing->internalFormat == packed->internalFormat) {
            return 1;
        }
        FramebufferAttachment::ReleaseResources(nullptr, slot);
    } else {
        slot = NewView(depth ? kSurfaceDepthTexture : kSurfaceStencilTextureView);
        if (slot == nullptr) return 0;
        slot->isTexture = 1;
        // A view maps the texture image as its packed attachment does.
        slot->surface->ResetForAttach();
        owns = 1;
    }
    FramebufferAttachment* view = slot;
    RenderSurface* surface = view->surface;
    if (!RenderSurface::EnsureImageRecord(surface, false)) {
        DeleteView(slot, owns);
        return 0;
    }
    view->renderbuffer = owner->renderbuffer;
    view->slotBit = depth ? kDepthSlotBit : kStencilSlotBit;
    view->width = owner->width;
    view->height = owner->height;
    surface->internalFormat = packed->internalFormat;
    surface->descriptor = packed->descriptor;
    surface->baseFormat = depth ? GL_DEPTH_COMPONENT : GL_STENCIL_INDEX;
    surface->sampleCount = packed->sampleCount;
    if (owner->formatId != kFormatIdDepth24Stencil8 &&
        owner->formatId != kFormatIdDepth32FStencil8) {
        DeleteView(slot, owns);
        return 1;
    }
    view->formatId = owner->formatId;
    view->imageRef = owner->imageRef;
    return 1;
}
}  // namespace

int RenderSurface::MakeRenderbufferDepthView(RenderSurface* packed, GLContext* context) {
    return MakeRenderbufferView(packed, context, true);
}

int RenderSurface::MakeRenderbufferStencilView(RenderSurface* packed, GLContext* context) {
    return MakeRenderbufferView(packed, context, false);
}

int RenderSurface::MakeTextureDepthView(RenderSurface* packed, GLContext* context) {
    return MakeTextureView(packed, context, true);
}

int RenderSurface::MakeTextureStencilView(RenderSurface* packed, GLContext* context) {
    if (!MakeTextureView(packed, context, false)) return 0;
    FramebufferAttachment* depth = packed->depthView;
    FramebufferAttachment* stencil = packed->stencilView;
    if (depth != nullptr && stencil != nullptr) {
        stencil->surface->SetDepthView(depth);
        depth->surface->SetStencilView(stencil);
    }
    return 1;
}

int CreateRenderSurface(FramebufferAttachment* attachment, uint32_t kind) {
    RenderSurface* surface = NewSurface(kind);
    if (surface == nullptr) return 0;
    surface->isDepth = (kind == kSurfaceDepthRenderbuffer || kind == kSurfaceDepthTexture) ? 1 : 0;
    surface->isStencil =
        (kind == kSurfaceStencilRenderbuffer || kind == kSurfaceStencilTextureView) ? 1 : 0;
    surface->descriptor = NoFormatDescriptor();
    surface->owner = attachment;
    surface->kind = kind;
    attachment->surface = surface;
    InstallDefaultAttachmentOperations(attachment);
    return 1;
}

OsBuffer* TextureStorageRecordBuffer(const RenderSurface* surface) {
    RenderImageRecord* image = surface->GetImage();
    auto* record =
        image != nullptr ? static_cast<TextureStorageRecord*>(image->storageRecord) : nullptr;
    if (record == nullptr) return nullptr;
    const TextureSurface* storage =
        record->texture != nullptr ? GetTextureStorage(record->texture) : nullptr;
    record->buffer = storage != nullptr ? storage->buffer : nullptr;
    return record->buffer;
}

bool SurfaceOnGpu(const RenderSurface* surface) {
    return surface != nullptr && surface->cpuMemory == nullptr &&
           (surface->GetOsBuffer() != nullptr || TextureStorageRecordBuffer(surface) != nullptr);
}

int TextureAttachmentMap(FramebufferAttachment* attachment, WinsysFramebuffer*, Framebuffer*) {
    RenderSurface* surface = attachment->surface;
    AttachmentImageRef* ref = attachment->imageRef;
    if (surface == nullptr || ref == nullptr || ref->texture == nullptr) return 2;
    if (!HasTextureBuffer(surface)) return 2;
    TextureImage* image = AttachedImage(attachment);
    if (image == nullptr || !MapTextureImage(GetCurrentContext(), ref->texture, image, 0)) return 2;
    attachment->mappedBase = image->address;
    attachment->mappedOffset = 0;
    // The attached layer's offset, from the image's own table or else from
    // its place in the storage.
    uint64_t layerOffset = 0;
    const ImageStorageDescriptor& placed = image->gpuImage;
    if (ref->layer > 0 && ref->layer < image->layerCount) {
        if (image->layerOffsets != nullptr) {
            layerOffset = image->layerOffsets[ref->layer];
        } else if (placed.slices != nullptr &&
                   static_cast<uint32_t>(ref->layer) < placed.sliceCount) {
            layerOffset = placed.slices[ref->layer].offset;
        }
    }
    attachment->mappedLayerAddress = image->address + layerOffset;
    attachment->pitch = static_cast<int32_t>(placed.rowPitch);
    return 0;
}

int MapTextureImage(GLContext* context, TextureObject* texture, TextureImage* image, int flag) {
    if (image->mapCount > 0) {
        ++image->mapCount;
        return 1;
    }
    if (texture->storage == nullptr) {
        image->mapCount = 1;
        return 1;
    }
    if (!texture->storagePrepared && !EnsureTextureStorageForImage(context, texture, image)) {
        return 0;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        void* base = MapTextureStorage(context, texture, static_cast<uint32_t>(flag));
        TextureImage* first = GetTextureImage(texture, 0, 0);
        if (base == nullptr || first == nullptr) continue;
        // Image addresses hold offsets into the storage until it is mapped.
        const uint64_t address = reinterpret_cast<uintptr_t>(base);
        image->address += address;
        if (first != image) first->address = address;
        image->mapCount = 1;
        return 1;
    }
    return 0;
}

bool SurfaceFormatIsFloat(const RenderSurface* s) {
    return s->descriptor != nullptr && s->descriptor->componentType == GL_FLOAT;
}
bool SurfaceFormatIsSignedInt(const RenderSurface* s) {
    return s->descriptor != nullptr && s->descriptor->componentType == GL_INT;
}
bool SurfaceFormatIsUnsignedInt(const RenderSurface* s) {
    return s->descriptor != nullptr && s->descriptor->componentType == GL_UNSIGNED_INT;
}
bool SurfaceFormatIsInteger(const RenderSurface* s) {
    return SurfaceFormatIsSignedInt(s) || SurfaceFormatIsUnsignedInt(s);
}
bool SurfaceFormatIsSignedNormalized(const RenderSurface* s) {
    return s->descriptor != nullptr && s->descriptor->componentType == GL_SIGNED_NORMALIZED;
}
GLenum SurfaceComponentType(const RenderSurface* s) {
    if (s == nullptr || s->descriptor == nullptr || s->descriptor->componentType == 0)
        return GL_UNSIGNED_NORMALIZED;
    return s->descriptor->componentType;
}
bool SurfaceFormatIsNormalized(const RenderSurface* s) {
    return s->descriptor != nullptr && (s->descriptor->componentType == GL_UNSIGNED_NORMALIZED ||
                                        s->descriptor->componentType == GL_SIGNED_NORMALIZED);
}
