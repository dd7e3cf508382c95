#include "gl/texture/storage/texture_surface.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "dri/settings.h"
#include "gl/core/context_state_word.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_completeness.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/meta/context_resource_access.h"
#include "gl/meta/texture_copies.h"
#include "gl/pixel/format_tokens.h"
#include "gl/texture/storage/level_residency.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_fallbacks.h"
#include "hw/hw_draw.h"
#include "hw/texture_surface_state.h"
#include "os/cache_policy.h"
#include "os/os_buffer.h"
#include "os/surface_layout.h"

#ifndef GL_ETC1_RGB8_OES
#define GL_ETC1_RGB8_OES 0x8D64
#endif

namespace {

// Flags of the allocation description, as the device layout reads them:
// every texture surface carries the texture-limits flag (A 28); a
// multisampled one the multisample flag (A 17); depth storage the depth
// flag (A 3); the ordinary-texture and 128-bit-texel hints are carried
// (A 20, A 21); large resources ask for the 32 KiB placement (B 34); the
// CPU layouts and storage without tiling are linear (B 14), the others
// Y-tiled (B 24).
constexpr int kFlagDepth = 3;
constexpr int kFlagMultisample = 17;
constexpr int kFlagOrdinaryTexture = 20;
constexpr int kFlag128BitTexel = 21;
constexpr int kFlagTextureSurface = 28;
constexpr int kFlagLinear = 14;
constexpr int kFlagTiledY = 24;
constexpr int kFlagLargeResource = 34;

constexpr uint64_t kLargeResourceBytes = 52428799;
constexpr uint32_t kHwFormatRgb8Uint = 0x1C8;
constexpr int kFlushOutOfMemory = 5;
constexpr int kFlushBeforeWrite = 2;

// Storage shapes by target index.
struct StorageShape {
    uint32_t surfaceKind;
    int faces;
    bool layered;
    bool samples;
};

bool ShapeOf(int32_t targetIndex, StorageShape* shape) {
    switch (targetIndex) {
        case 0:
        case 1:
        case 2:
        case 5:
        case 9:
            *shape = {kSurfaceKind2D, 1, false, true};
            return true;
        case 3:
            *shape = {kSurfaceKind3D, 1, false, false};
            return true;
        case 4:
            *shape = {kSurfaceKindCube, 6, false, false};
            return true;
        case 6:
        case 7:
        case 10:
        case 11:
            *shape = {kSurfaceKind2D, 1, true, true};
            return true;
        default:
            return false;
    }
}

bool IsDepthOrStencil(const SurfaceFormatDescriptor* format) {
    return format != nullptr && (format->depthBits > 0 || format->stencilBits > 0);
}

void MarkTexturesDirty(GLContext* context) {
    if (context != nullptr) context->stateWord |= kDirtyTextures | kDirtyComputeTextures;
}

// The first consistent level of the first face (level 0 when none is).
const TextureImage* FirstConsistentImage(const TextureObject* texture) {
    const uint32_t consistent = texture->faces[0].consistentLevels;
    return GetTextureImage(texture, 0, consistent != 0 ? __builtin_ctz(consistent) : 0);
}

uint32_t SliceCountOf(const TextureObject* texture, const StorageShape& shape, int level) {
    const int32_t depth = std::max(texture->storageDepth, 1);
    if (shape.surfaceKind == kSurfaceKind3D)
        return static_cast<uint32_t>(std::max(1, depth >> level));
    if (shape.layered) return static_cast<uint32_t>(depth);
    return 1;
}

bool QuerySubresource(const TextureSurface* surface, const StorageShape& shape, int face, int level,
                      uint32_t slice, SubresourceOffsetRequest* request) {
    *request = SubresourceOffsetRequest{};
    request->mode = 3;
    request->mipLevel = static_cast<uint32_t>(level);
    request->cubeFace = shape.surfaceKind == kSurfaceKindCube ? static_cast<uint32_t>(face) : 7;
    if (shape.surfaceKind == kSurfaceKind3D) {
        request->depthSlice = slice;
    } else {
        request->arrayIndex = slice;
    }
    return SurfaceLayout::GetSubresourceOffset(surface->buffer->layout, request) == 0;
}

// Fills every level's GpuImage (and the layout records sharing reads) from
// the surface's layout. False without memory.
bool FillLevelDescriptors(TextureObject* texture, TextureSurface* surface) {
    StorageShape shape{};
    if (!ShapeOf(texture->targetIndex, &shape)) return false;
    const int levels = std::min<int>(static_cast<int>(surface->levelCount), kTextureMaxLevels);
    for (int face = 0; face < shape.faces; ++face) {
        for (int level = 0; level < levels; ++level) {
            TextureImage* image = EnsureTextureImage(texture, face, level);
            if (image == nullptr) return false;
            ImageStorageDescriptor& d = image->gpuImage;
            SubresourceOffsetRequest first{};
            if (!QuerySubresource(surface, shape, face, level, 0, &first)) return false;
            const uint32_t slices = SliceCountOf(texture, shape, level);
            if (!ResizeSliceTable(&d, slices)) return false;
            d.address = first.byteOffset;
            d.placement[0] = first.tileX;
            d.placement[1] = first.tileY;
            d.placement[2] = first.tileAlignedOffset;
            d.rowPitch = first.pitch;
            d.sliceStride =
                shape.surfaceKind == kSurfaceKind3D || shape.layered ? first.slicePitch : 0;
            d.slices[0] = {0, {first.tileX, first.tileY, first.tileAlignedOffset}};
            for (uint32_t s = 1; s < slices; ++s) {
                SubresourceOffsetRequest r{};
                if (!QuerySubresource(surface, shape, face, level, s, &r)) return false;
                d.slices[s] = {r.byteOffset - first.byteOffset,
                               {r.tileX, r.tileY, r.tileAlignedOffset}};
            }
            // The placement the surface-state and attachment code reads.
            image->address = first.byteOffset;
            image->offset = first.tileAlignedOffset;
            image->tileOffsetX = first.tileX;
            image->tileOffsetY = first.tileY;
            ImageLayoutRecord*& layout = surface->layouts[face][level];
            if (layout == nullptr) layout = CreateImageLayoutRecord();
            if (layout == nullptr || !ImageEntryArray::Resize(layout, slices)) return false;
            for (uint32_t s = 0; s < slices; ++s) {
                layout->entries[s].offset = first.byteOffset + d.slices[s].offset;
                layout->entries[s].pitch = first.pitch;
            }
        }
    }
    return true;
}

void DeleteSurface(GLContext* context, TextureSurface* surface) {
    if (surface == nullptr) return;
    ForgetTextureUnitSlots(context, nullptr, surface->buffer);
    ContextResourceAccess access(context);
    for (auto& face : surface->layouts) {
        for (ImageLayoutRecord*& layout : face) {
            FreeImageLayoutRecord(layout);
            layout = nullptr;
        }
    }
    GpuResource* resource = surface;
    GpuResource::ReleaseAndDelete(resource, &access, &resource);
}

uint32_t MapFlagsOf(int access) {
    switch (access) {
        case 1:
            return kMapRead;
        case 2:
            return kMapWrite;
        default:
            return kMapRead | kMapWrite;
    }
}

// Copies level 0 of every face and slice from one surface to another by
// the CPU, for when the GPU copy declines.
bool CopyLevelZeroByCpu(GLContext* context, TextureObject* texture, TextureSurface* from,
                        TextureSurface* to) {
    StorageShape shape{};
    const TextureImage* base = GetTextureImage(texture, 0, 0);
    if (!ShapeOf(texture->targetIndex, &shape) || base == nullptr) return false;
    ContextResourceAccess access(context);
    auto* source = static_cast<uint8_t*>(from->Map(&access, kMapRead));
    auto* destination = static_cast<uint8_t*>(to->Map(&access, kMapWrite));
    bool copied = source != nullptr && destination != nullptr;
    const uint64_t rowBytes =
        static_cast<uint64_t>(StorageTexelBytes(base->format)) * std::max(base->blockWidth, 0);
    const uint32_t rows = static_cast<uint32_t>(std::max(base->blockHeight, 0));
    for (int face = 0; copied && face < shape.faces; ++face) {
        const uint32_t slices = SliceCountOf(texture, shape, 0);
        for (uint32_t s = 0; copied && s < slices; ++s) {
            SubresourceOffsetRequest a{};
            SubresourceOffsetRequest b{};
            if (!QuerySubresource(from, shape, face, 0, s, &a) ||
                !QuerySubresource(to, shape, face, 0, s, &b)) {
                copied = false;
                break;
            }
            const uint64_t bytes = std::min<uint64_t>({rowBytes, a.pitch, b.pitch});
            for (uint32_t r = 0; r < rows; ++r) {
                std::memcpy(destination + b.byteOffset + uint64_t{r} * b.pitch,
                            source + a.byteOffset + uint64_t{r} * a.pitch, bytes);
            }
        }
    }
    if (source != nullptr) from->Unmap();
    if (destination != nullptr) to->Unmap();
    return copied;
}

}  // namespace

