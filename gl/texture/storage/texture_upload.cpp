#include "gl/texture/storage/texture_upload.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/meta/context_resource_access.h"
#include "gl/meta/hw_pixel_transfer.h"
#include "gl/meta/texture_copies.h"
#include "gl/pixel/client_image.h"
#include "gl/pixel/convert/pipeline_builders.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/paths/hardware_jobs.h"
#include "gl/pixel/paths/memcpy_copy.h"
#include "gl/pixel/paths/pixel_operation.h"
#include "gl/texture/storage/level_residency.h"
#include "gl/texture/storage/texture_surface.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"

namespace {

constexpr int32_t kIndex1D = 0;
constexpr int32_t kIndex3D = 3;
constexpr int32_t kIndexCube = 4;
constexpr int32_t kIndex1DArray = 6;
constexpr int32_t kIndex2DArray = 7;

const PixelStoreState* ActiveUnpackStore(const GLContext* context) {
    return context->pixelStore.current != nullptr ? context->pixelStore.current
                                                  : &context->pixelStore.unpack;
}

uint32_t ClientPairToken(int32_t clientFormat, int32_t clientType) {
    if (clientFormat < 0 || clientFormat >= kFormatIndexCount || clientType < 0 ||
        clientType >= kTypeIndexCount) {
        return kNoToken;
    }
    return ClientToken(static_cast<uint32_t>(clientFormat), static_cast<uint32_t>(clientType));
}

// A level whose preparation failed becomes undefined again.
void ResetFailedLevel(GLContext* context, TextureObject* texture, int face, int level) {
    TextureImage* image = GetTextureImage(texture, face, level);
    if (image != nullptr) {
        FreeSystemLevel(image);
        image->width = image->height = image->layerCount = 0;
        image->border = image->blockWidth = image->blockHeight = 0;
        image->log2Width = image->log2Height = image->log2Depth = 0;
        image->levelsInChain = 0;
        image->samples = 0;
        image->internalFormat = 1;
        image->givenCompressedFormat = 0;
        image->clientType = -1;
        image->format = NoFormatDescriptor();
        image->currentImage = nullptr;
    }
    texture->faces[face].gpuLevels &= ~(1u << level);
    RecordGLError(context, GL_OUT_OF_MEMORY);
}

// Stages width x height elements of `bits` bits in a linear surface that
// `fill` (mapped base, row pitch) writes, and copies it into the level at
// (x, y) with CopyStagingToTexture's z offset and layer. The copy's result;
// 0 when the surface cannot be made (out of memory recorded) or mapped, or
// `fill` refuses.
template <typename Fill>
int StageAndCopy(GLContext* context, TextureObject* texture, const TextureImage* image,
                 int32_t width, int32_t height, int32_t bits, const Fill& fill, int32_t zOffset,
                 int32_t x, int32_t y, int32_t layer, int32_t clientToken) {
    auto* staging = new TextureSurface();  // no-throw: null without memory
    if (staging == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return 0;
    }
    int status = 0;
    if (!AllocateSurfaceResource(staging, context, kSurfaceCpuLayoutLarge, kSurfaceKind2D,
                                 kUsageStaging, width, height, 1, 1, 1, 1, 1, bits, 0, true,
                                 image->format, &status) ||
        staging->buffer == nullptr) {
        DestroyTextureStorage(context->device.device, staging);
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return 0;
    }
    int done = 0;
    {
        ContextResourceAccess access(context);
        auto* base = static_cast<uint8_t*>(staging->Map(&access, kMapWrite));
        if (base != nullptr) {
            const bool filled = fill(base, staging->buffer->pitch);
            staging->Unmap();
            if (filled) {
                done = CopyStagingToTexture(context, staging, texture, image->format, zOffset,
                                            image->level, x, y, layer, width, height, clientToken);
            }
        }
    }
    DestroyTextureStorage(context->device.device, staging);
    return done;
}

// The layers of one upload: the destination slice, the client address and,
// for 1D arrays, the skip rows of each.
struct LayerWalk {
    GLContext* context;
    TextureObject* texture;
    TextureImage* image;
    PixelStoreState store;  // the active store while the walk runs
    int32_t x, y, z, width, height, depth, layerIndex;
    int32_t clientFormat, clientType;
    uint32_t clientToken;
    uint32_t storageToken;
    uint32_t texelBytes;
    uint64_t layerStride;
    const uint8_t* data;

