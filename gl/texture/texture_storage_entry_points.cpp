#include "gl/texture/texture_storage_entry_points.h"

#include <GL/glext.h>

#include <algorithm>

#include "gl/core/context_state_word.h"
#include "gl/core/current_context.h"
#include "gl/core/framebuffer.h"
#include "gl/core/gl_context.h"
#include "gl/meta/aux_surface_record.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/state/state_entry.h"
#include "gl/texture/storage/level_residency.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/storage/texture_argument_checks.h"
#include "gl/texture/storage/texture_extensions.h"
#include "gl/texture/storage/texture_surface.h"
#include "gl/texture/state_stamp.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_image_definition.h"
#include "gl/texture/texture_image_entry_points.h"
#include "gl/texture/texture_level_sizes.h"
#include "gl/texture/texture_name_entry_points.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_object_operations.h"
#include "hw/hw_draw.h"

namespace {

constexpr int32_t kBufferIndex = 8;
constexpr int kFlushBeforeStorage = 5;

bool IsProxy(int32_t index) {
    return index >= 12;
}

bool IsCube(int32_t index) {
    return index == 4 || index == 16;
}

bool IsCubeArray(int32_t index) {
    return index == 11 || index == 21;
}

bool Is3D(int32_t index) {
    return index == 3 || index == 15;
}

// The target index of a storage call, or -1.
int32_t StorageTargetIndex(const GLContext* context, GLenum target) {
    switch (target) {
        case GL_TEXTURE_1D:
            return 0;
        case GL_TEXTURE_2D:
            return 1;
        case GL_TEXTURE_RECTANGLE:
            return 2;
        case GL_TEXTURE_3D:
            return 3;
        case GL_TEXTURE_CUBE_MAP:
            return 4;
        case GL_TEXTURE_1D_ARRAY:
            return 6;
        case GL_TEXTURE_2D_ARRAY:
            return 7;
        case GL_PROXY_TEXTURE_1D:
            return 12;
        case GL_PROXY_TEXTURE_2D:
            return 13;
        case GL_PROXY_TEXTURE_RECTANGLE:
            return 14;
        case GL_PROXY_TEXTURE_3D:
            return 15;
        case GL_PROXY_TEXTURE_CUBE_MAP:
            return 16;
        case GL_PROXY_TEXTURE_1D_ARRAY:
            return 17;
        case GL_PROXY_TEXTURE_2D_ARRAY:
            return 18;
        case GL_TEXTURE_CUBE_MAP_ARRAY:
            return HasTextureExtension(context, kExtCubeMapArray) ? 11 : -1;
        case GL_PROXY_TEXTURE_CUBE_MAP_ARRAY:
            return HasTextureExtension(context, kExtCubeMapArray) ? 21 : -1;
        default:
            return -1;
    }
}

bool IsUnsizedInternalFormat(GLenum f) {
    switch (f) {
        case GL_DEPTH_COMPONENT:
        case GL_RED:
        case GL_ALPHA:
        case GL_RGB:
        case GL_RGBA:
        case GL_LUMINANCE:
        case GL_LUMINANCE_ALPHA:
        case GL_INTENSITY:
        case GL_RG:
        case GL_DEPTH_STENCIL:
            return true;
        default:
            return (f >= GL_COMPRESSED_ALPHA && f <= GL_COMPRESSED_RGBA) ||
                   (f >= GL_COMPRESSED_SRGB && f <= GL_COMPRESSED_SLUMINANCE_ALPHA) ||
                   (f >= 0x8D94 && f <= 0x8D9D);
    }
}

// A level without a definition: no sizes, no format.
void StorageClear(TextureImage* image) {
    image->width = image->height = image->layerCount = 0;
    image->border = 0;
    image->internalFormat = 0;
    image->givenCompressedFormat = 0;
    image->format = NoFormatDescriptor();
    image->blockWidth = image->blockHeight = 0;
    image->log2Width = image->log2Height = image->log2Depth = 0;
    image->levelsInChain = 0;
    image->samples = 0;
    image->content = nullptr;
}

void StorageClearAll(GLContext* context, TextureObject* texture, bool release) {
    for (int face = 0; face < kTextureMaxFaces; ++face) {
        for (int level = 0; level < kTextureMaxLevels; ++level) {
            TextureImage* image = GetTextureImage(texture, face, level);
            if (image == nullptr) continue;
            if (release) ReleaseLevelImage(context, texture, face, level);
            StorageClear(image);
        }
        texture->faces[face] = TextureFace{};
    }
}

void ClearLevelMask(GLContext* context, int32_t index) {
    if (TextureBindingSlot* slot =
            TextureBinding(context, context->glState.textures.activeTextureUnit, index)) {
        slot->levelMask = 0;
    }
}

// Describes every level of every face of immutable storage.
bool DescribeStorageLevels(TextureObject* texture, const SurfaceFormatDescriptor* format,
                           uint32_t recorded, int32_t index, int faces, int32_t levels,
                           int32_t width, int32_t height, int32_t depth) {
    const bool compressed = format->compressedFormat != 0;
    for (int face = 0; face < faces; ++face) {
        for (int32_t k = 0; k < levels; ++k) {
            TextureImage* image = EnsureTextureImage(texture, face, k);
            if (image == nullptr) return false;
            image->level = k;
            image->clientType = -1;
            image->format = format;
            image->internalFormat = recorded;
            image->givenCompressedFormat = 0;
            image->width = Halved(width, k);
            image->height = Halved(height, k);
            image->layerCount = Is3D(index) ? Halved(depth, k) : depth;
            image->border = 0;
            image->samples = 1;
            image->blockWidth =
                compressed ? CeilDivide(image->width, format->compressedBlockWidth) : image->width;
            image->blockHeight = compressed
                                     ? CeilDivide(image->height, format->compressedBlockHeight)
                                     : image->height;
            if (index == 2 || index == 14) {
                image->log2Width = image->log2Height = 15;
                image->log2Depth = 0;
            } else {
                image->log2Width = FloorLog2(image->width);
                image->log2Height = FloorLog2(image->height);
                image->log2Depth = FloorLog2(image->layerCount);
            }
            image->levelsInChain = levels - k;
            image->content = image;
            texture->faces[face].consistentLevels |= 1u << k;
        }
    }
    return true;
}

void TexStorageCore(GLenum target, GLsizei levels, GLenum internalformat, GLsizei width,
                    GLsizei height, GLsizei depth) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    const int32_t index = StorageTargetIndex(context, target);
    if (index < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if ((IsCube(index) || IsCubeArray(index)) && width != height) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (IsCubeArray(index) && depth % 6 != 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (index == 6 || index == 17) {
        depth = height;
        height = 1;
    }
    if (levels < 1 || width < 1 || height < 1 || depth < 1) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    int64_t largest = std::max(width, height);
    if (Is3D(index)) largest = std::max<int64_t>(largest, depth);
    if (levels > FloorLog2(largest) + 1) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (IsUnsizedInternalFormat(internalformat)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    RecursiveLockGuard guard(context->textures != nullptr ? context->textures->lock : nullptr);
    TextureObject* texture =
        BoundTexture(context, context->glState.textures.activeTextureUnit, index);
    if (texture == nullptr) return;
    const bool proxy = IsProxy(index);
    if ((!proxy && texture->name == 0) || texture->immutable != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const bool oneD = index == 0 || index == 6 || index == 12 || index == 17;
    const SurfaceFormatDescriptor* format =
        oneD ? SelectTextureFormat1D(context, internalformat, kClientFormatNone, kClientTypeNone,
                                     texture)
             : SelectTextureFormatWithOverrides(context, internalformat, kClientFormatNone,
                                                kClientTypeNone, texture);
    if (format == nullptr || format == NoFormatDescriptor()) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    // Depth and depth-stencil texels have no 3D form, as for glTexImage3D.
    if (Is3D(index) && format->depthBits > 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const int faces = IsCube(index) ? 6 : 1;
    if (const GLenum error = CheckTextureSizeLimits(context, index, 0, width, height, depth)) {
        if (proxy) {
            StorageClearAll(context, texture, false);
        } else {
            RecordGLError(context, error);
        }
        return;
    }
    // What framebuffers rendered into the old storage is finished there
    // first: resolved later, it would land in the new storage.
    if (!proxy) FinishTextureRendering(context, texture);
    if (!proxy && texture->storage != nullptr) FlushBatch(context, kFlushBeforeStorage);
    // The old storage and every level's copies go before the records are
    // cleared.
    if (!proxy) ReleaseTextureStorage(context, texture);
    texture->format = format;
    if (IsChannelMappedFormat(format)) texture->swizzleActive = 1;
    ++texture->imageGeneration;
    texture->aliasTargetIndex = -1;
    texture->targetIndex = index;
    // New images: a framebuffer that holds the texture attaches them again.
    texture->stamp = NextStateStamp();
    StorageClearAll(context, texture, !proxy);
    const bool compressed = format->compressedFormat != 0;
    const uint32_t recorded = compressed ? format->compressedFormat : internalformat;
    texture->baseSamples = 1;
    texture->baseWidth = width;
    texture->baseHeight = height;
    texture->baseDepth = depth;
    texture->baseInternalFormat = recorded;
    texture->baseClientType = -1;
    texture->baseBlockWidth = compressed ? CeilDivide(width, format->compressedBlockWidth) : width;
    texture->baseBlockHeight =
        compressed ? CeilDivide(height, format->compressedBlockHeight) : height;
    if (!DescribeStorageLevels(texture, format, recorded, index, faces, levels, width, height,
                               depth)) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    // What a framebuffer layer is checked against.
    if (const TextureImage* first = GetTextureImage(texture, 0, 0)) {
        texture->layerCount = std::max(first->layerCount, 1);
    }
    if (proxy) return;
    context->stateWord |= kDirtyTextures | kDirtyComputeTextures;
    texture->surfaceStateBuilt = 0;
    ResetTextureCompleteness(texture);
    ClearLevelMask(context, index);
    // The auxiliary surfaces belonged to the old storage.
    ReleaseTextureAuxSurfaces(context, texture);
    int status = 0;
    if (CreateTextureStorage(context, texture, GetTextureImage(texture, 0, 0), &status) ==
        nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
    } else {
        for (int face = 0; face < faces; ++face) {
            for (int32_t k = 0; k < levels; ++k) {
                TextureImage* image = GetTextureImage(texture, face, k);
                image->currentImage = &image->gpuImage;
                texture->faces[face].gpuLevels |= 1u << k;
            }
        }
    }
    InvalidateDrawFramebufferForTexture(context, texture->name);
    texture->baseLevel = std::min(texture->baseLevel, levels - 1);
    texture->maxLevel = texture->maxLevel < texture->baseLevel
                            ? texture->baseLevel
                            : std::min(texture->maxLevel, levels - 1);
    texture->immutableLevels = levels;
    texture->immutable = 1;
}

// The shared body of the two multisample image entry points.
void TexImageMultisample(GLenum target, GLsizei samples, GLenum internalformat, GLsizei width,
                         GLsizei height, GLsizei depth, bool layered) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !EnterState(context)) return;
    int32_t index = -1;
    if (!layered && target == GL_TEXTURE_2D_MULTISAMPLE) index = 9;
    if (!layered && target == GL_PROXY_TEXTURE_2D_MULTISAMPLE) index = 19;
    if (layered && target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY) index = 10;
    if (layered && target == GL_PROXY_TEXTURE_2D_MULTISAMPLE_ARRAY) index = 20;
    if (index < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    GLenum error = 0;
    if (index == 10 && depth > context->limits.maxArrayTextureLayers) error = GL_INVALID_VALUE;
    if (error == 0) {
        error = ValidateTexImageMultisampleArgs(context, target, samples, internalformat, width,
                                                height, depth);
    }
    if (error == 0) {
        DefineTextureImage(context, index, 0, 0, samples > 0 ? samples : 1, internalformat, width,
                           height, depth, 0, 0, kClientFormatNone, kClientTypeNone, nullptr);
        if (TextureObject* texture =
                BoundTexture(context, context->glState.textures.activeTextureUnit, index)) {
            InvalidateDrawFramebufferForTexture(context, texture->name);
        }
        return;
    }
    if (IsProxy(index) && error != GL_INVALID_ENUM) {
        if (TextureObject* proxy =
                BoundTexture(context, context->glState.textures.activeTextureUnit, index)) {
            ++proxy->imageGeneration;
            if (TextureImage* image = GetTextureImage(proxy, 0, 0)) StorageClear(image);
        }
        return;
    }
    RecordGLError(context, error);
}

bool CheckBufferFormat(GLContext* context, GLenum internalformat) {
    if (const GLenum error = ValidateTexBufferFormat(context, internalformat)) {
        RecordGLError(context, error);
        return false;
    }
    return true;
}

uint32_t BoundBufferTextureName(GLContext* context) {
    const TextureObject* t =
        BoundTexture(context, context->glState.textures.activeTextureUnit, kBufferIndex);
    return t != nullptr ? t->name : 0;
}

}  // namespace

namespace gl {

void glTexStorage1D(GLenum target, GLsizei levels, GLenum internalformat, GLsizei width) {
    if (target != GL_TEXTURE_1D && target != GL_PROXY_TEXTURE_1D) {
        if (GLContext* context = GetCurrentContext()) RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    TexStorageCore(target, levels, internalformat, width, 1, 1);
}

void glTexStorage2D(GLenum target, GLsizei levels, GLenum internalformat, GLsizei width,
                    GLsizei height) {
    switch (target) {
        case GL_TEXTURE_2D:
        case GL_PROXY_TEXTURE_2D:
        case GL_TEXTURE_RECTANGLE:
        case GL_PROXY_TEXTURE_RECTANGLE:
        case GL_TEXTURE_CUBE_MAP:
        case GL_PROXY_TEXTURE_CUBE_MAP:
        case GL_TEXTURE_1D_ARRAY:
        case GL_PROXY_TEXTURE_1D_ARRAY:
            TexStorageCore(target, levels, internalformat, width, height, 1);
            return;
        default:
            if (GLContext* context = GetCurrentContext()) RecordGLError(context, GL_INVALID_ENUM);
    }
}

void glTexStorage3D(GLenum target, GLsizei levels, GLenum internalformat, GLsizei width,
                    GLsizei height, GLsizei depth) {
    switch (target) {
        case GL_TEXTURE_3D:
        case GL_PROXY_TEXTURE_3D:
        case GL_TEXTURE_2D_ARRAY:
        case GL_PROXY_TEXTURE_2D_ARRAY:
        case GL_TEXTURE_CUBE_MAP_ARRAY:
        case GL_PROXY_TEXTURE_CUBE_MAP_ARRAY:
            TexStorageCore(target, levels, internalformat, width, height, depth);
            return;
        default:
            if (GLContext* context = GetCurrentContext()) RecordGLError(context, GL_INVALID_ENUM);
    }
}

void glTexImage2DMultisample(GLenum target, GLsizei samples, GLenum internalformat, GLsizei width,
                             GLsizei height, GLboolean) {
    TexImageMultisample(target, samples, internalformat, width, height, 1, false);
}

void glTexImage3DMultisample(GLenum target, GLsizei samples, GLenum internalformat, GLsizei width,
                             GLsizei height, GLsizei depth, GLboolean) {
    TexImageMultisample(target, samples, internalformat, width, height, depth, true);
}

void glTexBuffer(GLenum target, GLenum internalformat, GLuint buffer) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !EnterState(context)) return;
    if (target != GL_TEXTURE_BUFFER) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (!CheckBufferFormat(context, internalformat)) return;
    BindTextureBuffer(context, internalformat, buffer, 0, 0);
}

void glTexBufferRange(GLenum target, GLenum internalformat, GLuint buffer, GLintptr offset,
                      GLsizeiptr size) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (target != GL_TEXTURE_BUFFER) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    // Buffer 0 detaches the buffer, whatever the offset and size say.
    if (buffer != 0 && (size <= 0 || offset < 0)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (!EnterState(context) || !CheckBufferFormat(context, internalformat)) return;
    BindTextureBuffer(context, internalformat, buffer, offset,
                      std::min<int64_t>(size, kMaxTextureBufferRange));
}

void glTextureBufferRangeEXT(GLuint texture, GLenum target, GLenum internalformat, GLuint buffer,
                             GLintptr offset, GLsizeiptr size) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (target != GL_TEXTURE_BUFFER) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (buffer != 0 && (size < 1 || offset < 0)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const uint32_t noted = BoundBufferTextureName(context);
    glBindTexture(GL_TEXTURE_BUFFER, texture);
    if (BoundBufferTextureName(context) != texture) {
        glBindTexture(GL_TEXTURE_BUFFER, noted);
        return;
    }
    if (EnterState(context) && CheckBufferFormat(context, internalformat)) {
        BindTextureBuffer(context, internalformat, buffer, offset, size);
    }
    glBindTexture(GL_TEXTURE_BUFFER, noted);
}

}  // namespace gl
