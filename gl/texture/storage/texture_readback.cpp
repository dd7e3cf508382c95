#include "gl/texture/storage/texture_readback.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "gl/core/gl_context.h"
#include "gl/pixel/client_image.h"
#include "gl/pixel/convert/pipeline_builders.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/paths/hardware_jobs.h"
#include "gl/pixel/paths/memcpy_copy.h"
#include "gl/pixel/paths/pixel_operation.h"
#include "gl/texture/storage/level_residency.h"
#include "gl/texture/storage/texture_upload.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_completeness.h"
#include "gl/texture/texture_object.h"

namespace {

constexpr int32_t kIndex1DArray = 6;
// Software reads describe luminance as red, luminance-alpha as red-alpha.
constexpr int32_t kClientFormatLuminance = 22;
constexpr int32_t kClientFormatLuminanceAlpha = 23;
constexpr int32_t kClientFormatRed = 1;
constexpr int32_t kClientFormatRedAlpha = 24;

// glGetTexImage returns the texels unclamped whatever GL_CLAMP_READ_COLOR
// says (read colour clamping is glReadPixels'); only compressed levels of
// unsigned normalised values are clamped to [0, 1]. The BPTC float layouts
// are read as other float formats are, and the signed RGTC ones keep their
// values in [-1, 1], which their decoding already gives.
bool ClampsRead(const SurfaceFormatDescriptor* format) {
    const bool floatBlocks = format->compressedFormat == GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT ||
                             format->compressedFormat == GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT;
    return format->compressedFormat != 0 && !floatBlocks &&
           format->componentType != GL_SIGNED_NORMALIZED;
}

struct ReadWalk {
    GLContext* context;
    TextureImage* image;
    int32_t targetIndex;
    int32_t width, height, first, end;
    int32_t clientFormat, clientType;
    uint32_t clientToken, storageToken, texelBytes;
    uint64_t layerStride;
    uint8_t* pixels;
    PixelStoreState store;

    uint8_t* Client(int32_t s, int32_t entrySkipRows) {
        const int32_t step = s - first;
        if (targetIndex == kIndex1DArray && end - first > 1) {
            store.skipRows = store.invertRows != 0 ? entrySkipRows - step : entrySkipRows + step;
            return pixels;
        }
        return pixels + static_cast<uint64_t>(step) * layerStride;
    }
};

void MemcpyReadback(ReadWalk& walk) {
    const int32_t entry = walk.store.skipRows;
    for (int32_t s = walk.first; s < walk.end; ++s) {
        uint8_t* client = walk.Client(s, entry);
        uint8_t* source = CurrentSliceAddress(walk.image, s);
        if (source == nullptr) break;
        MemcpyPackCopy copy(walk.context);
        copy.SetClientImage(walk.width, walk.height, walk.clientToken, 1, client);
        copy.SetPackedImage(walk.storageToken,
                            static_cast<int32_t>(walk.image->currentImage->rowPitch), source);
        copy.CopyRows();
    }
    walk.store.skipRows = entry;
}

void SoftwareReadbackLayers(ReadWalk& walk, bool clamp) {
    PixelContext& pixel = walk.context->pixelStore;
    int32_t described = walk.clientFormat;
    if (described == kClientFormatLuminance) described = kClientFormatRed;
    if (described == kClientFormatLuminanceAlpha) described = kClientFormatRedAlpha;
    const int32_t entry = walk.store.skipRows;
    std::unique_ptr<uint8_t[]> rgba, placed;
    for (int32_t s = walk.first; s < walk.end; ++s) {
        uint8_t* client = walk.Client(s, entry);
        uint8_t* source = CurrentSliceAddress(walk.image, s);
        if (source == nullptr) break;
        PixelImageDescriptor from{};
        from.formatToken = walk.storageToken;
        from.width = walk.width;
        from.height = walk.height;
        from.rowStride = StorageRowStride(walk.image);
        from.pixelStep = static_cast<int32_t>(walk.texelBytes);
        from.pixels = source;
        // Mapped alpha, luminance and intensity rows are read as the RGBA
        // texels of their channel type that GL's base format gives.
        const SurfaceFormatDescriptor* format = walk.image->format;
        if (IsChannelMappedFormat(format)) {
            from.formatToken = static_cast<uint32_t>(ChannelMappedRgbaToken(format));
            from.pixelStep = 4 * ChannelMappedChannelBytes(format);
            from.rowStride = from.pixelStep * walk.width;
            rgba.reset(new (std::nothrow) uint8_t[static_cast<size_t>(from.rowStride) * walk.height]);
            if (rgba == nullptr) break;
            ChannelMappedFromStorage(format, source, StorageRowStride(walk.image), rgba.get(),
                                     from.rowStride, walk.width, walk.height);
            from.pixels = rgba.get();
        }
        PixelImageDescriptor to{};
        if (!DescribeClientPixelImage(walk.context, &to, walk.width, walk.height,
                                      static_cast<uint32_t>(walk.clientType),
                                      static_cast<uint32_t>(described), &walk.store, client)) {
            break;
        }
        // Placed integer channels are packed as RGBA integer texels first.
        const uint32_t placement = pixel.clientPlacement;
        const PixelImageDescriptor placedClient = to;
        if (placement != 0) {
            const int32_t bytes = PlainTypeBytes(walk.clientType);
            placed.reset(new (std::nothrow) uint8_t[static_cast<size_t>(4 * bytes) * walk.width *
                                                    walk.height]);
            if (bytes == 0 || placed == nullptr) break;
            to.formatToken = ClientToken(kFormatRgbaInteger, static_cast<uint32_t>(walk.clientType));
            to.pixelStep = 4 * bytes;
            to.rowStride = to.pixelStep * walk.width;
            to.pixels = placed.get();
        }
        // Depth and depth-stencil reads have conversion set-ups of their own:
        // the colour one converts nothing out of depth storage.
        if (walk.clientFormat == kFormatDepthComponent) {
            pixel.builders.depthPack(&pixel, &from, &to);
        } else if (walk.clientFormat == kFormatDepthStencil) {
            pixel.builders.depthStencilPack(&pixel, &from, &to);
        } else {
            // A clamped read converts rather than copies the texels.
            BuildPackPipeline(&pixel, &from, &to, 0, clamp);
        }
        RunCurrentChain(&pixel, &from, &to, clamp ? 1u : 0u);
        if (placement != 0)
            ExtractPlacedClientImage(ClientPlacementOf(placement), walk.clientType, to,
                                     placedClient);
    }
    walk.store.skipRows = entry;
}

}  // namespace