    int32_t First() const { return layerIndex != -1 ? layerIndex : z; }
    int32_t End() const { return layerIndex != -1 ? layerIndex + 1 : z + depth; }
    // Sets up layer s: the store's skip rows and the client address.
    const uint8_t* Client(int32_t s, int32_t entrySkipRows) {
        const int32_t step = s - First();
        if (texture->targetIndex == kIndex1DArray && layerIndex == -1) {
            store.skipRows = store.invertRows != 0 ? entrySkipRows - step : entrySkipRows + step;
            return data;
        }
        return data + static_cast<uint64_t>(step) * layerStride;
    }
    uint8_t* Destination(int32_t s) const {
        uint8_t* slice = CurrentSliceAddress(image, s);
        if (slice == nullptr) return nullptr;
        return slice + StorageTexelOffset(image, x, y);
    }
};

// A padded RGB signed level defined without data reads alpha 1, as GL's RGB
// base format gives, from the start: draws into it never write that alpha.
void FillDefinedPaddedAlpha(GLContext* context, TextureObject* texture, TextureImage* image,
                            int32_t layerIndex) {
    if (image == nullptr || !IsPaddedSignedRgb(image->format)) return;
    if (MapTextureLevel(context, texture, image, 2)) {
        LayerWalk walk{};
        walk.texture = texture;
        walk.image = image;
        walk.layerIndex = layerIndex;
        walk.depth = image->layerCount;
        for (int32_t s = walk.First(); s < walk.End(); ++s) {
            uint8_t* destination = walk.Destination(s);
            if (destination == nullptr) break;
            FillPaddedAlpha(image->format, destination, image->width, image->height,
                            StorageRowStride(image));
        }
    }
    UnmapTextureLevel(context, texture, image);
}

int MemcpyUpload(LayerWalk& walk) {
    GLContext* context = walk.context;
    if (!MapTextureLevel(context, walk.texture, walk.image, 2)) {
        UnmapTextureLevel(context, walk.texture, walk.image);
        return 0;
    }
    const int32_t entry = walk.store.skipRows;
    for (int32_t s = walk.First(); s < walk.End(); ++s) {
        const uint8_t* client = walk.Client(s, entry);
        uint8_t* destination = walk.Destination(s);
        if (destination == nullptr) break;
        MemcpyUnpackCopy copy(context);
        copy.SetClientImage(walk.width, walk.height, walk.clientToken, 1,
                            const_cast<uint8_t*>(client));
        const auto rowPitch = static_cast<int32_t>(walk.image->currentImage->rowPitch);
        copy.SetPackedImage(walk.storageToken, rowPitch, destination);
        copy.CopyRows();
        // A copy of RGBA client texels brings their alpha along; GL's RGB
        // base format drops it.
        if (IsPaddedSignedRgb(walk.image->format))
            FillPaddedAlpha(walk.image->format, destination, walk.width, walk.height, rowPitch);
    }
    walk.store.skipRows = entry;
    UnmapTextureLevel(context, walk.texture, walk.image);
    return 1;
}

// Converts one client layer into `destination` (rows `rowStride` apart) in
// the storage token's layout, through the context's unpack chain; false
// when the client image has no description.
bool ConvertClientLayer(LayerWalk& walk, const uint8_t* client, uint8_t* destination,
                        int32_t rowStride) {
    GLContext* context = walk.context;
    PixelImageDescriptor source{};
    if (!DescribeClientPixelImage(context, &source, walk.width, walk.height,
                                  static_cast<uint32_t>(walk.clientType),
                                  static_cast<uint32_t>(walk.clientFormat), &walk.store, client)) {
        return false;
    }
    std::unique_ptr<uint8_t[]> placed;
    if (const uint32_t f = context->pixelStore.clientPlacement; f != 0 &&
        !ExpandPlacedClientImage(context->pixelStore, ClientPlacementOf(f), walk.clientType,
                                 &source, &placed)) {
        return false;
    }
    const SurfaceFormatDescriptor* format = walk.image->format;
    PixelImageDescriptor target{};
    target.formatToken = walk.storageToken;
    target.width = walk.width;
    target.height = walk.height;
    target.rowStride = rowStride;
    target.pixelStep = static_cast<int32_t>(walk.texelBytes);
    target.pixels = destination;
    // Mapped alpha, luminance and intensity rows convert into RGBA texels of
    // their channel type first, then keep the channels GL's base format has.
    std::unique_ptr<uint8_t[]> rgba;
    const bool mapped = IsChannelMappedFormat(format);
    if (mapped) {
        target.formatToken = static_cast<uint32_t>(ChannelMappedRgbaToken(format));
        target.pixelStep = 4 * ChannelMappedChannelBytes(format);
        target.rowStride = target.pixelStep * walk.width;
        rgba.reset(new (std::nothrow)
                       uint8_t[static_cast<size_t>(target.rowStride) * walk.height]);
        if (rgba == nullptr) return false;
        target.pixels = rgba.get();
    }
    BuildUnpackPipeline(&context->pixelStore, &source, &target);
    RunCurrentChain(&context->pixelStore, &source, &target, format->depthBits > 0 ? 1u : 0u);
    if (mapped) {
        ChannelMappedToStorage(format, rgba.get(), target.rowStride, destination, rowStride,
                               walk.width, walk.height);
    }
    if (IsPaddedIntegerRgb(walk.image->format))
        FillPaddedAlpha(walk.image->format, destination, walk.width, walk.height, rowStride);
    return true;
}

void SoftwareUploadLayers(LayerWalk& walk) {
    PixelContext& pixel = walk.context->pixelStore;
    const PixelTransferState saved = pixel.transfer;
    if (IsPaddedSignedRgb(walk.image->format)) {
        PixelTransferState& t = pixel.transfer;
        if ((t.transferFlags & kTransferColorScaleBias) == 0) {
            for (int c = 0; c < 3; ++c) {
                t.colorScale[c] = 1.0f;
                t.colorBias[c] = 0.0f;
            }
        }
        t.colorScale[3] = 0.0f;
        t.colorBias[3] = 1.0f;
        t.transferFlags |= kTransferColorScaleBias;
    }
    const int32_t entry = walk.store.skipRows;
    for (int32_t s = walk.First(); s < walk.End(); ++s) {
        const uint8_t* client = walk.Client(s, entry);
        uint8_t* destination = walk.Destination(s);
        if (destination == nullptr ||
            !ConvertClientLayer(walk, client, destination, StorageRowStride(walk.image))) {
            break;
        }
    }
    walk.store.skipRows = entry;
    pixel.transfer = saved;
}

int SoftwareUpload(LayerWalk& walk) {
    if (!MapTextureLevel(walk.context, walk.texture, walk.image, 2)) {
        UnmapTextureLevel(walk.context, walk.texture, walk.image);
        return 0;
    }
    SoftwareUploadLayers(walk);
    UnmapTextureLevel(walk.context, walk.texture, walk.image);
    return 1;
}

// The GPU job of paths 1 and 2, layer by layer; its result is the
// upload's (a refusal goes to the next stage).
int HwUpload(LayerWalk& walk, PixelOperation* job, int face) {
    const int32_t entry = walk.store.skipRows;
    int done = 1;
    for (int32_t s = walk.First(); s < walk.End() && done != 0; ++s)
        done = UploadTextureLayerOnGpu(job, walk.Client(s, entry), face, s) ? 1 : 0;
    walk.store.skipRows = entry;
    return done;
}

// The staged GPU upload: each layer of the call converted into a linear
// staging surface in the storage format, then copied into the level by a
// texel-fetch draw. A cube map writes its face's own slice. 1 when every
// layer was copied.
int StagedUpload(LayerWalk& walk, int face) {
    const int32_t entry = walk.store.skipRows;
    const bool cube = walk.texture->targetIndex == kIndexCube;
    const int32_t bits = static_cast<int32_t>(walk.texelBytes * 8);
    int done = 1;
    for (int32_t s = walk.First(); s < walk.End() && done != 0; ++s) {
        const uint8_t* client = walk.Client(s, entry);
        const auto fill = [&](uint8_t* base, uint64_t pitch) {
            return ConvertClientLayer(walk, client, base, static_cast<int32_t>(pitch));
        };
        const int32_t zOffset =
            cube ? (walk.layerIndex != -1 ? walk.layerIndex : face) : s - walk.First();
        done = StageAndCopy(walk.context, walk.texture, walk.image, walk.width, walk.height, bits,
                            fill, zOffset, walk.x, walk.y, cube ? 0 : walk.z,
                            static_cast<int32_t>(walk.clientToken));
        if (cube) break;
    }
    walk.store.skipRows = entry;
    return done;
}

void TraceStagedUpload(const LayerWalk& walk, bool success) {
    if (GetIntSetting(Setting::ZIV_gpuPixelOpsDebug) == 0) return;
    std::printf(success ? "HWPath=WhichPxFuncToCall(TexImg,src=%-3x,dst=%-3x)--Old HWPath success\n"
                        : "SWPath=WhichPxFuncToCall(TexImg,src=%-3x,dst=%-3x)--Old HWPath fail\n",
                walk.clientToken, walk.storageToken);
    std::fflush(stdout);
}

}  // namespace

