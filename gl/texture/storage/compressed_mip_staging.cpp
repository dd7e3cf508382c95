#include "gl/texture/storage/compressed_mip_staging.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>

#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/pixel_state.h"
#include "gl/texture/storage/level_residency.h"
#include "gl/texture/storage/texture_readback.h"
#include "gl/texture/storage/texture_upload.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_level_sizes.h"

namespace {

constexpr const char* kChainMessage =
    "GL_OUT_OF_MEMORY - Client memory allocation error when generating uncompressed texture";
// The generators of the working layouts: four sRGB-encoded bytes, and four
// floats.
constexpr int32_t kSrgbStagingToken = 330;
constexpr int32_t kFloatStagingToken = 338;

bool InRange(uint32_t value, uint32_t first, uint32_t last) {
    return value >= first && value <= last;
}

bool IsByteStaged(uint32_t f) {
    return InRange(f, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) ||
           f == GL_COMPRESSED_RGB_FXT1_3DFX || f == GL_COMPRESSED_RGBA_FXT1_3DFX ||
           f == GL_COMPRESSED_RGBA_BPTC_UNORM;
}

// sRGB-encoded bytes, filtered as linear colour.
bool IsSrgbS3tc(uint32_t f) {
    return InRange(f, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT) ||
           f == GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM;
}

// A staging pack and unpack store: tight rows of `rowLength` texels and
// slices of `rows` rows.
PixelStoreState ChainStore(int32_t rowLength, int32_t rows) {
    PixelStoreState store{};
    store.alignment = 1;
    store.rowLength = rowLength;
    store.imageHeight = rows;
    return store;
}

uint8_t* LevelAddress(const UncompressedMipChain& chain, int32_t i) {
    return chain.block + static_cast<size_t>(chain.firstRow[i]) * chain.rowPitch;
}

}  // namespace

bool CanStageCompressedFormat(uint32_t f) {
    return IsByteStaged(f) || IsSrgbS3tc(f) ||
           InRange(f, GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_SIGNED_RG_RGTC2) ||
           f == GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT || f == GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT;
}

bool BuildUncompressedMipChain(GLContext* context, UncompressedMipChain* chain,
                               const TextureImage* base, bool threeD, int32_t slices,
                               int32_t levelCount, uint32_t staleMask) {
    *chain = UncompressedMipChain{};
    const uint32_t f = base->internalFormat;
    const bool bytes = IsByteStaged(f) || IsSrgbS3tc(f);
    chain->clientFormat = kFormatRgba;
    chain->clientType = bytes ? kTypeUnsignedByte : kTypeFloat;
    chain->bytesPerTexel = bytes ? 4 : 16;
    if (IsByteStaged(f)) {
        chain->conversion = MipConversion{nullptr, nullptr, nullptr, true};
    } else {
        const MipmapGenerator* g =
            MipmapGeneratorForToken(IsSrgbS3tc(f) ? kSrgbStagingToken : kFloatStagingToken);
        if (g == nullptr) return false;
        chain->conversion = g->conversion;
    }
    chain->width = std::max(base->width, 1);
    chain->height = std::max(base->height, 1);
    chain->slices = std::max(slices, 1);
    chain->levelCount = std::clamp(levelCount, 1, kTextureMaxLevels);
    chain->staleLevels = staleMask;
    int64_t rows = 0;
    for (int32_t i = 0; i < chain->levelCount && i < kTextureMaxLevels; ++i) {
        chain->firstRow[i] = static_cast<int32_t>(rows);
        chain->levelWidth[i] = Halved(chain->width, i);
        chain->levelHeight[i] = Halved(chain->height, i);
        chain->levelSlices[i] = threeD ? Halved(chain->slices, i) : chain->slices;
        rows += chain->levelHeight[i];
    }
    chain->rows = static_cast<int32_t>(rows);
    size_t pitch = 0, slice = 0, total = 0;
    if (__builtin_mul_overflow(static_cast<size_t>(chain->width), chain->bytesPerTexel, &pitch) ||
        pitch > UINT32_MAX || __builtin_mul_overflow(pitch, static_cast<size_t>(rows), &slice) ||
        __builtin_mul_overflow(slice, static_cast<size_t>(chain->slices), &total)) {
        RecordGLErrorWithMessage(context, GL_OUT_OF_MEMORY, kChainMessage);
        return false;
    }
    chain->rowPitch = static_cast<uint32_t>(pitch);
    chain->sliceBytes = slice;
    chain->block = static_cast<uint8_t*>(std::calloc(total, 1));
    if (chain->block == nullptr) {
        RecordGLErrorWithMessage(context, GL_OUT_OF_MEMORY, kChainMessage);
        return false;
    }
    return true;
}

