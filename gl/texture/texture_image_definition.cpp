#include "gl/texture/texture_image_definition.h"

#include <GL/glext.h>

#include "dri/settings.h"
#include "dri/version_tables.h"
#include "gl/core/buffer_object.h"
#include "gl/core/context_state_word.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/core/sync_objects.h"
#include "gl/meta/aux_surface_record.h"
#include "gl/pixel/client_image.h"
#include "gl/state/pixel_buffer_source.h"
#include "gl/texture/state_stamp.h"
#include "gl/texture/storage/level_residency.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/storage/texture_surface.h"
#include "gl/texture/storage/texture_upload.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_completeness.h"
#include "gl/texture/texture_image_entry_points.h"
#include "gl/texture/texture_level_sizes.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_object_operations.h"

namespace {

// A generic compressed format that chose no compressed row names the image
// by its base format: GL never records a generic compressed format. (The
// sRGB colour ones keep their sRGB name, which render targets read.)
uint32_t UncompressedFormatOf(uint32_t internalFormat) {
    switch (internalFormat) {
        case GL_COMPRESSED_ALPHA:
            return GL_ALPHA;
        case GL_COMPRESSED_LUMINANCE:
            return GL_LUMINANCE;
        case GL_COMPRESSED_LUMINANCE_ALPHA:
            return GL_LUMINANCE_ALPHA;
        case GL_COMPRESSED_INTENSITY:
            return GL_INTENSITY;
        case GL_COMPRESSED_RED:
            return GL_RED;
        case GL_COMPRESSED_RG:
            return GL_RG;
        case GL_COMPRESSED_RGB:
            return GL_RGB;
        case GL_COMPRESSED_RGBA:
            return GL_RGBA;
        case GL_COMPRESSED_SRGB:
            return GL_SRGB;
        case GL_COMPRESSED_SRGB_ALPHA:
            return GL_SRGB_ALPHA;
        case GL_COMPRESSED_SLUMINANCE:
            return GL_LUMINANCE;
        case GL_COMPRESSED_SLUMINANCE_ALPHA:
            return GL_LUMINANCE_ALPHA;
        default:
            return internalFormat;
    }
}

constexpr int32_t kCompressedClientFormat = 28;

bool IsArrayIndex(int32_t index) {
    return index == 6 || index == 7 || index == 10 || index == 11;
}

bool IsCubeIndex(int32_t index) {
    return index == 4 || index == 11 || index == 16 || index == 21;
}

bool IsEs(const GLContext* context) {
    return context->request.es != 0;
}

// Unsized ES internal formats remember the client type of their data.
bool IsUnsizedFormat(uint32_t internalFormat) {
    switch (internalFormat) {
        case GL_RGBA:
        case GL_RGB:
        case GL_ALPHA:
        case GL_LUMINANCE:
        case GL_LUMINANCE_ALPHA:
            return true;
        default:
            return false;
    }
}

void ClearImage(TextureImage* image) {
    image->width = image->height = image->layerCount = 0;
    image->border = 0;
    image->internalFormat = 0;
    image->givenCompressedFormat = 0;
    image->samples = 0;
    image->format = NoFormatDescriptor();
}

// The image fields a definition derives from its sizes and format.
void SetDerivedFields(TextureImage* image, int32_t targetIndex) {
    const SurfaceFormatDescriptor* f = image->format;
    const bool compressed = f != nullptr && f->compressedFormat != 0;
    image->blockWidth =
        compressed ? CeilDivide(image->width, f->compressedBlockWidth) : image->width;
    image->blockHeight =
        compressed ? CeilDivide(image->height, f->compressedBlockHeight) : image->height;
    if (targetIndex == 2) {
        image->log2Width = image->log2Height = 15;
        image->log2Depth = 0;
    } else {
        image->log2Width = FloorLog2(image->width);
        image->log2Height = FloorLog2(image->height);
        image->log2Depth = FloorLog2(image->layerCount);
    }
}

int32_t ChainLength(const TextureImage* image, int32_t targetIndex) {
    if (image->width == 0) return 0;
    if (targetIndex == 9 || targetIndex == 10) return 1;
    int32_t size = image->width > image->height ? image->width : image->height;
    if (!IsArrayIndex(targetIndex) && image->layerCount > size) size = image->layerCount;
    return 1 + FloorLog2(size);
}

// Pre-sets the chain below the base level for automatic generation.
void PresetChain(TextureObject* texture, int face, const TextureImage* base, int32_t chain) {
    const int32_t index = texture->targetIndex;
    for (int32_t i = 1; i < chain && base->level + i < kTextureMaxLevels; ++i) {
        TextureImage* image = EnsureTextureImage(texture, face, base->level + i);
        if (image == nullptr) return;
        image->width = Halved(base->width, i);
        image->height = Halved(base->height, i);
        image->layerCount = IsArrayIndex(index) ? base->layerCount : Halved(base->layerCount, i);
        image->format = base->format;
        image->internalFormat = base->internalFormat;
        image->clientType = base->clientType;
        image->border = base->border;
        image->samples = base->samples;
        image->content = image;
        SetDerivedFields(image, index);
        image->levelsInChain = chain - i;
    }
}

}  // namespace