int ReadTexImage(GLContext* context, TextureObject* texture, int face, int32_t layerIndex,
                 int level, int32_t clientFormat, void* pixels, int32_t clientType) {
    TextureImage* image = GetTextureImage(texture, face, level);
    if (image == nullptr || image->format == nullptr || image->currentImage == nullptr) return 0;
    PixelContext& pixel = context->pixelStore;
    ReadWalk walk{};
    walk.context = context;
    walk.image = image;
    walk.targetIndex = texture->targetIndex;
    walk.store = pixel.pack;
    const int32_t b = image->border;
    if (b != 0) {
        if (walk.store.rowLength == 0) walk.store.rowLength = image->width + 2 * b;
        if (walk.store.imageHeight == 0) walk.store.imageHeight = image->height + 2 * b;
        walk.store.skipPixels += b;
        if (texture->targetIndex != 0) walk.store.skipRows += b;
        if (texture->targetIndex == 3 || texture->targetIndex == 7 || texture->targetIndex == 11) {
            walk.store.skipImages += b;
        }
    }
    walk.width = image->width;
    walk.height = image->height;
    walk.first = layerIndex != -1 ? layerIndex : 0;
    walk.end = layerIndex != -1 ? layerIndex + 1 : (image->layerCount > 0 ? image->layerCount : 1);
    walk.clientFormat = clientFormat;
    walk.clientType = clientType;
    walk.clientToken =
        clientFormat >= 0 && clientFormat < kFormatIndexCount && clientType >= 0 &&
                clientType < kTypeIndexCount
            ? ClientToken(static_cast<uint32_t>(clientFormat), static_cast<uint32_t>(clientType))
            : kNoToken;
    walk.storageToken = SurfaceFormatToken(image->format);
    walk.texelBytes = StorageTexelBytes(image->format);
    walk.pixels = static_cast<uint8_t*>(pixels);
    pixel.current = &walk.store;
    walk.layerStride = layerIndex != -1 ? 0
                                        : ClientLayerStride(context, &walk.store, walk.width,
                                                            walk.height, clientFormat, clientType);
    GetTexOperation operation(context, walk.width, walk.height, walk.end - walk.first, clientFormat,
                              clientType, reinterpret_cast<uintptr_t>(pixels), level, layerIndex,
                              texture, image);
    // Mapped rows and placed client channels move on the CPU.
    const int32_t path = IsChannelMappedFormat(image->format) || pixel.clientPlacement != 0
                             ? kPathSoftware
                             : operation.WhichPxFuncToCall();
    // The GPU job of paths 1, 2 and 5 (depth and stencil); what it declines
    // converts on the CPU.
    const bool onGpu =
        (path == kPathSimple || path == kPathUberShader || path == kPathDepthStencil) &&
        ReadTextureLevelOnGpu(&operation, pixels, face, walk.layerStride);
    if (!onGpu && MapTextureLevel(context, texture, image, path == kPathMemcpy ? 2 : 1)) {
        if (path == kPathMemcpy) {
            MemcpyReadback(walk);
        } else {
            SoftwareReadbackLayers(walk, ClampsRead(image->format));
        }
    }
    if (!onGpu) UnmapTextureLevel(context, texture, image);
    pixel.current = nullptr;
    return 1;
}