void FreeUncompressedMipChain(UncompressedMipChain* chain) {
    std::free(chain->block);
    chain->block = nullptr;
}

bool PrepareCompressedMipLevels(GLContext* context, TextureObject* texture, int face,
                                int32_t levelCount, int32_t baseLevel) {
    const TextureImage* base = GetTextureImage(texture, face, baseLevel);
    const SurfaceFormatDescriptor* format = base->format;
    const bool arrays =
        texture->targetIndex == 6 || texture->targetIndex == 7 || texture->targetIndex == 11;
    for (int32_t i = 1; i < levelCount && baseLevel + i < kTextureMaxLevels; ++i) {
        const int level = baseLevel + i;
        TextureImage* image = EnsureTextureImage(texture, face, level);
        if (image == nullptr) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            return false;
        }
        const int32_t w = Halved(base->width, i), h = Halved(base->height, i);
        const int32_t d = arrays ? base->layerCount : Halved(base->layerCount, i);
        const bool resized = image->width != w || image->height != h || image->layerCount != d ||
                             image->format != format;
        image->level = level;
        image->width = w;
        image->height = h;
        image->layerCount = d;
        image->blockWidth = CeilDivide(w, format->compressedBlockWidth);
        image->blockHeight = CeilDivide(h, format->compressedBlockHeight);
        image->log2Width = FloorLog2(w);
        image->log2Height = FloorLog2(h);
        image->log2Depth = FloorLog2(d);
        image->format = format;
        image->internalFormat = base->internalFormat;
        image->clientType = base->clientType;
        image->border = base->border;
        image->samples = base->samples;
        image->levelsInChain = base->levelsInChain - i;
        image->content = image;
        texture->faces[face].consistentLevels |= 1u << level;
        // A system copy laid out for an earlier record (another format of
        // the same size) counts as empty: the level gets a copy of its own.
        const bool empty =
            image->currentImage == nullptr ||
            (image->currentImage == &image->systemImage && !SystemCopyFitsRecord(image));
        if (!resized && !empty) continue;
        // Contents of another size are dropped before the level gets a copy
        // of its own size.
        if (resized) ReleaseLevelImage(context, texture, face, level);
        if (AllocateTextureLevelStorage(context, texture, face, level) != 0) continue;
        ReleaseLevelImage(context, texture, face, level);
        *image = TextureImage{};
        image->level = level;
        image->internalFormat = 1;
        image->clientType = -1;
        image->format = NoFormatDescriptor();
        texture->faces[face].gpuLevels &= ~(1u << level);
        texture->faces[face].consistentLevels &= ~(1u << level);
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return false;
    }
    return true;
}

void CompressMipLevels(GLContext* context, const UncompressedMipChain& chain,
                       TextureObject* texture, int face, int32_t baseLevel, uint32_t keptLevels) {
    const PixelStoreState store = ChainStore(chain.width, chain.rows);
    for (int32_t i = 0; i < chain.levelCount; ++i) {
        if ((keptLevels >> (baseLevel + i) & 1u) != 0) continue;
        if (UploadTextureImage(context, texture, face, baseLevel + i, -1, 0, 0, 0,
                               chain.levelWidth[i], chain.levelHeight[i], chain.levelSlices[i],
                               chain.clientFormat, chain.clientType, &store,
                               LevelAddress(chain, i)) == 0) {
            return;
        }
    }
}