ClientPlacementScope::ClientPlacementScope(GLContext* context, uint32_t format)
    : pixel_(&context->pixelStore) {
    pixel_->clientPlacement = ClientPlacementOf(format).count > 0 ? format : 0;
}

ClientPlacementScope::~ClientPlacementScope() {
    pixel_->clientPlacement = 0;
}

ClientPlacement ClientPlacementOf(uint32_t format) {
    switch (format) {
        case GL_GREEN_INTEGER:
            return {1, {1, -1}, false};
        case GL_BLUE_INTEGER:
            return {1, {2, -1}, false};
        case GL_ALPHA_INTEGER:
            return {1, {3, -1}, false};
        case GL_LUMINANCE_INTEGER_EXT:
            return {1, {0, -1}, true};
        case GL_LUMINANCE_ALPHA_INTEGER_EXT:
            return {2, {0, 3}, true};
        default:
            return {0, {-1, -1}, false};
    }
}

int32_t PlainTypeBytes(int32_t typeIndex) {
    return typeIndex >= 0 && typeIndex <= 5 ? 1 << (typeIndex / 2) : 0;
}

bool ExpandPlacedClientImage(const PixelContext& pixel, const ClientPlacement& placement,
                             int32_t type, PixelImageDescriptor* image,
                             std::unique_ptr<uint8_t[]>* rgba) {
    const int32_t bytes = PlainTypeBytes(type);
    const int32_t width = image->width, height = image->height;
    if (bytes == 0 || width <= 0 || height <= 0) return false;
    const int32_t texel = 4 * bytes;
    rgba->reset(new (std::nothrow) uint8_t[static_cast<size_t>(texel) * width * height]);
    if (*rgba == nullptr) return false;
    const bool swapped = pixel.current != nullptr && pixel.current->swapBytes != 0;
    uint8_t one[4] = {};
    one[swapped ? bytes - 1 : 0] = 1;
    const auto* from = static_cast<const uint8_t*>(image->pixels);
    uint8_t* to = rgba->get();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = from + static_cast<ptrdiff_t>(y) * image->rowStride;
        for (int32_t x = 0; x < width; ++x, to += texel) {
            const uint8_t* pixelBytes = row + static_cast<ptrdiff_t>(x) * image->pixelStep;
            std::memset(to, 0, static_cast<size_t>(texel));
            std::memcpy(to + 3 * bytes, one, static_cast<size_t>(bytes));
            for (int32_t k = 0; k < placement.count; ++k)
                std::memcpy(to + placement.rgba[k] * bytes, pixelBytes + k * bytes,
                            static_cast<size_t>(bytes));
            if (placement.spread)
                for (int32_t c = 1; c < 3; ++c)
                    std::memcpy(to + c * bytes, to, static_cast<size_t>(bytes));
        }
    }
    image->formatToken = ClientToken(kFormatRgbaInteger, static_cast<uint32_t>(type));
    image->pixelStep = texel;
    image->rowStride = texel * width;
    image->pixels = rgba->get();
    return true;
}

