// Colour glCopyPixels through the 3D pipeline: the read colour buffer,
// sampled as a texture, drawn as a screen-aligned rectangle at the raster
// position, through a temporary surface when the read buffer is also drawn
// to.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;

// 1 when the copy of `type` can take this path: colour, no clamped float
// draw buffer 0, single-sampled GPU-buffer storage for the read buffer and
// every active draw buffer, and no colour map or colour scale and bias.
int CanCopyPixelsThroughRaster(GLContext* context, GLenum type);
// The copy, once the caller has validated the framebuffers and drawn what
// immediate mode had pending; what the rectangle drawing returns.
int CopyPixelsThroughRaster(GLContext* context, int32_t x, int32_t y, int32_t width,
                            int32_t height);
// The self-copy: the rectangle goes through a temporary surface of its own.
// GL_OUT_OF_MEMORY (and nothing drawn) when that surface cannot be had.
int CopyPixelsViaTemporarySurface(GLContext* context, int32_t x, int32_t y, int32_t width,
                                  int32_t height);