int32_t TranslateSurfaceFormat(int32_t formatCode, int32_t bitsPerTexel) {
    static constexpr int32_t kCompressed[] = {121, 325, 326, 63, 52, 53, 327, 328, 329, 322, 323};
    if (formatCode == 0) {
        switch (bitsPerTexel) {
            case 8:
                return 330;
            case 16:
                return 331;
            case 24:
                return 332;
            case 32:
                return 333;
            case 48:
                return 334;
            case 64:
                return 335;
            case 96:
                return 336;
            default:
                return 337;
        }
    }
    if (formatCode >= 1 && formatCode <= 11) return kCompressed[formatCode - 1];
    if (formatCode >= 12 && formatCode <= 25) return 268 + 2 * (formatCode - 12);
    if (formatCode >= 26 && formatCode <= 39) return 269 + 2 * (formatCode - 26);
    return 337;
}

int32_t SurfaceFormatForCode(uint32_t code) {
    // Window and shared buffers are named by their bits per pixel: the plain
    // layout of that texel size (a storage code's compressed or block
    // layouts never stand for one).
    return code <= kLastBufferFormatCode
               ? TranslateSurfaceFormat(0, static_cast<int32_t>(code))
               : kUnknownCodeSurfaceFormat;
}

void InstallSurfaceFormatForCode() {
    SetSurfaceFormatForCodeFunction(SurfaceFormatForCode);
}