void ExtractPlacedClientImage(const ClientPlacement& placement, int32_t type,
                              const PixelImageDescriptor& from, const PixelImageDescriptor& to) {
    const int32_t bytes = PlainTypeBytes(type);
    for (int32_t y = 0; y < to.height; ++y) {
        const auto* source =
            static_cast<const uint8_t*>(from.pixels) + static_cast<ptrdiff_t>(y) * from.rowStride;
        uint8_t* row = static_cast<uint8_t*>(to.pixels) + static_cast<ptrdiff_t>(y) * to.rowStride;
        for (int32_t x = 0; x < to.width; ++x) {
            uint8_t* out = row + static_cast<ptrdiff_t>(x) * to.pixelStep;
            const uint8_t* in = source + static_cast<ptrdiff_t>(x) * from.pixelStep;
            for (int32_t k = 0; k < placement.count; ++k)
                std::memcpy(out + k * bytes, in + placement.rgba[k] * bytes,
                            static_cast<size_t>(bytes));
        }
    }
}

uint64_t ClientLayerStride(GLContext* context, const PixelStoreState* store, int32_t width,
                           int32_t height, int32_t clientFormat, int32_t clientType) {
    PixelImageDescriptor d{};
    if (clientFormat < 0 || clientType < 0 ||
        !DescribeClientPixelImage(context, &d, width, height, static_cast<uint32_t>(clientType),
                                  static_cast<uint32_t>(clientFormat), store, nullptr)) {
        return 0;
    }
    const uint64_t stride = d.rowStride < 0 ? static_cast<uint64_t>(-int64_t{d.rowStride})
                                            : static_cast<uint64_t>(d.rowStride);
    const uint64_t rows = store->imageHeight > 0 ? static_cast<uint64_t>(store->imageHeight)
                          : height > 0           ? static_cast<uint64_t>(height)
                                                 : 0;
    return stride * rows;
}

