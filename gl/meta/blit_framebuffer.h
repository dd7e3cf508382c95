// The framebuffer blit: argument and framebuffer checks, then the copy from
// the read framebuffer to the draw framebuffer.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct ColorAuxSurface;
struct FramebufferAttachment;
struct GLContext;
struct OsBuffer;
struct RenderSurface;
struct TextureObject;

// Sides of a blit: the attachment's render surface, or the single-sample
// resolve buffer of its image.
inline constexpr int kBlitSideSurface = 1;
inline constexpr int kBlitSideResolveBuffer = 2;
// Blit operations.
inline constexpr int kBlitColor = 1;
inline constexpr int kBlitDepth = 4;
inline constexpr int kBlitStencil = 5;             // between two texture attachments
inline constexpr int kBlitStencilToResolve = 8;    // texture attachment into resolve buffer
inline constexpr int kBlitStencilFromResolve = 9;  // resolve buffer into texture attachment

// What an internal draw binds for one side of a copy: the resource, its
// multisample-control record and buffer (or null), the texture whose
// storage stands for a texture attachment without a resource of its own
// (or null), and the side's 32-byte surface state.
struct AttachmentSide {
    OsBuffer* buffer;
    ColorAuxSurface* control;
    OsBuffer* aux;
    TextureObject* texture;
    uint32_t state[8];
};
// Fills the side of `attachment` of the given kind: the image's prebuilt
// state with its sample-count code and auxiliary fields, the texture's own
// state, or a plain 2D view for an image whose state is not built yet.
// False when the side has no resource or no state can be made.
// A texture read from (not `destination`) has its pending fast clear
// resolved first; either side takes the texture's fast-clear surface.
bool PrepareAttachmentSide(GLContext* context, FramebufferAttachment* attachment, int kind,
                           AttachmentSide* side, bool destination = false);

// Makes a texture's own surface state the render target of one level:
// the level to render to, and the first array element (layer or slice),
// or for a cube face a 2D-array view of the six faces at that face.
void SetTextureRenderTarget(uint32_t state[8], uint32_t level, bool cubeFace, uint32_t element);

// Draws the source rectangle (x0, y0, x1, y1; mirrored pairs mirror) of one
// attachment into the destination rectangle of another with an internal
// kernel: scaled and filtered, flipped for window-system buffers, resolved
// from multisample storage. `scissor` (x, y, width, height) or null. The
// runner's result; 0 when a side lacks its state or storage or the
// operation is not one this path draws.
int BlitAttachmentRectangle(GLContext* context, FramebufferAttachment* source, int sourceKind,
                            FramebufferAttachment* destination, int destinationKind,
                            const int32_t sourceRect[4], const int32_t destinationRect[4],
                            int operation, GLenum filter, const int32_t* scissor);
// The kernel of a colour blit: the texel-fetch copy between multisampled
// surfaces, a resolve (the float average by sample count, sample 0 for
// integer data), else the sampling kernel of the source's dimension class.
int32_t ColorBlitKernel(uint32_t sourceSamples, uint32_t destinationSamples, bool integer,
                        bool multisampleControl, int32_t dimensionClass);

// Copies the stencil of one attachment's resolve buffer into another's,
// pixel for pixel (flipped for window-system buffers); `scissor` as above.
// The runner's result; 0 when a side has no resolve buffer.
int BlitSeparateStencil(GLContext* context, FramebufferAttachment* source,
                        FramebufferAttachment* destination, const int32_t sourceRect[4],
                        const int32_t destinationRect[4], const int32_t* scissor);
// Copies a whole stencil surface into one of another sample count (its
// separate stencil buffer when it has one). 0 when refused.
int CopyStencilSamples(GLContext* context, FramebufferAttachment* source,
                       FramebufferAttachment* destination);

// OpenGL ES: 1 when a blit may copy the read surface into the draw
// surface (a single-sampled read surface, or formats equal or alike in
// channel sizes and integer-ness); else records GL_INVALID_OPERATION and
// returns 0.
int CheckBlitFormatsMatch(GLContext* context, const RenderSurface* read, const RenderSurface* draw);

// Records the error of a refused blit and returns; mask 0 and empty
// rectangles do nothing.
void CheckBlitFramebuffer(GLContext* context, GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1,
                          GLint dstX0, GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask,
                          GLenum filter, int flag);