int32_t StorageFormatCode(const SurfaceFormatDescriptor* format) {
    if (format == nullptr) return -1;
    switch (format->compressedFormat) {
        case 0:
            return format->hwFormat == static_cast<int32_t>(kHwFormatRgb8Uint) ? 1 : 0;
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_SRGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RED_RGTC1:
        case GL_COMPRESSED_SIGNED_RED_RGTC1:
            return 2;
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT:
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT:
        case GL_COMPRESSED_RG_RGTC2:
        case GL_COMPRESSED_SIGNED_RG_RGTC2:
            return 3;
        case GL_COMPRESSED_RGB_FXT1_3DFX:
        case GL_COMPRESSED_RGBA_FXT1_3DFX:
            return 4;
        case GL_COMPRESSED_R11_EAC:
        case GL_COMPRESSED_SIGNED_R11_EAC:
            return 5;
        case GL_COMPRESSED_RG11_EAC:
        case GL_COMPRESSED_SIGNED_RG11_EAC:
            return 6;
        case GL_ETC1_RGB8_OES:
            return 7;
        case GL_COMPRESSED_RGB8_ETC2:
        case GL_COMPRESSED_SRGB8_ETC2:
        case GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2:
        case GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2:
            return 8;
        case GL_COMPRESSED_RGBA8_ETC2_EAC:
        case GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC:
            return 9;
        case GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT:
        case GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT:
            return 10;
        case GL_COMPRESSED_RGBA_BPTC_UNORM:
        case GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM:
            return 11;
        default:
            break;
    }
    const uint32_t c = format->compressedFormat;
    if (c >= GL_COMPRESSED_RGBA_ASTC_4x4_KHR && c <= GL_COMPRESSED_RGBA_ASTC_12x12_KHR) {
        return 12 + static_cast<int32_t>(c - GL_COMPRESSED_RGBA_ASTC_4x4_KHR);
    }
    if (c >= GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR &&
        c <= GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR) {
        return 26 + static_cast<int32_t>(c - GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR);
    }
    return -1;
}

bool AllocateSurfaceResource(TextureSurface* surface, GLContext* context, int kind,
                             uint32_t surfaceKind, uint32_t usage, int32_t width, int32_t height,
                             int32_t depth, int32_t layers, int32_t faces, int32_t levels,
                             int32_t samples, int32_t bitsPerTexel, int32_t formatCode,
                             bool tilingAllowed, const SurfaceFormatDescriptor* format,
                             int* status) {
    *status = 2;
    OsDevice* device = context != nullptr ? context->device.device : nullptr;
    if (surface == nullptr || width <= 0 || height <= 0) return false;
    if (device == nullptr) {
        *status = 1;
        return false;
    }
    SurfaceLayoutParams p{};
    p.resourceType = surfaceKind;
    p.format = TranslateSurfaceFormat(formatCode, bitsPerTexel);
    p.cacheUsage = usage;
    p.width = static_cast<uint32_t>(width);
    p.height = static_cast<uint32_t>(height);
    p.depth = static_cast<uint32_t>(std::max(depth, 1));
    p.arraySize = static_cast<uint32_t>(std::max(layers, 1));
    p.highestMipLevel = static_cast<uint32_t>(std::max(levels, 1) - 1);
    p.sampleCount = 1;
    p.flagsA = SurfaceFlag(kFlagTextureSurface);
    if (samples > 1) {
        p.carriedWord1 = 1;
        p.sampleCount = samples == 2 ? 4 : static_cast<uint32_t>(samples);
        p.flagsA |= SurfaceFlag(kFlagMultisample);
        tilingAllowed = false;
    }
    bool linear = !tilingAllowed;
    switch (kind) {
        case kSurfaceOrdinary:
            if (formatCode < 12 || formatCode > 39) {
                uint64_t w = static_cast<uint64_t>(width);
                uint64_t h = static_cast<uint64_t>(height);
                if (format != nullptr && format->compressedFormat != 0 &&
                    format->compressedBlockWidth > 0 && format->compressedBlockHeight > 0) {
                    w = (w + format->compressedBlockWidth - 1) / format->compressedBlockWidth;
                    h = (h + format->compressedBlockHeight - 1) / format->compressedBlockHeight;
                }
                const uint64_t size = static_cast<uint64_t>(std::max(depth, 1)) *
                                      static_cast<uint64_t>(std::max(layers, 1)) *
                                      static_cast<uint64_t>(std::max(faces, 1)) *
                                      static_cast<uint64_t>(std::max(samples, 1)) * h * w *
                                      static_cast<uint64_t>(std::max(bitsPerTexel, 0) / 8);
                const uint64_t counted = levels > 1 ? size + size / 2 : size;
                if (counted > kLargeResourceBytes && tilingAllowed) {
                    p.flagsB |= SurfaceFlag(kFlagLargeResource);
                } else if (bitsPerTexel == 128) {
                    p.flagsA |= SurfaceFlag(kFlag128BitTexel);
                } else {
                    p.flagsA |= SurfaceFlag(kFlagOrdinaryTexture);
                }
            }
            break;
        case kSurfaceDepth:
            p.flagsA |= SurfaceFlag(kFlagOrdinaryTexture) | SurfaceFlag(kFlagDepth);
            break;
        case kSurfaceCpuLayout:
            linear = true;
            break;
        case kSurfaceCpuLayoutLarge:
            if (tilingAllowed) p.flagsB |= SurfaceFlag(kFlagLargeResource);
            linear = true;
            break;
        default:
            return false;
    }
    p.flagsB |= SurfaceFlag(linear ? kFlagLinear : kFlagTiledY);

    OsBuffer* buffer = OsDevice::AllocateBuffer(device, &p, "Texture", status);
    if (buffer == nullptr && *status == kBufferOutOfMemory) {
        // Submitting the batch lets the kernel give back what it held.
        FlushBatch(context, kFlushOutOfMemory);
        OsDevice::NoteBufferUse(device, context->device.commandBuffer);
        buffer = OsDevice::AllocateBuffer(device, &p, "Texture", status);
        if (buffer == nullptr && *status == kBufferOutOfMemory) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
        }
    }
    if (buffer == nullptr) return false;
    const SurfaceLayout* layout = buffer->layout;
    surface->buffer = buffer;
    surface->cpuCached = 1;
    surface->width = SurfaceLayout::GetWidth(layout);
    surface->height = SurfaceLayout::GetHeight(layout);
    surface->layoutWord = layout->desc.depth;
    surface->pitch = SurfaceLayout::GetPitch(layout);
    surface->size = layout->desc.size;
    surface->tiled =
        SurfaceLayout::GetTilingMode(layout) != SurfaceLayout::kTilingModeLinear ? 1 : 0;
    surface->sampleCount = SurfaceLayout::GetSampleCount(layout);
    surface->bitsPerElement = static_cast<uint32_t>(std::max(bitsPerTexel, 0));
    surface->levelCount = layout->desc.highestMipLevel + 1;
    surface->layoutWords[0] = layout->desc.horizontalAlignment;
    surface->layoutWords[1] = layout->desc.verticalAlignment;
    const int32_t policy =
        static_cast<int32_t>(GetResourceCachePolicy(nullptr, static_cast<int32_t>(usage)));
    OsBuffer::SetCachePolicy(buffer, &policy);
    *status = 0;
    return true;
}

