// The compile entries and handlers of the commands that carry a client image:
// glBitmap, glPolygonStipple, glDrawPixels, the texture image and sub-image
// commands, the colour tables and the compressed images. The image is copied
// tightly packed at record time and replayed under a store that describes
// that packing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/dlist/list_client_data.h"

struct GLContext;

const ClientDataCommand* ImageCommands(size_t* count);

// Copies a width x height (x depth) client image of the given format and
// type indices, under the context's unpack store, into the list's client
// data as rows of width x bytes per pixel rounded up to the alignment
// (GL_BITMAP rows: ceil(width / 8) bytes, most significant bit first). Null
// for an empty image, a pair without a layout or a failed reservation.
uint8_t* CopyImageToList(GLContext* context, uint32_t formatIndex, uint32_t typeIndex,
                         int32_t width, int32_t height, int32_t alignment, const void* source);
uint8_t* CopyVolumeToList(GLContext* context, uint32_t formatIndex, uint32_t typeIndex,
                          int32_t width, int32_t height, int32_t depth, int32_t alignment,
                          const void* source);