bool CanUseStagedUpload(const TextureObject* texture, int face, int level,
                        const PixelStoreState* store, bool fullCheck) {
    switch (texture->targetIndex) {
        case 0:
        case 1:
        case 2:
        case 4:
        case 6:
        case 7:
        case 11:
            break;
        default:
            return false;
    }
    const uint32_t consistent = texture->faces[0].consistentLevels;
    const int first = consistent != 0 ? __builtin_ctz(consistent) : 0;
    const TextureImage* firstImage = GetTextureImage(texture, 0, first);
    const SurfaceFormatDescriptor* format = firstImage != nullptr ? firstImage->format : nullptr;
    if (format == nullptr || IsPaddedSignedRgb(format)) return false;
    if ((texture->faces[face].systemLevels >> level & 1u) != 0) return false;
    if (format->depthBits == 0 && format->compressedFormat == 0 &&
        (HwSurfaceFormatCapability(format->hwFormat) & kHwCapabilityRender) == 0) {
        return false;
    }
    if (texture->storage == nullptr) return false;
    if (!fullCheck) return true;
    if (format->compressedFormat != 0 || (format->formatFlags & kFormatFlagInteger) != 0) {
        return false;
    }
    if (store->skipRows > 0 || store->skipPixels > 0 || store->skipImages > 0) return false;
    return !(texture->baseWidth == 1 && texture->baseHeight == 1 && texture->baseDepth == 1);
}

uint64_t CompressedImageSkipOffset(const PixelStoreState* store, int32_t width, int32_t height) {
    const int64_t bw = store->compressedBlockWidth, bh = store->compressedBlockHeight;
    const int64_t bd = store->compressedBlockDepth, bs = store->compressedBlockSize;
    int64_t perRow = width;
    if (store->rowLength > 0 && bw > 0 && store->blockWidthUnusable == 0) {
        perRow = (store->rowLength + bw - 1) / bw;
    }
    int64_t offset = 0;
    if (bw > 0 && store->blockWidthUnusable == 0) offset += store->skipPixels / bw * bs;
    if (bh > 0 && store->blockHeightUnusable == 0) offset += store->skipRows / bh * perRow * bs;
    if (bd > 0 && store->blockDepthUnusable == 0) {
        offset += store->skipImages / bd * perRow * height * bs;
    }
    return offset > 0 ? static_cast<uint64_t>(offset) : 0;
}