int ChooseFinalLayout(GLContext* context, const TextureObject* texture, const TextureImage* image) {
    const TextureImage* first = FirstConsistentImage(texture);
    const SurfaceFormatDescriptor* firstFormat = first != nullptr ? first->format : nullptr;
    if ((context != nullptr && context->request.es != 0) ||
        (image != nullptr && image->level >= 0 && image->level < kTextureMaxLevels &&
         (texture->faces[0].systemLevels >> image->level & 1u) != 0) ||
        texture->storageReallocating != 0 ||
        GetIntSetting(Setting::ZIV_enableNotLockableTextures) == 0 || texture->targetIndex != 1 ||
        texture->name == kFallbackTextureName || texture->memoryLayout == 1 ||
        texture->memoryLayout == 2 ||
        (firstFormat != nullptr &&
         (firstFormat->formatToken == 388 || firstFormat->formatToken == 384) &&
         firstFormat->alphaBits == 0) ||
        (texture->baseWidth <= 1 && texture->baseHeight <= 1 && texture->baseDepth <= 1)) {
        return 1;
    }
    if (texture->lastDefinitionCompressed != 0) return 0;
    const int32_t token = texture->format != nullptr ? texture->format->formatToken : -1;
    const uint32_t formatClass =
        token >= 0 && token < kFormatTokenCount ? TokenLayoutTable[token].formatClass : 0;
    const TextureImage* level0 = GetTextureImage(texture, 0, 0);
    const int32_t imageToken =
        image != nullptr && image->format != nullptr ? image->format->formatToken : -1;
    const uint32_t imageClass = imageToken >= 0 && imageToken < kFormatTokenCount
                                    ? TokenLayoutTable[imageToken].formatClass
                                    : 0;
    if (formatClass == 22 || formatClass == 23 ||
        (level0 != nullptr && level0->format != nullptr && level0->format->compressedFormat != 0) ||
        (imageClass >= 11 && imageClass <= 16) ||
        (firstFormat != nullptr &&
         (HwSurfaceFormatCapability(firstFormat->hwFormat) & kHwCapabilityRender) == 0)) {
        return 1;
    }
    switch (texture->baseInternalFormat) {
        case GL_R3_G3_B2:
        case GL_RGB4:
        case GL_RGB5:
        case GL_RGBA2:
        case GL_RGBA4:
        case GL_RGB5_A1:
        case GL_RGB10_A2:
            return 1;
        default:
            break;
    }
    const PixelStoreState& store = context->pixelStore.current != nullptr
                                       ? *context->pixelStore.current
                                       : context->pixelStore.unpack;
    if (store.skipRows <= 0 && store.skipPixels <= 0 && store.skipImages <= 0) {
        return image != nullptr && image->border != 0 ? 1 : 0;
    }
    return 1;
}

TextureSurface* CreateTextureStorage(GLContext* context, TextureObject* texture,
                                     TextureImage* image, int* status) {
    *status = 2;
    if (image == nullptr) {
        const int base = std::clamp(texture->baseLevel, 0, kTextureMaxLevels - 1);
        image = GetTextureImage(texture, 0, base);
    }
    if (image == nullptr || image->format == nullptr) return nullptr;
    texture->storageWidth = texture->baseWidth;
    texture->storageHeight = texture->baseHeight;
    texture->storageDepth = texture->baseDepth;
    texture->storageInternalFormat = texture->baseInternalFormat;
    int32_t levels = image->level + image->levelsInChain;
    if (texture->storageLevelsPending != 0) {
        if (image->level != 0) {
            texture->storageLevelsPending = 0;
        } else {
            levels = 1;
        }
    }
    const SurfaceFormatDescriptor* format = image->format;
    const int32_t code = StorageFormatCode(format);
    if (code < 0) return nullptr;
    int kind = 0;
    switch (texture->memoryLayout) {
        case 0:
            kind = kSurfaceOrdinary;
            break;
        case 1:
            kind = kSurfaceCpuLayout;
            break;
        case 2:
            kind = kSurfaceCpuLayoutLarge;
            break;
        default:
            return nullptr;
    }
    if (IsDepthOrStencil(format)) kind = kSurfaceDepth;
    // Buffer textures and proxies never get storage: tested before anything
    // is allocated.
    StorageShape shape{};
    if (!ShapeOf(texture->targetIndex, &shape)) return nullptr;
    texture->storageLayoutCurrent =
        static_cast<uint8_t>(ChooseFinalLayout(context, texture, image));
    MarkTexturesDirty(context);
    texture->surfaceStateBuilt = 0;
    auto* surface = new TextureSurface();
    if (surface == nullptr) {
        texture->storage = nullptr;
        return nullptr;
    }
    texture->storage = surface;
    const int32_t texelBits = static_cast<int32_t>(StorageTexelBytes(format) * 8);
    if (texture->targetIndex == 6 && !IsDepthOrStencil(format) &&
        uint64_t{StorageTexelBytes(format)} *
                static_cast<uint64_t>(std::max(texture->baseWidth, 0)) *
                static_cast<uint64_t>(std::max(texture->baseDepth, 0)) >
            1048576 &&
        image->level == 0) {
        levels = 1;
    }
    const int32_t depth = shape.surfaceKind == kSurfaceKind3D ? texture->baseDepth : 1;
    const int32_t layers = shape.layered ? texture->baseDepth : 1;
    const int32_t samples = shape.samples ? texture->baseSamples : 1;
    if (!AllocateSurfaceResource(surface, context, kind, shape.surfaceKind, kUsageTexture,
                                 texture->baseWidth, texture->baseHeight, depth, layers,
                                 shape.faces, levels, samples, texelBits, code,
                                 texture->storageLayoutCurrent != 0, format, status) ||
        surface->buffer == nullptr || !FillLevelDescriptors(texture, surface)) {
        DeleteSurface(context, surface);
        texture->storage = nullptr;
        if (*status == 0) *status = 3;
        return nullptr;
    }
    return surface;
}

