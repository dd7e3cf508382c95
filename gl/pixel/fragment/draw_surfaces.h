// Drawing pixel rectangles on the CPU into the mapped draw framebuffer:
// placement, clipping and zoom of the rectangle, the span sets of the draw
// framebuffer's formats and the GL state the fragment stages read.
#pragma once

#include <cstdint>

#include "gl/pixel/convert/pixel_path_hooks.h"
#include "gl/pixel/pixel_image_descriptor.h"

struct ContextGLState;
struct Framebuffer;
struct FramebufferAttachment;
struct FramebufferFormat;
struct GLContext;

// The draw area in GL window rows (x0, y0, x1, y1): the scissor box clamped
// to the draw framebuffer, else the framebuffer.
void GetDrawAreaRows(GLContext* context, int64_t area[4]);
// Intersects rect with the draw area: 0 unchanged, 1 clipped, 2 nothing.
int ClipToDrawArea(GLContext* context, const int64_t rect[4], int64_t out[4]);

// Describes the destination of the source in the attachment's mapped
// surface and clips the source; 0 whole, 1 clipped, 2 nothing to draw.
int SetUpDestination(GLContext* context, const FramebufferAttachment* attachment,
                     PixelImageDescriptor* source, PixelImageDescriptor* destination, float zoomY);
int SetUpZoomedDestination(GLContext* context, const FramebufferAttachment* attachment,
                           PixelImageDescriptor* source, PixelImageDescriptor* destination);

// Resolves and flushes the pending rendering of the mask's buffers and maps
// them; false when the window-system buffers changed or the map failed.
bool MapDrawFramebuffer(GLContext* context, Framebuffer* framebuffer, uint32_t mask);
// Draws the source at the current raster position into the draw
// framebuffer; fragmentPath 1 runs the per-fragment operations.
void DrawPixelsToSurfaces(GLContext* context, PixelImageDescriptor* source, int32_t fragmentPath);

// Whether fragments get the secondary colour added: GL_COLOR_SUM, or
// lighting with a separate specular colour.
bool ColorSumActive(const ContextGLState& g);
// The colour layout of a surface format token, or -1 for the others.
int ColorLayoutOfToken(uint32_t token);
// Bytes per pixel of an attachment's surface ((bits + 7) / 8), 0 without one.
int32_t AttachmentPixelBytes(const FramebufferAttachment* attachment);
