// The framebuffer blit: argument and framebuffer checks, then the copy from
// the read framebuffer to the draw framebuffer.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct FramebufferAttachment;
struct GLContext;

// Sides of a blit: the attachment's render surface, or the single-sample
// resolve buffer of its image.
inline constexpr int kBlitSideSurface = 1;
inline constexpr int kBlitSideResolveBuffer = 2;
// Blit operations.
inline constexpr int kBlitColor = 1;
inline constexpr int kBlitDepth = 4;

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
// surfaces, the resolve kernels by sample count and internal format, else
// the sampling kernel of the source's dimension class.
int32_t ColorBlitKernel(uint32_t sourceSamples, uint32_t destinationSamples, GLenum internalFormat,
                        bool multisampleControl, int32_t dimensionClass);

// Records the error of a refused blit and returns; mask 0 and empty
// rectangles do nothing.
void ExecuteBlitFramebuffer(GLContext* context, GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1,
                            GLint dstX0, GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask,
                            GLenum filter, int flag);
