// Reads of the read framebuffer on the CPU through its mapped surfaces, and
// copies through client memory drawn back with the software DrawPixels.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "gl/pixel/pixel_image_descriptor.h"

struct FramebufferAttachment;
struct GLContext;

// The client token that reads a surface token unchanged (depthStencil: the
// GL_DEPTH_STENCIL reading); kNoToken when there is none.
uint32_t ReadLayoutToken(uint32_t surfaceToken, bool depthStencil);

// Clips the request at (x, y) to the read framebuffer (moving its address
// past the clipped pixels and rows) and describes the matching region of the
// mapped attachment; 0 unchanged, 1 clipped, 2 nothing to read.
int DescribeMappedReadRegion(GLContext* context, const FramebufferAttachment* attachment,
                             PixelImageDescriptor* source, PixelImageDescriptor* request, int32_t x,
                             int32_t y);

// Converts the rectangle at (x, y) of the read framebuffer into the client
// request, one row at a time through an aligned bounce buffer.
void ReadPixelsFromMappedSurface(GLContext* context, PixelImageDescriptor* request, int32_t x,
                                 int32_t y);

// Copies the rectangle at (x, y) of a mapped attachment into client memory
// of the identical layout `clientToken`, under the pack store; false when
// the attachment cannot be mapped (nothing read).
bool ReadPixelsByMemcpy(GLContext* context, const FramebufferAttachment* attachment, int32_t x,
                        int32_t y, int32_t width, int32_t height, uint32_t clientToken,
                        void* client);

// Copies the rectangle of the read buffer of `type` into a heap image in its
// own layout and draws that at the raster position (rasterX, rasterY).
int CopyPixelsThroughClientMemory(GLContext* context, int32_t x, int32_t y, int32_t width,
                                  int32_t height, GLenum type, int32_t fragmentPath, float rasterX,
                                  float rasterY);

// The read buffer's colour attachment of the read framebuffer, or null.
FramebufferAttachment* ReadBufferAttachment(const GLContext* context);