bool MakeStorageCurrent(GLContext* context, TextureObject* texture, int) {
    auto* old = GetTextureStorage(texture);
    if (old == nullptr) {
        texture->storageLayoutCurrent = 1;
        return true;
    }
    if (texture->storageLayoutCurrent != 0) return true;
    if (EnsureTextureSurfaceState(context, texture) == 0) return false;
    // The copies read the old storage through the state built for it.
    uint32_t from[8];
    std::memcpy(from, texture->hwPrimaryState, sizeof(from));
    const int32_t kept[3] = {texture->storageWidth, texture->storageHeight, texture->storageDepth};
    const uint32_t keptFormat = texture->storageInternalFormat;
    texture->storage = nullptr;
    texture->storageReallocating = 1;
    int status = 0;
    TextureSurface* fresh = CreateTextureStorage(context, texture, nullptr, &status);
    texture->storageReallocating = 0;
    bool copied = fresh != nullptr && EnsureTextureSurfaceState(context, texture) != 0;
    if (copied) {
        const int levels = std::min<int>(static_cast<int>(fresh->levelCount), kTextureMaxLevels);
        uint32_t to[8];
        std::memcpy(to, texture->hwPrimaryState, sizeof(to));
        for (int level = 0; level < levels; ++level) {
            TextureImage* image = GetTextureImage(texture, 0, level);
            const int32_t width = image != nullptr ? image->width : 0;
            const int32_t height = image != nullptr ? image->height : 0;
            // A level never defined has nothing to copy.
            const int ok =
                width <= 0 || height <= 0 ||
                CopyTextureLevel(context, texture, level, width, height, old, fresh, from, to);
            if (image != nullptr) {
                const uint32_t bytes =
                    texture->format != nullptr ? StorageTexelBytes(texture->format) : 0;
                image->systemImage.rowPitch =
                    (bytes * static_cast<uint32_t>(std::max(image->blockWidth, 0)) + 3) & ~3u;
            }
            if (ok == 0) {
                copied = false;
                break;
            }
        }
    }
    if (copied) {
        ++texture->imageGeneration;
        DeleteSurface(context, old);
        context->stateWord |= kDirtyDrawFramebuffer | kDirtyReadFramebuffer;
        // Attachments of the texture render into the new storage from now
        // on: the bound framebuffers read their surfaces again at once,
        // others when they are next validated.
        Framebuffer* read = ContextReadFramebuffer(context);
        Framebuffer* draw = ContextDrawFramebuffer(context);
        if (read != nullptr) RefreshTextureAttachments(read, context, GL_FRAMEBUFFER);
        if (draw != nullptr && draw != read)
            RefreshTextureAttachments(draw, context, GL_FRAMEBUFFER);
        return true;
    }
    // The old storage stays, with the levels placed as it lays them out.
    texture->storageLayoutCurrent = 0;
    DeleteSurface(context, fresh);
    texture->storage = old;
    texture->storageWidth = kept[0];
    texture->storageHeight = kept[1];
    texture->storageDepth = kept[2];
    texture->storageInternalFormat = keptFormat;
    FillLevelDescriptors(texture, old);
    texture->surfaceStateBuilt = 0;
    return false;
}

bool GrowTextureStorage(TextureSurface* old, GLContext* context, TextureObject* texture, int face,
                        int level) {
    texture->storage = nullptr;
    int status = 0;
    TextureSurface* fresh =
        CreateTextureStorage(context, texture, GetTextureImage(texture, face, level), &status);
    if (fresh == nullptr) {
        texture->storage = old;
        FillLevelDescriptors(texture, old);
        return false;
    }
    StorageShape shape{};
    ShapeOf(texture->targetIndex, &shape);
    const TextureImage* base = GetTextureImage(texture, 0, 0);
    if (base != nullptr && base->width > 0 && base->height > 0) {
        // Level 0 of every face and slice is copied by the GPU, each from
        // where the old surface lays it out to where the new one does.
        bool copied = true;
        for (int f = 0; f < shape.faces && copied; ++f) {
            const uint32_t slices = SliceCountOf(texture, shape, 0);
            for (uint32_t s = 0; s < slices && copied; ++s) {
                SubresourceOffsetRequest a{};
                SubresourceOffsetRequest b{};
                copied = QuerySubresource(old, shape, f, 0, s, &a) &&
                         QuerySubresource(fresh, shape, f, 0, s, &b) &&
                         CopyTextureSubresource(context, texture, old, fresh, base->width,
                                                base->height, a.tileAlignedOffset, a.tileX, a.tileY,
                                                b.tileAlignedOffset, b.tileX, b.tileY) != 0;
            }
        }
        // Level 0's contents must survive the growth: the CPU copies what
        // the GPU declined.
        if (!copied && !CopyLevelZeroByCpu(context, texture, old, fresh)) {
            DeleteSurface(context, fresh);
            texture->storage = old;
            FillLevelDescriptors(texture, old);
            return false;
        }
    }
    DeleteSurface(context, old);
    return true;
}

