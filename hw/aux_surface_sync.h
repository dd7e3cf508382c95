// Keeping the second copies of an image in step with its render surface:
// the attachment copy, the separate stencil and depth resources (the latter
// with the hierarchical-depth resolves around its copies), blit resolves of
// a whole attachment into other attachments, and the rewrite of rectangle
// texture coordinates for cube-map faces. Each copy runs a driver-internal
// kernel; the setting "ZIV_disableResolveMask" switches families off.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "gl/meta/internal_operations.h"

struct AttachmentImageRef;
struct Framebuffer;
struct FramebufferAttachment;
struct GLContext;
struct OsBuffer;
struct SurfaceLayout;

// Result of a failed blit resolve.
inline constexpr int kBlitResolveFailed = 12;

// Blits the source onto the read buffer of a framebuffer bound only for
// reading, else onto each of the context's draw buffers; 0, or 12 when the
// (last) blit failed.
int ResolveIntoFramebufferBuffers(GLContext* context, Framebuffer* framebuffer,
                                  FramebufferAttachment* source);
// One whole-attachment blit; 0 or 12.
int ResolveAttachmentToAttachment(GLContext* context, FramebufferAttachment* source,
                                  FramebufferAttachment* destination);
// Result of a copy whose internal kernel could not run.
inline constexpr int kSyncCopyFailed = 1;

// Single-sampled copy between the render surface and the image's attachment
// copy: direction 0 surface to copy, 1 back; 0, or 1 when the kernel fails.
int SyncAttachmentCopy(GLContext* context, FramebufferAttachment* attachment, int direction);
// The multisampled forms: the render surface into the attachment copy, and
// back from the copy into the interleaved samples.
int SyncAttachmentCopyMultisample(GLContext* context, FramebufferAttachment* attachment);
int SyncAttachmentCopyMultisampleBack(GLContext* context, FramebufferAttachment* attachment);
// Direction 1 copies the surface's stencil into the separate stencil
// resource, 0 back; 0 also when skipped (multisampled, depth-only formats,
// no resource), 1 when the kernel fails.
int SyncSeparateStencilResource(GLContext* context, FramebufferAttachment* attachment,
                                int direction);
// The two states of a single-sampled copy: A (aligned level-0 size) from the
// first template when `direction` is set, else from the second; B (layout
// size) from the other. Format 323, type 2D, the level record's layers and
// mip level.
void BuildResolveSurfaceStates(GLContext* context, const OsBuffer* resourceA,
                               const AttachmentImageRef* levelA, const SurfaceLayout* layoutA,
                               const OsBuffer* resourceB, const AttachmentImageRef* levelB,
                               const SurfaceLayout* layoutB, int direction, uint32_t stateA[8],
                               uint32_t stateB[8]);
// Direction 1 copies the depth surface into the image's separate depth
// resource and rebuilds the hierarchical depth; 0 resolves the hierarchical
// depth and copies the separate resource back.
void SyncSeparateDepthResource(GLContext* context, FramebufferAttachment* attachment,
                               int direction);
// Rewrites the (s, t, r) of the three corners (x, y, s, t, r, q) for a
// cube-map face target; other targets leave them unchanged.
void RemapCubeFaceCoordinates(InternalRectVertices corners, GLenum faceTarget);
