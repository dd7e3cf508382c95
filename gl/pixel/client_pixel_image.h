// Descriptions of client-memory images: the layout, stride and first pixel
// that a client format and type take under a pixel-store record, and the
// reader of 32-row bit patterns.
#pragma once

#include <cstdint>

#include "gl/pixel/pixel_image_descriptor.h"

struct GLContext;
struct PixelStoreState;

// Fills `image` for a width x height client image of (type index, format
// index) at `base` under `store`. Extents are counted in 64 bits.
void DescribeClientPixelImage(const GLContext* context, PixelImageDescriptor* image, int32_t width,
                              int32_t height, int32_t typeIndex, int32_t formatIndex,
                              const PixelStoreState& store, const void* base);

// Reads `rows` (at most 32) rows of a 32-pixel bit pattern at `base` under
// the context's unpack state into `pattern`, top-down for the window-system
// framebuffer; returns the row stride in bytes.
int32_t ReadStipplePattern(const GLContext* context, int32_t width, int32_t rows, const void* base,
                           uint32_t pattern[32]);