namespace {

// True when no face has a level above 0 defined: a first definition of
// level 0 then allocates that level alone.
bool OnlyLevelZeroDefined(const TextureObject* texture) {
    for (int face = 0; face < kTextureMaxFaces; ++face) {
        for (int level = 1; level < kTextureMaxLevels; ++level) {
            const TextureImage* image = GetTextureImage(texture, face, level);
            if (image != nullptr && image->width > 0) return false;
        }
    }
    return true;
}

}  // namespace

bool GrowPendingStorage(GLContext* context, TextureObject* texture) {
    TextureSurface* storage = GetTextureStorage(texture);
    if (texture->storageLevelsPending == 0 || storage == nullptr) return true;
    const int base = std::clamp(texture->baseLevel, 0, kTextureMaxLevels - 1);
    texture->storageLevelsPending = 0;
    if (GetTextureImage(texture, 0, base) == nullptr ||
        !GrowTextureStorage(storage, context, texture, 0, base)) {
        texture->storageLevelsPending = 1;
        return false;
    }
    return true;
}

bool PrepareLevelForWrite(GLContext* context, TextureObject* texture, int face, int level) {
    if (face < 0 || face >= kTextureMaxFaces || level < 0 || level >= kTextureMaxLevels)
        return false;
    TextureImage* image = GetTextureImage(texture, face, level);
    if (image == nullptr) return false;
    TextureFace& f = texture->faces[face];
    const uint32_t bit = 1u << level;
    const bool multisample = texture->targetIndex == 9 || texture->targetIndex == 10;
    const auto toSystem = [&] {
        if (multisample || AllocateSystemLevel(context, texture, face, image) == nullptr)
            return false;
        image->currentImage = &image->systemImage;
        return true;
    };
    if (image->currentImage != nullptr) {
        if (image->systemImage.address != 0) {
            ReleaseLevelGpuImage(context, texture, face, level);
        } else if (const TextureSurface* storage = GetTextureStorage(texture)) {
            const OsBuffer* buffer = storage->buffer;
            const uint64_t submitted = context->device.batch.submittedStamp;
            if (buffer != nullptr &&
                (submitted < buffer->firstBatchStamp || submitted < buffer->secondBatchStamp)) {
                FlushBatch(context, kFlushBeforeWrite);
            }
        }
        return true;
    }
    if ((f.consistentLevels & bit) == 0) return toSystem();
    TextureSurface* storage = GetTextureStorage(texture);
    if (storage == nullptr) {
        ++texture->imageGeneration;
        // A texture defined level 0 first holds that level alone until a
        // further level is written, so that a large chain is not allocated
        // before it is needed.
        texture->storageLevelsPending =
            level == 0 && texture->immutable == 0 && !multisample && texture->targetIndex != 6 &&
                    image->levelsInChain > 1 && OnlyLevelZeroDefined(texture)
                ? 1
                : 0;
        int status = 0;
        storage = CreateTextureStorage(context, texture, image, &status);
        if (storage == nullptr) {
            if (status == 2) return false;
            return toSystem();
        }
    } else if ((texture->storageLevelsPending != 0 && level > 0) ||
               (texture->targetIndex == 6 && static_cast<uint32_t>(level) >= storage->levelCount)) {
        if (!GrowTextureStorage(storage, context, texture, face, level)) return false;
        texture->storageLevelsPending = 0;
    }
    image->currentImage = &image->gpuImage;
    f.gpuLevels |= bit;
    return true;
}

void ReleaseLevelGpuImage(GLContext* context, TextureObject* texture, int face, int level) {
    if (face < 0 || face >= kTextureMaxFaces || level < 0 || level >= kTextureMaxLevels) return;
    TextureFace& f = texture->faces[face];
    const uint32_t bit = 1u << level;
    TextureImage* image = GetTextureImage(texture, face, level);
    if ((f.gpuLevels & bit) != 0) {
        if (image != nullptr) {
            image->currentImage = image->systemImage.address != 0 ? &image->systemImage : nullptr;
        }
        f.gpuLevels &= ~bit;
    }
    if (texture->storage == nullptr) return;
    for (const TextureFace& each : texture->faces) {
        if (each.gpuLevels != 0) return;
    }
    // No level is left in the storage: it goes.
    for (auto& faceImages : texture->images) {
        for (TextureImage* each : faceImages) {
            if (each == nullptr) continue;
            if (each->currentImage == &each->gpuImage) each->currentImage = nullptr;
            ResetSliceTable(&each->gpuImage);
            each->gpuImage = ImageStorageDescriptor{};
            each->gpuImage.slices = &each->gpuImage.inlineSlice;
        }
    }
    DeleteSurface(context, GetTextureStorage(texture));
    texture->storage = nullptr;
    texture->surfaceStateBuilt = 0;
}

