// Moving texel data into a level's current contents: the dispatcher that
// tries the chooser's path (a plain row copy), the staged GPU upload and the
// software conversion, as the setting "ZIV_texUpdateMode" allows.
#pragma once

#include <cstdint>

#include "gl/pixel/pixel_state.h"

struct GLContext;
struct SurfaceFormatDescriptor;
struct TextureObject;

// Modes of "ZIV_texUpdateMode".
inline constexpr int32_t kTexUpdateAllStages = 0;
inline constexpr int32_t kTexUpdateSoftwareOnly = 1;
inline constexpr int32_t kTexUpdateNoSoftware = 2;

// The upload of an image definition: the whole level of (face, level), or
// one layer of it (layer index not -1, the cube face of a cube stored as an
// array). Width, height and depth include the border. Returns 0 after a
// failure or for an empty image, else non-zero.
int UploadTexImage(GLContext* context, TextureObject* texture, int face, int32_t layerIndex,
                   int level, int32_t width, int32_t height, int32_t depth, int32_t border,
                   int32_t clientFormat, int32_t clientType, const void* data);
// A region of a level (sizes clamped at 0 after clipping to the image).
int UploadTexSubImage(GLContext* context, TextureObject* texture, int face, int level, int32_t x,
                      int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth,
                      int32_t clientFormat, int32_t clientType, const void* data);
// The dispatcher, under `store` (made the active store for the call).
int UploadTextureImage(GLContext* context, TextureObject* texture, int face, int level,
                       int32_t layerIndex, int32_t x, int32_t y, int32_t z, int32_t width,
                       int32_t height, int32_t depth, int32_t clientFormat, int32_t clientType,
                       const PixelStoreState* store, const void* data);
// The compressed uploads: whole blocks copied into the level's storage. The
// region is in texels at block corners; the client blocks start at the
// store's compressed skip offset, rows at the store's compressed row length.
// Return 0 after a failure or for an empty region.
int UploadCompressedTexImage(GLContext* context, TextureObject* texture, int face, int level,
                             int32_t width, int32_t height, int32_t depth, const void* data);
int UploadCompressedTexSubImage(GLContext* context, TextureObject* texture, int face, int level,
                                int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
                                int32_t depth, const void* data);
// The client extent in bytes that a compressed upload of the region reads:
// the skip offset, then every block row at the client row stride.
uint64_t CompressedClientExtent(const PixelStoreState* store, const SurfaceFormatDescriptor* format,
                                int32_t width, int32_t height, int32_t depth);

// Whether the staged GPU upload may serve the level.
bool CanUseStagedUpload(const TextureObject* texture, int face, int level,
                        const PixelStoreState* store, bool fullCheck);
// Bytes from a compressed client image's start to its first block.
uint64_t CompressedImageSkipOffset(const PixelStoreState* store, int32_t width, int32_t height);

// Bytes between two layers of a width x height client image of the pair
// under the store (row stride x image rows); 0 for a pair without a layout.
uint64_t ClientLayerStride(GLContext* context, const PixelStoreState* store, int32_t width,
                           int32_t height, int32_t clientFormat, int32_t clientType);