uint32_t HeldCompressedMipLevels(const TextureObject* texture, int face, int base, int32_t count,
                                 uint32_t staleLevels) {
    const TextureImage* baseImage = GetTextureImage(texture, face, base);
    if (baseImage == nullptr) return 0;
    const bool arrays =
        texture->targetIndex == 6 || texture->targetIndex == 7 || texture->targetIndex == 11;
    uint32_t kept = 0;
    for (int32_t i = 1; i < count && base + i < kTextureMaxLevels; ++i) {
        const int level = base + i;
        const TextureImage* image = GetTextureImage(texture, face, level);
        const bool held =
            image != nullptr && image->currentImage != nullptr &&
            (image->currentImage == &image->gpuImage || image->currentImage->address != 0) &&
            image->format == baseImage->format && image->width == Halved(baseImage->width, i) &&
            image->height == Halved(baseImage->height, i) &&
            image->layerCount ==
                (arrays ? baseImage->layerCount : Halved(baseImage->layerCount, i));
        if (held && (staleLevels >> level & 1u) == 0) kept |= 1u << level;
    }
    return kept;
}

bool StageCompressedMipmaps(GLContext* context, TextureObject* texture, int face, int base,
                            int32_t count, int kind) {
    TextureImage* baseImage = GetTextureImage(texture, face, base);
    if (baseImage == nullptr || !CanStageCompressedFormat(baseImage->internalFormat)) return true;
    UncompressedMipChain chain;
    if (!BuildUncompressedMipChain(context, &chain, baseImage, kind == kMipKind3D,
                                   baseImage->layerCount, count,
                                   texture->faces[face].staleLevels)) {
        return false;
    }
    // The base level decoded into the chain's first rows, read as the
    // working layout under a store of the chain's own.
    PixelContext& pixel = context->pixelStore;
    const PixelStoreState saved = pixel.pack;
    pixel.pack = ChainStore(chain.width, chain.rows);
    ReadTexImage(context, texture, face, -1, base, chain.clientFormat, chain.block,
                 chain.clientType);
    pixel.pack = saved;
    uint64_t* offsets =
        static_cast<uint64_t*>(std::calloc(static_cast<size_t>(chain.slices), sizeof(uint64_t)));
    if (offsets == nullptr) {
        FreeUncompressedMipChain(&chain);
        RecordGLErrorWithMessage(context, GL_OUT_OF_MEMORY, kChainMessage);
        return false;
    }
    for (int32_t j = 0; j < chain.slices; ++j) offsets[j] = j * uint64_t{chain.sliceBytes};
    for (int32_t i = 1; i < chain.levelCount; ++i) {
        const MipLevelView above{LevelAddress(chain, i - 1), chain.rowPitch, offsets};
        const MipLevelView below{LevelAddress(chain, i), chain.rowPitch, offsets};
        const int32_t depth =
            kind == kMipKind3D || kind == kMipKind2DArray || kind == kMipKind1DArray
                ? chain.levelSlices[i - 1]
                : 1;
        GenerateMipLevelFromAbove(kind, above, chain.levelWidth[i - 1], chain.levelHeight[i - 1],
                                  depth, below, chain.bytesPerTexel, chain.conversion);
    }
    std::free(offsets);
    const uint32_t kept = HeldCompressedMipLevels(texture, face, base, count, chain.staleLevels);
    const bool prepared = PrepareCompressedMipLevels(context, texture, face, count, base);
    if (prepared) CompressMipLevels(context, chain, texture, face, base, kept);
    FreeUncompressedMipChain(&chain);
    return prepared;
}