bool MoveLevelsToSystemMemory(GLContext* context, TextureObject* texture, int redefinedFace) {
    for (int face = 0; face < kTextureMaxFaces; ++face) {
        TextureFace& f = texture->faces[face];
        for (int level = 0; level < kTextureMaxLevels; ++level) {
            const uint32_t bit = 1u << level;
            if ((f.gpuLevels & bit) == 0) continue;
            TextureImage* image = GetTextureImage(texture, face, level);
            const bool keep = (level > 0 || face != redefinedFace) && (f.staleLevels & bit) == 0 &&
                              image != nullptr;
            if (keep && image->systemImage.address == 0) {
                if (AllocateSystemLevel(context, texture, face, image) == nullptr) return false;
                if (MapTextureLevel(context, texture, image, 1)) {
                    CopyLevelImage(image, &image->systemImage, &image->gpuImage);
                }
                UnmapTextureLevel(context, texture, image);
            }
            if (image != nullptr && image->currentImage == &image->gpuImage) {
                // A stale level keeps nothing of the storage.
                image->currentImage =
                    keep || image->systemImage.address != 0 ? &image->systemImage : nullptr;
            }
            f.gpuLevels &= ~bit;
        }
    }
    return true;
}

namespace {

// Whether a level's record fits the place the storage lays out for it. A
// level of another size or format (a cube face defined at another size
// than the others) stays apart in system memory until it agrees.
bool LevelFitsStorage(const TextureObject* texture, const TextureImage* image, int level) {
    const auto halved = [level](int32_t size) {
        return std::max(level < 31 ? size >> level : 0, 1);
    };
    return image->width == halved(texture->storageWidth) &&
           image->height == halved(texture->storageHeight) &&
           image->internalFormat == texture->storageInternalFormat;
}

}  // namespace

void MoveLevelsToStorage(GLContext* context, TextureObject* texture, uint32_t levelMask) {
    const TextureSurface* storage = GetTextureStorage(texture);
    if (storage == nullptr) return;
    const int faces = std::max(TextureFaceCount(texture), 1);
    uint32_t apart[kTextureMaxFaces] = {};
    for (int face = 0; face < faces; ++face) {
        TextureFace& f = texture->faces[face];
        for (int level = 0; level < kTextureMaxLevels; ++level) {
            const uint32_t bit = 1u << level;
            TextureImage* image = GetTextureImage(texture, face, level);
            if ((levelMask & bit) == 0 || (f.gpuLevels & bit) != 0 || image == nullptr ||
                image->systemImage.address == 0 ||
                static_cast<uint32_t>(level) >= storage->levelCount) {
                continue;
            }
            if (!LevelFitsStorage(texture, image, level)) {
                apart[face] |= bit;
                continue;
            }
            image->currentImage = &image->gpuImage;
            if (!MapTextureLevel(context, texture, image, 2)) {
                UnmapTextureLevel(context, texture, image);
                image->currentImage = &image->systemImage;
                return;
            }
            CopyLevelImage(image, &image->gpuImage, &image->systemImage);
            UnmapTextureLevel(context, texture, image);
            f.gpuLevels |= bit;
            FreeSystemLevel(image);
            f.systemLevels &= ~bit;
            image->currentImage = &image->gpuImage;
        }
    }
    // Levels the storage holds count as held there on every face.
    const uint32_t held = storage->levelCount >= 32 ? ~0u : (1u << storage->levelCount) - 1;
    for (int face = 0; face < faces; ++face)
        texture->faces[face].gpuLevels |= levelMask & held & ~apart[face];
}

bool EnsureTextureStorage(GLContext* context, TextureObject* texture, uint32_t levelMask) {
    TextureSurface* storage = GetTextureStorage(texture);
    bool holdsContents = false;
    for (const TextureFace& f : texture->faces)
        holdsContents |= (f.systemLevels | f.gpuLevels) != 0;
    // Levels that hold nothing yet get their storage when first written.
    if (storage == nullptr && !holdsContents) return true;
    if (storage == nullptr || texture->storageWidth != texture->baseWidth ||
        texture->storageHeight != texture->baseHeight ||
        texture->storageDepth != texture->baseDepth ||
        texture->storageInternalFormat != texture->baseInternalFormat) {
        if (storage != nullptr) {
            // Levels still placed in the old storage keep their contents,
            // the base levels of every face too: none is being redefined.
            if (!MoveLevelsToSystemMemory(context, texture, -1)) return false;
            DeleteSurface(context, storage);
            texture->storage = nullptr;
        }
        ++texture->imageGeneration;
        int status = 0;
        if (CreateTextureStorage(context, texture, nullptr, &status) == nullptr &&
            CreateTextureStorage(context, texture, nullptr, &status) == nullptr) {
            return false;
        }
    }
    // Levels above 0 that are to move in need the whole chain first.
    uint32_t held = 0;
    for (const TextureFace& f : texture->faces) held |= f.systemLevels;
    if ((levelMask & held & ~1u) != 0 && !GrowPendingStorage(context, texture)) return false;
    MoveLevelsToStorage(context, texture, levelMask);
    texture->storagePrepared = 1;
    return true;
}

bool EnsureTextureStorageForImage(GLContext* context, TextureObject* texture, TextureImage*) {
    if (texture->storage != nullptr) {
        texture->storagePrepared = 1;
        return true;
    }
    return EnsureTextureStorage(context, texture, ~0u);
}

