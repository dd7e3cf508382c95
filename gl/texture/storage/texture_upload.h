// Moving texel data into a level's current contents: the dispatcher that
// tries the chooser's path (a plain row copy), the staged GPU upload and the
// software conversion, as the setting "ZIV_texUpdateMode" allows.
#pragma once

#include <cstdint>
#include <memory>

#include "gl/pixel/pixel_state.h"

struct GLContext;
struct PixelContext;
struct PixelImageDescriptor;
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

// Integer client formats whose one or two channels are other RGBA channels
// than the first: while a scope is alive, texture uploads and texture reads
// of the call move the channels where GL puts them, through RGBA integer
// texels of the call's type.
class ClientPlacementScope {
  public:
    ClientPlacementScope(GLContext* context, uint32_t format);
    ~ClientPlacementScope();
    ClientPlacementScope(const ClientPlacementScope&) = delete;
    ClientPlacementScope& operator=(const ClientPlacementScope&) = delete;

  private:
    PixelContext* pixel_;
};

// Whether the staged GPU upload may serve the level.
bool CanUseStagedUpload(const TextureObject* texture, int face, int level,
                        const PixelStoreState* store, bool fullCheck);
// Bytes from a compressed client image's start to its first block.
uint64_t CompressedImageSkipOffset(const PixelStoreState* store, int32_t width, int32_t height);

// The RGBA channel of each of a placed format's client channels, and
// whether the first one spreads over red, green and blue (luminance);
// `count` 0 for other formats.
struct ClientPlacement {
    int32_t count;
    int32_t rgba[2];
    bool spread;
};
ClientPlacement ClientPlacementOf(uint32_t format);
// Bytes of one element of a plain client type index (0-5), 0 for others.
int32_t PlainTypeBytes(int32_t typeIndex);
// The client image `image` of a placed format (client type index `type`)
// as tightly packed RGBA integer texels in `rgba`, which is allocated:
// GL's (0, 0, 0, 1) with the client channels in their places. Under a
// byte-swapping store the constant 1 is written swapped, as the client's
// elements are. False without memory.
bool ExpandPlacedClientImage(const PixelContext& pixel, const ClientPlacement& placement,
                             int32_t type, PixelImageDescriptor* image,
                             std::unique_ptr<uint8_t[]>* rgba);
// Copies the placed channels of tightly packed RGBA integer texels
// `rgba` (described by `from`) into the client image `to`.
void ExtractPlacedClientImage(const ClientPlacement& placement, int32_t type,
                              const PixelImageDescriptor& from, const PixelImageDescriptor& to);

// Bytes between two layers of a width x height client image of the pair
// under the store (row stride x image rows); 0 for a pair without a layout.
uint64_t ClientLayerStride(GLContext* context, const PixelStoreState* store, int32_t width,
                           int32_t height, int32_t clientFormat, int32_t clientType);