namespace {

// The blocks of a compressed region: first column and row, count across and
// down, bytes per block, and the client row stride.
struct BlockRegion {
    uint64_t column, row, across, down, bytes, clientStride;
};

int64_t CeilDiv(int64_t a, int64_t b) {
    return (a + b - 1) / b;
}

BlockRegion CompressedBlockRegion(const PixelStoreState* store,
                                  const SurfaceFormatDescriptor* format, int32_t x, int32_t y,
                                  int32_t width, int32_t height) {
    const int64_t bw = format->compressedBlockWidth > 0 ? format->compressedBlockWidth : 1;
    const int64_t bh = format->compressedBlockHeight > 0 ? format->compressedBlockHeight : 1;
    BlockRegion r{};
    r.column = static_cast<uint64_t>(x / bw);
    r.row = static_cast<uint64_t>(y / bh);
    r.across = static_cast<uint64_t>(CeilDiv(int64_t{x} + width, bw)) - r.column;
    r.down = static_cast<uint64_t>(CeilDiv(int64_t{y} + height, bh)) - r.row;
    r.bytes = StorageTexelBytes(format);
    r.clientStride = r.bytes * r.across;
    if (store->rowLength > 0 && store->compressedBlockWidth > 0) {
        r.clientStride =
            static_cast<uint64_t>(CeilDiv(store->rowLength, store->compressedBlockWidth)) *
            static_cast<uint64_t>(store->compressedBlockSize > 0 ? store->compressedBlockSize : 0);
    }
    return r;
}

int CopyCompressedBlocks(GLContext* context, TextureObject* texture, TextureImage* image, int32_t x,
                         int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth,
                         const void* data) {
    const PixelStoreState* store = ActiveUnpackStore(context);
    const BlockRegion r = CompressedBlockRegion(store, image->format, x, y, width, height);
    if (!MapTextureLevel(context, texture, image, 2)) {
        UnmapTextureLevel(context, texture, image);
        return 0;
    }
    const uint64_t pitch = image->currentImage->rowPitch;
    const uint8_t* client = static_cast<const uint8_t*>(data) +
                            CompressedImageSkipOffset(store, static_cast<int32_t>(r.across),
                                                      static_cast<int32_t>(r.down));
    int done = 1;
    for (int32_t s = z; s < z + depth; ++s) {
        uint8_t* slice = CurrentSliceAddress(image, s);
        if (slice == nullptr) {
            done = 0;
            break;
        }
        uint8_t* destination = slice + r.column * r.bytes + r.row * pitch;
        for (uint64_t row = 0; row < r.down; ++row) {
            std::memcpy(destination, client, r.across * r.bytes);
            destination += pitch;
            client += r.clientStride;
        }
    }
    UnmapTextureLevel(context, texture, image);
    return done;
}

// One slice of a compressed region on the GPU: the client's block rows
// copied into a linear staging surface of one element per block.
int StageCompressedSlice(GLContext* context, TextureObject* texture, TextureImage* image,
                         const BlockRegion& r, const uint8_t* client, int32_t zOffset,
                         int32_t layer) {
    const auto fill = [&](uint8_t* base, uint64_t pitch) {
        for (uint64_t row = 0; row < r.down; ++row) {
            std::memcpy(base + row * pitch, client + row * r.clientStride, r.across * r.bytes);
        }
        return true;
    };
    return StageAndCopy(context, texture, image, static_cast<int32_t>(r.across),
                        static_cast<int32_t>(r.down), static_cast<int32_t>(r.bytes * 8), fill,
                        zOffset, static_cast<int32_t>(r.column), static_cast<int32_t>(r.row), layer,
                        -1);
}

// The staged GPU copy of a compressed region, slice by slice (a cube
// face's own slice for cube maps); 1 when every slice was copied.
int StageCompressedRegion(GLContext* context, TextureObject* texture, int face, TextureImage* image,
                          int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
                          int32_t depth, const void* data) {
    const PixelStoreState* store = ActiveUnpackStore(context);
    const BlockRegion r = CompressedBlockRegion(store, image->format, x, y, width, height);
    if (r.across == 0 || r.down == 0) return 0;
    const uint8_t* client = static_cast<const uint8_t*>(data) +
                            CompressedImageSkipOffset(store, static_cast<int32_t>(r.across),
                                                      static_cast<int32_t>(r.down));
    const uint64_t layerStride = r.clientStride * r.down;
    if (texture->targetIndex == kIndexCube) {
        return StageCompressedSlice(context, texture, image, r, client, face, 0);
    }
    for (int32_t i = 0; i < depth; ++i) {
        if (StageCompressedSlice(context, texture, image, r, client + uint64_t(i) * layerStride, i,
                                 z) == 0) {
            return 0;
        }
    }
    return 1;
}

int UploadCompressedRegion(GLContext* context, TextureObject* texture, int face, int level,
                           int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
                           int32_t depth, const void* data) {
    TextureImage* image = GetTextureImage(texture, face, level);
    if (image == nullptr || image->format == nullptr || image->format->compressedFormat == 0)
        return 0;
    const int32_t mode = GetIntSetting(Setting::ZIV_texUpdateMode);
    // Whole blocks staged and copied on the GPU, else copied by the CPU.
    if ((mode == kTexUpdateAllStages || mode == kTexUpdateNoSoftware) &&
        CanUseStagedUpload(texture, face, level, ActiveUnpackStore(context), false) &&
        StageCompressedRegion(context, texture, face, image, x, y, z, width, height, depth, data) !=
            0) {
        return 1;
    }
    if (mode != kTexUpdateAllStages && mode != kTexUpdateSoftwareOnly) return 0;
    const int done =
        CopyCompressedBlocks(context, texture, image, x, y, z, width, height, depth, data);
    if (done == 0) RecordGLError(context, GL_OUT_OF_MEMORY);
    return done;
}

}  // namespace