bool MapTextureLevel(GLContext* context, TextureObject* texture, TextureImage* image, int access) {
    if (image->mapCount > 0) {
        ++image->mapCount;
        return image->currentImage != nullptr && image->currentImage->address != 0;
    }
    if (auto* storage = GetTextureStorage(texture)) {
        // Linear storage that cannot be re-laid is mapped as it is: its
        // contents are valid there.
        if (texture->storageLayoutCurrent == 0) MakeStorageCurrent(context, texture, 0);
        storage = GetTextureStorage(texture);
        ContextResourceAccess resourceAccess(context);
        void* base = nullptr;
        for (int attempt = 0; attempt < 2 && base == nullptr; ++attempt) {
            base = storage->Map(&resourceAccess, MapFlagsOf(access));
            if (GetTextureImage(texture, 0, 0) == nullptr) base = nullptr;
        }
        if (base == nullptr) return false;
        image->gpuImage.address += reinterpret_cast<uintptr_t>(base);
        TextureImage* first = GetTextureImage(texture, 0, 0);
        if (first != image) first->gpuImage.address += reinterpret_cast<uintptr_t>(base);
    }
    image->mapCount = 1;
    return image->currentImage != nullptr && image->currentImage->address != 0;
}

void UnmapTextureLevel(GLContext*, TextureObject* texture, TextureImage* image) {
    if (image->mapCount > 1) {
        --image->mapCount;
        return;
    }
    if (image->mapCount != 1) return;
    image->mapCount = 0;
    auto* storage = GetTextureStorage(texture);
    if (storage == nullptr || storage->cpuPointer == nullptr) return;
    const auto base = reinterpret_cast<uintptr_t>(storage->cpuPointer);
    storage->Unmap();
    image->gpuImage.address -= base;
    TextureImage* first = GetTextureImage(texture, 0, 0);
    if (first != nullptr && first != image) first->gpuImage.address -= base;
}

void AttachSharedStorage(GLContext* context, TextureObject* texture, int face, int level,
                         const ImageStorageDescriptor* descriptor, uint32_t globalName) {
    ReleaseAllLevelImages(context, texture);
    if (texture->storage != nullptr) {
        DeleteSurface(context, GetTextureStorage(texture));
        texture->storage = nullptr;
    }
    ++texture->imageGeneration;
    texture->storageWidth = texture->baseWidth;
    texture->storageHeight = texture->baseHeight;
    texture->storageDepth = texture->baseDepth;
    texture->storageInternalFormat = texture->baseInternalFormat;
    MarkTexturesDirty(context);
    texture->surfaceStateBuilt = 0;
    TextureImage* image = GetTextureImage(texture, face, level);
    auto* surface = new TextureSurface();
    if (surface == nullptr || image == nullptr || context == nullptr) {
        delete surface;
        return;
    }
    texture->storage = surface;
    static constexpr uint32_t kPlaneFormats[4] = {354, 359, 236, 371};
    uint32_t width = static_cast<uint32_t>(std::max(texture->baseWidth, 0));
    uint32_t height = static_cast<uint32_t>(std::max(texture->baseHeight, 0));
    uint32_t bits = StorageTexelBytes(image->format) * 8;
    // Plane layouts name their format; other textures the format of their
    // texel size, as their own storage would have.
    const int32_t planeFormat = texture->planarKind >= 1 && texture->planarKind <= 4
                                    ? static_cast<int32_t>(kPlaneFormats[texture->planarKind - 1])
                                    : TranslateSurfaceFormat(0, static_cast<int32_t>(bits));
    OsBuffer* buffer = OsDevice::OpenSharedBuffer(context->device.device, globalName, &width,
                                                  &height, &bits, planeFormat);
    bool ok = buffer != nullptr;
    if (ok) {
        const SurfaceLayout* layout = buffer->layout;
        surface->buffer = buffer;
        surface->cpuCached = 1;
        surface->width = SurfaceLayout::GetWidth(layout);
        surface->height = SurfaceLayout::GetHeight(layout);
        surface->pitch = buffer->pitch;
        surface->bitsPerElement = SurfaceLayout::GetBitsPerElement(layout);
        surface->levelCount = 0;
        surface->size = layout->desc.size;
        ImageStorageDescriptor& d = image->gpuImage;
        if (descriptor != nullptr) {
            const uint32_t count = std::max(descriptor->sliceCount, 1u);
            ok = ResizeSliceTable(&d, count);
            if (ok) {
                SliceEntry* slices = d.slices;
                const ImageStorageDescriptor copy = *descriptor;
                d.address = copy.address;
                std::memcpy(d.placement, copy.placement, sizeof(d.placement));
                d.rowPitch = copy.rowPitch;
                d.sliceStride = copy.sliceStride;
                for (uint32_t s = 0; s < count; ++s) slices[s] = copy.slices[s];
                surface->pitch = copy.rowPitch;
            }
        } else {
            ok = ResizeSliceTable(&d, static_cast<uint32_t>(std::max(texture->baseDepth, 1)));
            d.address = 0;
            d.rowPitch = surface->pitch;
        }
    }
    if (!ok) {
        DeleteSurface(context, surface);
        texture->storage = nullptr;
    }
    image->currentImage = &image->gpuImage;
    texture->faces[face].gpuLevels |= 1u << level;
}

void ReleaseTextureStorage(GLContext* context, TextureObject* texture) {
    if (texture->storage != nullptr) {
        DeleteSurface(context, GetTextureStorage(texture));
        texture->storage = nullptr;
    }
    for (auto& faceImages : texture->images) {
        for (TextureImage* image : faceImages) {
            if (image == nullptr) continue;
            FreeSystemLevel(image);
            ResetSliceTable(&image->gpuImage);
            image->currentImage = nullptr;
        }
    }
    for (TextureFace& f : texture->faces) f.gpuLevels = f.systemLevels = 0;
}