int32_t RoundTextureSamples(int32_t samples) {
    if (samples <= 1) return 1;
    if (samples == 2) return 2;
    if (samples <= 4) return 4;
    return 8;
}

PlaneUnpackStore::PlaneUnpackStore(GLContext* context)
    : context_(context), saved_(context->pixelStore.current) {
    store_ = saved_ != nullptr ? *saved_ : context->pixelStore.unpack;
    store_.skipImages = 0;
    store_.imageHeight = 0;
    context->pixelStore.current = &store_;
}

PlaneUnpackStore::~PlaneUnpackStore() {
    context_->pixelStore.current = saved_;
}

GLenum ResolveUnpackData(GLContext* context, const void** data, int32_t width, int32_t height,
                         int32_t depth, uint64_t imageSize, int32_t clientFormat,
                         int32_t clientType) {
    const bool compressed = clientFormat == kCompressedClientFormat;
    const uint64_t need = compressed
                              ? imageSize
                              : ComputeClientImageSize(context, kUnpackDirection, width, height,
                                                       depth, static_cast<uint32_t>(clientType),
                                                       static_cast<uint32_t>(clientFormat));
    const uint32_t alignment =
        compressed ? 1 : PixelBufferOffsetAlignment(static_cast<uint32_t>(clientType));
    return ResolvePixelBufferSource(context, kPixelUnpackBufferIndex, need, alignment, data);
}

bool CheckOrSetBaseImage(const GLContext* context, TextureObject* texture,
                         const TextureImage* image) {
    if (texture->baseInternalFormat != 0) {
        const int s = image->level;
        const int32_t w = Halved(texture->baseWidth, s);
        const int32_t h = Halved(texture->baseHeight, s);
        const int32_t d =
            IsArrayIndex(texture->targetIndex) ? texture->baseDepth : Halved(texture->baseDepth, s);
        const bool matches = image->internalFormat == texture->baseInternalFormat &&
                             (!IsEs(context) || image->clientType == texture->baseClientType) &&
                             image->width == w && image->height == h && image->layerCount == d &&
                             image->samples == texture->baseSamples;
        if (matches) return true;
        if ((texture->baseWidth >> s) == 0 && (texture->baseHeight >> s) == 0 &&
            (texture->baseDepth >> s) == 0) {
            return false;
        }
        if (image->level != 0) return false;
    }
    RecordLevelZeroSummary(texture, image);
    return true;
}

GLenum CheckTextureSizeLimits(const GLContext* context, int32_t index, int level, int32_t width,
                              int32_t height, int32_t depth) {
    const LevelZeroSize s = ImpliedLevelZeroSize(index, level, width, height, depth);
    const ContextLimits& limits = context->limits;
    const uint64_t limit =
        static_cast<uint64_t>(IsCubeIndex(index)          ? limits.maxCubeMapTextureSize
                              : index == 3 || index == 15 ? limits.max3DTextureSize
                                                          : limits.maxTextureSize);
    const bool layered = index == 6 || index == 7 || index == 10 || index == 11 || index == 17 ||
                         index == 18 || index == 20 || index == 21;
    const uint64_t depthLimit =
        layered ? static_cast<uint64_t>(limits.maxArrayTextureLayers) : limit;
    if (s.width > limit || s.height > limit || s.depth > depthLimit) return GL_INVALID_VALUE;
    return 0;
}