uint64_t CompressedClientExtent(const PixelStoreState* store, const SurfaceFormatDescriptor* format,
                                int32_t width, int32_t height, int32_t depth) {
    if (format == nullptr || width <= 0 || height <= 0 || depth <= 0) return 0;
    const BlockRegion r = CompressedBlockRegion(store, format, 0, 0, width, height);
    const unsigned __int128 rows = static_cast<unsigned __int128>(r.down) * depth;
    const unsigned __int128 extent =
        CompressedImageSkipOffset(store, static_cast<int32_t>(r.across),
                                  static_cast<int32_t>(r.down)) +
        (rows - 1) * r.clientStride + static_cast<unsigned __int128>(r.across) * r.bytes;
    // An extent past 64 bits fits no buffer.
    return extent > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(extent);
}

int UploadCompressedTexImage(GLContext* context, TextureObject* texture, int face, int level,
                             int32_t width, int32_t height, int32_t depth, const void* data) {
    texture->lastDefinitionCompressed = 1;
    ReleaseLevelImage(context, texture, face, level);
    if (int64_t{width} * height * depth == 0) return 0;
    if (!PrepareLevelForWrite(context, texture, face, level)) {
        ResetFailedLevel(context, texture, face, level);
        return 0;
    }
    if (data == nullptr) return 1;
    return UploadCompressedRegion(context, texture, face, level, 0, 0, 0, width, height, depth,
                                  data);
}

int UploadCompressedTexSubImage(GLContext* context, TextureObject* texture, int face, int level,
                                int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
                                int32_t depth, const void* data) {
    // Slices in the border hold no blocks: the region keeps the level's own
    // slices, and the client's blocks of the others are passed over.
    const TextureImage* image = GetTextureImage(texture, face, level);
    const int32_t slices = image != nullptr ? std::max(image->layerCount, 1) : 1;
    if (image != nullptr && image->format != nullptr && data != nullptr &&
        (z < 0 || int64_t{z} + depth > slices)) {
        const BlockRegion r =
            CompressedBlockRegion(ActiveUnpackStore(context), image->format, x, y, width, height);
        const int32_t first = std::max(z, 0);
        const int64_t end = std::min<int64_t>(int64_t{z} + depth, slices);
        data = static_cast<const uint8_t*>(data) + uint64_t(first - z) * r.down * r.clientStride;
        depth = static_cast<int32_t>(std::max<int64_t>(end - first, 0));
        z = first;
    }
    if (int64_t{width} * height * depth == 0) return 0;
    if (!PrepareLevelForWrite(context, texture, face, level)) {
        ResetFailedLevel(context, texture, face, level);
        return 0;
    }
    return UploadCompressedRegion(context, texture, face, level, x, y, z, width, height, depth,
                                  data);
}

int UploadTextureImage(GLContext* context, TextureObject* texture, int face, int level,
                       int32_t layerIndex, int32_t x, int32_t y, int32_t z, int32_t width,
                       int32_t height, int32_t depth, int32_t clientFormat, int32_t clientType,
                       const PixelStoreState* store, const void* data) {
    TextureImage* image = GetTextureImage(texture, face, level);
    if (image == nullptr || image->format == nullptr) return 0;
    PixelContext& pixel = context->pixelStore;
    LayerWalk walk{};
    walk.context = context;
    walk.texture = texture;
    walk.image = image;
    walk.store = *(store != nullptr ? store : ActiveUnpackStore(context));
    walk.x = x;
    walk.y = y;
    walk.z = z;
    walk.width = width;
    walk.height = height;
    walk.depth = depth;
    walk.layerIndex = layerIndex;
    walk.clientFormat = clientFormat;
    walk.clientType = clientType;
    walk.clientToken = ClientPairToken(clientFormat, clientType);
    walk.storageToken = SurfaceFormatToken(image->format);
    walk.texelBytes = StorageTexelBytes(image->format);
    walk.data = static_cast<const uint8_t*>(data);
    pixel.current = &walk.store;
    walk.layerStride = layerIndex != -1 ? 0
                                        : ClientLayerStride(context, &walk.store, width, height,
                                                            clientFormat, clientType);

    // Mapped rows and placed client channels move on the CPU: the copies
    // and GPU jobs would take the client's channels as the stored ones.
    const bool mapped =
        IsChannelMappedFormat(image->format) || pixel.clientPlacement != 0;
    const int32_t mode =
        mapped ? kTexUpdateSoftwareOnly : GetIntSetting(Setting::ZIV_texUpdateMode);
    int done = 0;
    if (mode != kTexUpdateSoftwareOnly) {
        TexImgOperation operation(context, x, y, z, width, height, depth, clientFormat, clientType,
                                  reinterpret_cast<uintptr_t>(data), level, layerIndex, texture,
                                  image);
        const int32_t path = operation.WhichPxFuncToCall();
        if (path == kPathMemcpy) {
            done = MemcpyUpload(walk);
        } else if (path == kPathDepthStencil || path == kPathSimple || path == kPathUberShader) {
            const bool depthAllowed = texture->samplerState.compareMode == GL_NONE && level <= 0 &&
                                      !IsFloatFormat(texture->format);
            if (path != kPathDepthStencil || depthAllowed) done = HwUpload(walk, &operation, face);
        }
    }
    if (done == 0 && (mode == kTexUpdateAllStages || mode == kTexUpdateNoSoftware) &&
        CanUseStagedUpload(texture, face, level, &walk.store, true)) {
        done = StagedUpload(walk, face);
        TraceStagedUpload(walk, done != 0);
    }
    if (done == 0 && (mode == kTexUpdateAllStages || mode == kTexUpdateSoftwareOnly)) {
        done = SoftwareUpload(walk);
        if (done == 0) RecordGLError(context, GL_OUT_OF_MEMORY);
    }
    pixel.current = nullptr;
    return done;
}

