// Framebuffer attachments: one record per attached image (a renderbuffer's
// storage, a texture level or layer, a window-system buffer, or a depth or
// stencil view of a packed image), with its CPU mapping state, its storage
// operations and its links into the texture's coherence lists.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "gl/core/framebuffer.h"

struct Framebuffer;
struct FramebufferAttachment;
struct GLContext;
struct Renderbuffer;
struct TextureObject;
struct WinsysFramebuffer;
class RenderSurface;

// What a texture attachment refers to; shared by the depth and stencil
// views of a packed depth-stencil image.
struct AttachmentImageRef {
    uint32_t level;
    uint32_t face;  // 0 to 5 for cube maps
    int32_t layer;
    int32_t layerCount;  // of the texture when attached
    TextureObject* texture;
    uint32_t textureName;
    uint32_t textureStamp;  // of the texture when attached
    GLenum target;          // GL_TEXTURE_2D, a cube face, GL_TEXTURE_3D ...
    uint8_t layered;
    uint32_t firstLayer;
    int32_t layerBound;
};

// Storage operations of an attachment. The drawable is the window-system
// record of the context's draw drawable (may be null).
using AttachmentAllocateFn = int (*)(FramebufferAttachment* attachment, WinsysFramebuffer* drawable,
                                     Framebuffer* framebuffer);
// 0 mapped, 2 no storage or mapping failed, 4 storage lost (retry later).
using AttachmentMapFn = int (*)(FramebufferAttachment* attachment, WinsysFramebuffer* drawable,
                                Framebuffer* framebuffer);
using AttachmentReleaseFn = void (*)(GLContext* context, FramebufferAttachment* attachment,
                                     WinsysFramebuffer* drawable, Framebuffer* framebuffer);

struct FramebufferAttachment {
    AttachmentImageRef* imageRef;  // texture attachments only
    uint8_t isTexture;
    uint8_t isWindowSystem;
    Renderbuffer* renderbuffer;  // the owning renderbuffer; null for textures
    int32_t width;
    int32_t height;
    uint32_t renderbufferName;
    uint32_t slotBit;  // 1 << slot while placed; 0 while unattached
    uint32_t reserved;
    uint64_t mappedLayerAddress;  // CPU address of the attached layer while mapped
    uint8_t storageFlag;          // inverse of the bound storage record's first flag
    uint64_t mappedBase;
    uint32_t mappedOffset;
    uint32_t dataOffset;  // added to the base address when mapping
    uint32_t mappedSize;
    int32_t pitch;
    int32_t formatId;     // -1 for a window-system buffer made without a format
    uint32_t sourceFlag;  // non-zero: storage call skipped the OpenGL ES format check
    // The global name of the buffer the storage is shared under (an EGL
    // image's), opened in place of storage of its own; 0 for none.
    uint32_t sharedName;
    uint8_t isLinear;  // the storage is not tiled
    AttachmentAllocateFn allocateStorage;
    AttachmentMapFn map;
    AttachmentReleaseFn releaseStorage;
    RenderSurface* surface;
    uint8_t linkedForRendering;
    uint8_t linkedToTexture;

    // All members zero.
    static void Init(FramebufferAttachment* attachment);
    // Deletes the surface (the pointer is left as is).
    static void DestroySurface(FramebufferAttachment* attachment);
    // Deletes the surface and clears the pointer.
    static void ResetSurface(FramebufferAttachment* attachment);

    // Coherence lists of the attached texture.
    static AttachmentImageRef* LinkForRendering(FramebufferAttachment* attachment);
    static void LinkToTexture(FramebufferAttachment* attachment);
    static void UnlinkForRendering(FramebufferAttachment* attachment);
    static void UnlinkFromTexture(FramebufferAttachment* attachment);

    // Points the surface at the texture's storage at `offset`; 1 or 0.
    static int BindTextureStorage(FramebufferAttachment* attachment, GLContext* context,
                                  TextureObject* texture, uint32_t offset, uint32_t level);
    static void UnbindTextureStorage(FramebufferAttachment* attachment, GLContext* context);

    // Default release: frees the surface's GPU resources and forgets the buffer.
    static void ReleaseStorageDefault(GLContext* context, FramebufferAttachment* attachment,
                                      WinsysFramebuffer* drawable, Framebuffer* framebuffer);

    // Operation sets of window-system buffers.
    static void UseWindowFrontOperations(FramebufferAttachment* attachment);
    static void UseCpuMemoryOperations(FramebufferAttachment* attachment);
    static void UseDrawableOperations(FramebufferAttachment* attachment);
    static void UseDrawableRelease(FramebufferAttachment* attachment);

    // Device-side services of attachments (internal operations).
    // Fills and publishes the render-target surface state; 0 without storage.
    static int BuildSurfaceState(FramebufferAttachment* attachment, uint32_t dataOffset);
    // Releases the surface's GPU resources and its storage record.
    static void ReleaseResources(GLContext* context, FramebufferAttachment* attachment);
};

// Installs the default allocate, map and release operations.
void InstallDefaultAttachmentOperations(FramebufferAttachment* attachment);

// A new zeroed attachment, or null without memory.
FramebufferAttachment* AllocateAttachment();
// Destroys an attachment made for a texture image: unbinds the texture
// storage, deletes the surface (with the views it owns), frees the image
// reference and the record. The texture reference is not touched.
void DestroyTextureAttachment(GLContext* context, FramebufferAttachment* attachment);