void DefineTextureImage(GLContext* context, int32_t index, int face, int level, int32_t samples,
                        uint32_t internalFormat, int32_t width, int32_t height, int32_t depth,
                        int32_t border, uint64_t imageSize, int32_t clientFormat,
                        int32_t clientType, const void* data) {
    if (index < 0 || index > 21 || level < 0 || level >= kTextureMaxLevels) return;
    TextureObject* texture =
        BoundTexture(context, context->glState.textures.activeTextureUnit, index);
    if (texture == nullptr) return;
    const bool proxy = index >= 12;
    int32_t w = width - 2 * border;
    int32_t h = height - 2 * border;
    int32_t d = 1;
    int32_t cubeFace = -1;
    const SurfaceFormatDescriptor* format = nullptr;
    switch (index) {
        case 0:
        case 12:
            format =
                SelectTextureFormat1D(context, internalFormat, clientFormat, clientType, texture);
            h = 1;
            break;
        case 1:
        case 9:
        case 13:
        case 19:
            format = SelectTextureFormatWithOverrides(context, internalFormat, clientFormat,
                                                      clientType, texture);
            break;
        case 2:
        case 14:
            format = SelectTextureFormatWithOverrides(context, internalFormat, clientFormat,
                                                      clientType, texture);
            w = width;
            h = height;
            break;
        case 3:
        case 15:
            format = SelectTextureFormatWithOverrides(context, internalFormat, clientFormat,
                                                      clientType, texture);
            d = depth - 2 * border;
            break;
        case 4:
        case 16:
            format = SelectTextureFormatWithOverrides(context, internalFormat, clientFormat,
                                                      clientType, texture);
            if (GetIntSetting(Setting::ZIV_glslIntCubeTexSample) == 0 && clientFormat >= 11 &&
                clientFormat <= 16) {
                d = 6;
                cubeFace = face;
                face = 0;
            }
            break;
        case 6:
        case 17:
            format =
                SelectTextureFormat1D(context, internalFormat, clientFormat, clientType, texture);
            h = 1;
            d = depth;
            break;
        case 7:
        case 10:
        case 11:
        case 18:
        case 20:
        case 21:
            format = SelectTextureFormatWithOverrides(context, internalFormat, clientFormat,
                                                      clientType, texture);
            d = depth;
            break;
        default:  // external and buffer textures get their images elsewhere
            return;
    }
    if (format == nullptr) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (imageSize > 0 && format->compressedBlockWidth > 0 && format->compressedBlockHeight > 0) {
        const uint64_t blocks =
            static_cast<uint64_t>(CeilDivide(width, format->compressedBlockWidth)) *
            static_cast<uint64_t>(CeilDivide(height, format->compressedBlockHeight)) *
            static_cast<uint64_t>(depth > 0 ? depth : 1);
        if (imageSize != blocks * StorageTexelBytes(format)) {
            RecordGLError(context, GL_INVALID_VALUE);
            return;
        }
    }
    if (texture->immutable) {
        RecordGLErrorWithMessage(context, GL_INVALID_OPERATION,
                                 "GL_INVALID_OPERATION - attempt to modify immutable texture "
                                 "object.");
        return;
    }
    samples = RoundTextureSamples(samples);
    if ((texture->memoryLayout == 1 || texture->memoryLayout == 2) && format->depthBits > 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (cubeFace != -1) {
        if (IsCubeIndex(texture->targetIndex) && texture->aliasTargetIndex == -1) {
            texture->aliasTargetIndex = texture->targetIndex;
            if (texture->targetIndex == 4) texture->targetIndex = 7;
            if (texture->targetIndex == 16) texture->targetIndex = 18;
            texture->stamp = NextStateStamp();
        }
    } else {
        texture->aliasTargetIndex = -1;
        texture->targetIndex = index;
        texture->stamp = NextStateStamp();
    }
    uint32_t recordedFormat = format->compressedFormat != 0 ? format->compressedFormat
                                                            : UncompressedFormatOf(internalFormat);
    const bool empty = int64_t{w} * h * d == 0;
    if (empty) {
        recordedFormat = 1;
        format = NoFormatDescriptor();
        w = h = d = 0;
        border = 0;
    }
    TextureImage* image = EnsureTextureImage(texture, face, level);
    if (image == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    if (const GLenum error = CheckTextureSizeLimits(context, index, level, w, h, d)) {
        ClearImage(image);
        if (!proxy) RecordGLError(context, error);
        return;
    }
    RecursiveLockGuard guard(context->textures != nullptr ? context->textures->lock : nullptr);
    if (!proxy && texture->bindCount > 1) FlushContext(context, 2);
    const bool relayout =
        level == 0 && texture->baseInternalFormat != 0 &&
        (texture->format == nullptr || format->formatToken != texture->format->formatToken ||
         w != (texture->baseWidth > 1 ? texture->baseWidth : 1) ||
         h != (texture->baseHeight > 1 ? texture->baseHeight : 1) ||
         d != (texture->baseDepth > 1 ? texture->baseDepth : 1) || samples != texture->baseSamples);
    // What framebuffers rendered into the texture (fast clears, separate
    // stencil) lands in its storage before the level is replaced or the
    // storage moves: resolved later, it would overwrite the new image.
    if (!proxy) FinishTextureRendering(context, texture);
    // The storage is laid out anew further down: it first takes its final
    // layout for the levels as they are, the image still in its old format.
    if (relayout && !proxy) MakeStorageCurrent(context, texture, 0);
    image->format = format;
    image->internalFormat = recordedFormat;
    image->givenCompressedFormat = 0;
    image->clientType = IsEs(context) && IsUnsizedFormat(internalFormat) ? clientType : -1;
    texture->format = format;
    if (TextureAlphaReadsOne(texture) || IsChannelMappedFormat(format)) texture->swizzleActive = 1;
    image->level = level;
    image->layerCount = d;
    image->samples = samples;
    image->width = w;
    image->height = h;
    image->border = border;
    image->content = empty ? nullptr : image;
    if (!proxy) {
        SetDerivedFields(image, index);
        image->levelsInChain = ChainLength(image, index);
        TextureFace& f = texture->faces[face];
        const uint32_t bit = 1u << level;
        if (image->levelsInChain == 0) {
            f.consistentLevels &= ~bit;
        } else {
            if (!texture->generateMipmap) {
                for (int other = 0; other < kTextureMaxFaces; ++other) {
                    if (texture->faces[other].staleLevels != 0) {
                        GenerateTextureMipmaps(context, texture, texture->baseLevel);
                        break;
                    }
                }
            } else if (level == texture->baseLevel) {
                const int32_t chain = image->levelsInChain;
                const uint32_t chainBits =
                    (chain + level >= 32 ? ~0u : ((1u << (chain + level)) - 1)) & ~(bit - 1);
                f.staleLevels |= chainBits & ~bit;
                texture->mipmapsPending = 1;
                f.consistentLevels |= chainBits;
                PresetChain(texture, face, image, chain);
            } else {
                f.staleLevels &= ~bit;
            }
            if (relayout) {
                for (TextureFace& each : texture->faces) each.consistentLevels = 0;
                // The other faces of a cube map keep their base images; a
                // face of another size than the new base stays out of the
                // storage until it agrees.
                if (!MoveLevelsToSystemMemory(context, texture, face)) {
                    RecordGLError(context, GL_OUT_OF_MEMORY);
                    return;
                }
                ReleaseLevelImage(context, texture, face, level);
                // The auxiliary surfaces followed the old layout.
                ReleaseTextureAuxSurfaces(context, texture);
            }
            if (CheckOrSetBaseImage(context, texture, image)) {
                f.consistentLevels |= bit;
                if (cubeFace != -1) texture->faces[cubeFace].consistentLevels |= bit;
            } else {
                f.consistentLevels &= ~bit;
            }
        }
    }
    context->stateWord |= kDirtyTextures | kDirtyComputeTextures;
    ResetTextureCompleteness(texture);
    // The surface state counts the levels defined from the base level on: a
    // level defined after it was built (an upload's own copy builds it)
    // changes that count too, not only the base level.
    if (level >= texture->baseLevel) texture->surfaceStateBuilt = 0;
    TextureBindings& b = context->textureBindings;
    if (b.slots != nullptr) {
        b.slots[context->glState.textures.activeTextureUnit * kTextureTargetCount + index]
            .levelMask = 0;
    }
    if (proxy) return;
    if (clientFormat == kCompressedClientFormat) {
        UploadCompressedTexImage(context, texture, face, level, width, height,
                                 index == 3 || index == 15 ? depth : d, data);
        return;
    }
    UploadTexImage(context, texture, face, cubeFace, level, width, height,
                   index == 3 || index == 15 ? depth : d, border, clientFormat, clientType, data);
}