int UploadTexImage(GLContext* context, TextureObject* texture, int face, int32_t layerIndex,
                   int level, int32_t width, int32_t height, int32_t depth, int32_t border,
                   int32_t clientFormat, int32_t clientType, const void* data) {
    texture->lastDefinitionCompressed = 0;
    if (layerIndex == -1) ReleaseLevelImage(context, texture, face, level);
    if (int64_t{width} * height * depth == 0) return 0;
    if (!PrepareLevelForWrite(context, texture, face, level)) {
        ResetFailedLevel(context, texture, face, level);
        return 0;
    }
    if (data == nullptr) {
        FillDefinedPaddedAlpha(context, texture, GetTextureImage(texture, face, level), layerIndex);
        return 1;
    }
    const TextureImage* image = GetTextureImage(texture, face, level);
    PixelStoreState store = *ActiveUnpackStore(context);
    if (border != 0) {
        if (store.rowLength == 0) store.rowLength = width;
        if (store.imageHeight == 0) store.imageHeight = height;
        store.skipPixels += border;
        if (texture->targetIndex != kIndex1D) {
            store.skipRows += border;
            height -= 2 * border;
        }
        if (texture->targetIndex == kIndex3D || texture->targetIndex == kIndex2DArray) {
            store.skipImages += border;
        }
        width -= 2 * border;
        if (width < 0) width = 0;
        if (height < 0) height = 0;
    }
    return UploadTextureImage(context, texture, face, level, layerIndex, 0, 0, 0, width, height,
                              image->layerCount, clientFormat, clientType, &store, data);
}

int UploadTexSubImage(GLContext* context, TextureObject* texture, int face, int level, int32_t x,
                      int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth,
                      int32_t clientFormat, int32_t clientType, const void* data) {
    const TextureImage* image = GetTextureImage(texture, face, level);
    if (image == nullptr) return 0;
    PixelStoreState store = *ActiveUnpackStore(context);
    if (image->border != 0) {
        if (store.rowLength == 0) store.rowLength = width;
        if (store.imageHeight == 0) store.imageHeight = height;
        const auto clip = [](int32_t* offset, int32_t* size, int32_t* skip, int32_t limit) {
            if (*offset < 0) {
                *skip -= *offset;
                *size += *offset;
                *offset = 0;
            }
            if (*size > limit - *offset) *size = limit - *offset;
            if (*size < 0) *size = 0;
        };
        clip(&z, &depth, &store.skipImages, image->layerCount);
        clip(&y, &height, &store.skipRows, image->height);
        clip(&x, &width, &store.skipPixels, image->width);
    }
    if (int64_t{width} * height * depth == 0) return 0;
    if (!PrepareLevelForWrite(context, texture, face, level)) {
        ResetFailedLevel(context, texture, face, level);
        return 0;
    }
    return UploadTextureImage(context, texture, face, level, -1, x, y, z, width, height, depth,
                              clientFormat, clientType, &store, data);
}
