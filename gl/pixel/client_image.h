// Client pixel images: their extents under the pixel-store state, their
// descriptors, pixel-buffer offsets and 1-bit rows.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "gl/pixel/pixel_image_descriptor.h"
#include "gl/pixel/pixel_state.h"

struct GLContext;

// Direction argument of ComputeClientImageSize: the pack store; any other
// value selects the unpack store (the pixel commands pass 3).
inline constexpr int32_t kPackDirection = 2;
inline constexpr int32_t kUnpackDirection = 3;

// The byte offset just past the last pixel of a width x height x depth client
// image of the given type and format index, under the active store when one
// is set, else the pack or unpack store by direction. 0 for an empty image;
// kUnboundedExtent when it overflows or the pair has no layout.
uint64_t ComputeClientImageSize(GLContext* context, int32_t direction, int32_t width,
                                int32_t height, int32_t depth, uint32_t typeIndex,
                                uint32_t formatIndex);

// The alignment a pixel-buffer offset of the type index must have (1 for
// the byte types and out-of-range indices).
uint32_t PixelBufferOffsetAlignment(uint32_t typeIndex);

// The pixel-buffer rule of a width x height image: with a buffer bound to the
// binding (and no display list executing), `*data` is an offset into it that
// must be aligned for the type (unless `checkAlignment` is false) and leave
// room for the image; it then becomes the CPU address. 0 or
// GL_INVALID_OPERATION.
GLenum ResolveClientImageBuffer(GLContext* context, uint32_t bindingIndex, int32_t direction,
                                int32_t width, int32_t height, uint32_t typeIndex,
                                uint32_t formatIndex, bool checkAlignment, const void** data);

// Describes a width x height client image at `base` under a store record
// (null: the active store, else the unpack store): its client token, row
// stride (negated for a store that inverts rows), bytes per pixel and the
// address of its first pixel past the skips. False, the descriptor
// untouched, when the pair has no layout or the stride or the first-pixel
// offset do not fit: the callers then record GL_INVALID_VALUE.
bool DescribeClientPixelImage(GLContext* context, PixelImageDescriptor* descriptor, int32_t width,
                              int32_t height, uint32_t typeIndex, uint32_t formatIndex,
                              const PixelStoreState* store, const void* base);

// Copies `rows` rows of a 1-bit client image, under the active store, into
// packed rows of ceil(width / 8) bytes; `source` is the first byte of the
// first row (skips already applied). The caller sets the active store.
void UnpackBitmapRows(GLContext* context, int32_t width, int32_t rows, const void* source,
                      void* destination);
// Writes packed rows into a client image of `clientSize` bytes under the
// active store; GL_INVALID_OPERATION, nothing written, when it is too small.
void PackBitmapRows(GLContext* context, int32_t width, int32_t rows, uint64_t clientSize,
                    const void* source, void* destination);
