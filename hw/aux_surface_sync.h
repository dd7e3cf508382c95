// Keeping the second copies of an image in step with its render surface:
// the separate depth resource (with the hierarchical-depth resolves around
// its copies), blit resolves of a whole attachment into other attachments,
// and the rewrite of rectangle texture coordinates for cube-map faces.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct Framebuffer;
struct FramebufferAttachment;
struct GLContext;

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
// Direction 1 copies the depth surface into the image's separate depth
// resource and rebuilds the hierarchical depth; 0 resolves the hierarchical
// depth and copies the separate resource back.
void SyncSeparateDepthResource(GLContext* context, FramebufferAttachment* attachment,
                               int direction);
// Rewrites the (s, t, r) of the three corners (x, y, s, t, r, q) for a
// cube-map face target; other targets leave them unchanged.
void RemapCubeFaceCoordinates(float corners[3][6], GLenum faceTarget);
