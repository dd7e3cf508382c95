// Copying a texture level back into client memory: a plain row copy when
// the layouts are byte-identical, else a conversion on the CPU.
#pragma once

#include <cstdint>

struct GLContext;
struct PixelStoreState;
struct TextureImage;
struct TextureObject;

// Copies the level (or one layer of it, layer index not -1) into client
// memory under the pack store; records no error of its own.
int ReadTexImage(GLContext* context, TextureObject* texture, int face, int32_t layerIndex,
                 int level, int32_t clientFormat, void* pixels, int32_t clientType);

// Where the block rows of a compressed level land in client memory under the
// pack store: the skip offset, the row and image strides and the span from
// the caller's pointer to one past the last byte written.
struct CompressedPackLayout {
    uint64_t skip, rowStride, imageStride, rowBytes, span;
};
// False when the level is not compressed.
bool ComputeCompressedPackLayout(const PixelStoreState& store, const TextureImage* image,
                                 CompressedPackLayout* layout);

// Copies the compressed blocks of a level as stored into client memory,
// generating out-of-date mipmaps first; records no error of its own.
int ReadCompressedTexImage(GLContext* context, TextureObject* texture, int face, int level,
                           void* pixels);
