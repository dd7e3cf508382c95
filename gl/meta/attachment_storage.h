// GPU storage of render surfaces: allocation, mapping and release of the
// buffers behind attachments, their auxiliary and shared records, and the
// in-place auxiliary resolves.
#pragma once

#include <cstdint>

struct HardwareFeatureRecord;
struct Framebuffer;
struct FramebufferAttachment;
struct GLContext;
struct OsDevice;
struct RenderImageRecord;
struct TextureObject;
struct WinsysFramebuffer;
class RenderSurface;

// Allocation flags.
inline constexpr uint32_t kAllocateColor = 2;
inline constexpr uint32_t kAllocateDepth = 4;
inline constexpr uint32_t kAllocateStencil = 16;
inline constexpr uint32_t kAllocateHierarchicalDepth = 32;
// The colour control surface of a Y-tiled and of an X-tiled storage.
inline constexpr uint32_t kAllocateColorAuxY = 0x40;
inline constexpr uint32_t kAllocateColorAuxX = 0x80;
inline constexpr uint32_t kResolveBufferFlag = 0x100;
inline constexpr uint32_t kAllocateFrontLeft = 0x10000;
inline constexpr uint32_t kAllocateBackLeft = 0x20000;
inline constexpr uint32_t kAllocateSlot2 = 0x40000;

// The samples the storage of a window-system surface is made with: at least
// one, and two are kept as four.
inline uint32_t WindowSurfaceSampleCount(int32_t requested) {
    return requested == 2 ? 4u : static_cast<uint32_t>(requested > 1 ? requested : 1);
}

// Allocates the surface's GPU storage through the drawable's device; true
// on success.
bool AllocateWindowSurface(WinsysFramebuffer* drawable, Framebuffer* framebuffer, uint32_t flags,
                           int32_t width, int32_t height, int32_t samples,
                           FramebufferAttachment* attachment);
// Maps the surface for the CPU: its single-sample resolve buffer when it has
// one, else its own storage. The device's map status: 0 mapped, 10 out of
// memory, 7 any other failure (the address then 0).
int MapWindowSurface(WinsysFramebuffer* drawable, Framebuffer* framebuffer,
                     FramebufferAttachment* attachment, uint64_t* address, int32_t* pitch);
// Error bits; 0 on success.
int UnmapWindowSurface(GLContext* context, WinsysFramebuffer* drawable, Framebuffer* framebuffer,
                       FramebufferAttachment* attachment, int flag);

// The depth auxiliary surfaces of a depth or stencil attachment that just
// got its storage: the hierarchical-depth record with its buffer (unless
// "ZIV_disableHiZ" is set, "ZIV_disableHiZforTextures" is set for a texture,
// or the surface holds stencil only), the separate stencil buffer of a
// 32-bit float depth with stencil (and of a packed 24-bit one in a
// texture) and its separate depth buffer. A texture's attachments share the
// texture's record of them, made at the first attachment at the texture's
// base size, each image holding a reference; a record of storage the
// texture has replaced since is let go of and one for the current storage
// made. False, with nothing made kept, when a buffer cannot be made.
bool CreateDepthAuxSurfaces(OsDevice* device, FramebufferAttachment* attachment, uint32_t level);
// Whether the image of the attached level of a surface with this format token
// holds the hierarchical-depth record: not on levels above 0 of a depth format
// on a device that limits hierarchical depth to level 0 (the texture's record
// is still made and kept for its other images).
bool HierDepthOnAttachedLevel(const HardwareFeatureRecord& features, int32_t formatToken,
                              uint32_t level);
// A texture attachment whose image holds the depth auxiliary surfaces of
// storage the texture has replaced since lets go of them and takes those of
// the current storage (made when the texture has none for it), which take
// the texture's contents before they are rendered to. 0 when they cannot be
// made, else 1.
int FollowTextureDepthAuxStorage(FramebufferAttachment* attachment);
// The attachment's image lets go of its depth auxiliary surfaces: a
// renderbuffer's or window-system buffer's are freed, a texture's record
// loses the image's reference (the last holder frees it). 1.
int ReleaseDepthAuxSurfaces(GLContext* context, FramebufferAttachment* attachment);
// Lets go of every auxiliary surface an image holds: its colour record
// reference, and the depth auxiliary surfaces (its own freed, a texture's
// record's reference dropped).
void ReleaseImageAuxSurfaces(RenderImageRecord* image);
// Frees the image's single-sample resolve copy, if it has one.
void ReleaseResolveBuffer(RenderImageRecord* image);
// Marks the image as needing a single-sample resolve copy: multisampled
// surfaces other than the window-system multisample buffer, and stencil-only
// storage.
void NoteResolveBufferNeed(GLContext* context, FramebufferAttachment* attachment, int32_t samples);
// Makes the single-sample resolve copy of the attachment's storage (its
// image's attachmentCopy), replacing any earlier one; false without memory.
bool CreateResolveBuffer(OsDevice* device, FramebufferAttachment* attachment);
// A texture attachment whose resolve copy was made for storage the texture
// has replaced since lets go of it: the next resolve makes one of the
// current size and format.
void FollowTextureResolveStorage(FramebufferAttachment* attachment);
// The copy the CPU and the pixel kernels read and write in place of the
// attachment's own storage: the resolve copy of a multisampled surface, or
// of a single-sampled one in a layout they cannot address (a stencil
// buffer's); null when the storage itself is used.
OsBuffer* CpuCopyOf(const FramebufferAttachment* attachment);
// The whole surface copied into its single-sample resolve buffer (direction
// 0) or back (1); 0 done, or skipped when "ZIV_disableResolveMask" holds 4
// (colour) or 2 (depth); 12 when the copy failed.
int ResolveColorSurface(GLContext* context, FramebufferAttachment* attachment, int direction);
int ResolveDepthSurface(GLContext* context, FramebufferAttachment* attachment, int direction);

// Storage of a render surface of one level, one layer and one sample: a 2D
// colour surface of width x height pixels of `bitsPerPixel` bits on the
// context's device. False (the surface unchanged) when it cannot be had.
bool AllocateSurfaceResource(GLContext* context, RenderSurface* surface, int32_t width,
                             int32_t height, int32_t bitsPerPixel);
// Releases what AllocateSurfaceResource gave the surface.
void ReleaseSurfaceResource(RenderSurface* surface);