bool ComputeCompressedPackLayout(const PixelStoreState& store, const TextureImage* image,
                                 CompressedPackLayout* layout) {
    const SurfaceFormatDescriptor* format = image->format;
    if (format == nullptr || format->compressedFormat == 0 || format->formatToken < 0 ||
        format->formatToken >= static_cast<int32_t>(kFormatTokenCount)) {
        return false;
    }
    const uint64_t block = TokenLayoutTable[format->formatToken].bytesPerPixel;
    const int64_t bw = store.compressedBlockWidth, bh = store.compressedBlockHeight;
    const int64_t bd = store.compressedBlockDepth;
    const bool sized = store.compressedBlockSize > 0;
    const bool useWidth = sized && bw > 0 && store.blockWidthUnusable == 0;
    const bool useHeight = sized && bh > 0 && store.blockHeightUnusable == 0;
    const bool useDepth = sized && bd > 0 && store.blockDepthUnusable == 0;
    const auto wide = static_cast<uint64_t>(std::max(image->blockWidth, 0));
    const auto high = static_cast<uint64_t>(std::max(image->blockHeight, 0));
    const auto deep = static_cast<uint64_t>(std::max(image->layerCount, 0));
    const uint64_t perRow = useWidth && store.rowLength > 0
                                ? static_cast<uint64_t>((store.rowLength + bw - 1) / bw)
                                : wide;
    const uint64_t rowsPerImage = useHeight && store.imageHeight > 0
                                      ? static_cast<uint64_t>((store.imageHeight + bh - 1) / bh)
                                      : high;
    // Strides and skips stay far below 2^64 for 32-bit store values but the
    // products are checked anyway: an overflowing span reads as unbounded.
    bool overflow = false;
    auto mul = [&overflow](uint64_t a, uint64_t b) {
        uint64_t r = 0;
        overflow |= __builtin_mul_overflow(a, b, &r);
        return r;
    };
    auto add = [&overflow](uint64_t a, uint64_t b) {
        uint64_t r = 0;
        overflow |= __builtin_add_overflow(a, b, &r);
        return r;
    };
    layout->rowBytes = mul(wide, block);
    layout->rowStride = mul(perRow, block);
    layout->imageStride = mul(layout->rowStride, rowsPerImage);
    uint64_t skip = 0;
    if (useWidth) skip = add(skip, mul(static_cast<uint64_t>(store.skipPixels / bw), block));
    if (useHeight) {
        skip = add(skip, mul(static_cast<uint64_t>(store.skipRows / bh), layout->rowStride));
    }
    if (useDepth) {
        skip = add(skip, mul(static_cast<uint64_t>(store.skipImages / bd), layout->imageStride));
    }
    layout->skip = skip;
    layout->span = wide == 0 || high == 0 || deep == 0
                       ? 0
                       : add(add(add(skip, mul(deep - 1, layout->imageStride)),
                                 mul(high - 1, layout->rowStride)),
                             layout->rowBytes);
    if (overflow) layout->span = UINT64_MAX;
    return true;
}

int ReadCompressedTexImage(GLContext* context, TextureObject* texture, int face, int level,
                           void* pixels) {
    GenerateMipmapsIfPending(context, texture);
    TextureImage* image = GetTextureImage(texture, face, level);
    CompressedPackLayout layout{};
    if (image == nullptr || image->currentImage == nullptr || pixels == nullptr ||
        !ComputeCompressedPackLayout(context->pixelStore.pack, image, &layout) ||
        layout.span == 0 || layout.span == UINT64_MAX) {
        return 0;
    }
    if (MapTextureLevel(context, texture, image, 1)) {
        auto* client = static_cast<uint8_t*>(pixels) + layout.skip;
        const uint64_t pitch = image->currentImage->rowPitch;
        for (int32_t s = 0; s < image->layerCount; ++s) {
            const uint8_t* source = CurrentSliceAddress(image, s);
            if (source == nullptr) break;
            uint8_t* to = client + static_cast<uint64_t>(s) * layout.imageStride;
            for (int32_t row = 0; row < image->blockHeight; ++row) {
                std::memcpy(to + static_cast<uint64_t>(row) * layout.rowStride,
                            source + static_cast<uint64_t>(row) * pitch, layout.rowBytes);
            }
        }
    }
    UnmapTextureLevel(context, texture, image);
    return 1;
}
