#include "gl/state/texture_level_queries.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "gl/core/buffer_object.h"
#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/pixel/format_tokens.h"
#include "gl/state/extension_index.h"
#include "gl/state/state_entry.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_object.h"

namespace {

// Texture-target indices of the binding table (proxies from 12).
enum TargetIndex : int32_t {
    k1D = 0,
    k2D = 1,
    kRectangle = 2,
    k3D = 3,
    kCube = 4,
    kExternal = 5,
    k1DArray = 6,
    k2DArray = 7,
    kBuffer = 8,
    k2DMultisample = 9,
    k2DMultisampleArray = 10,
    kCubeArray = 11,
    kProxy1D = 12,
    kProxy2D = 13,
    kProxyRectangle = 14,
    kProxy3D = 15,
    kProxyCube = 16,
    kProxy1DArray = 17,
    kProxy2DArray = 18,
    kProxy2DMultisample = 19,
    kProxy2DMultisampleArray = 20,
    kProxyCubeArray = 21,
};

bool Has(const GLContext* context, int extension) {
    return context->extensionEnables[extension] != 0;
}

bool InsideBeginEnd(const GLContext* context) {
    return (context->stateWord & kStateInsideBeginEnd) != 0;
}

struct Slot {
    int32_t index = -1;
    int face = 0;
};

Slot LevelTarget(const GLContext* context, GLenum target) {
    const bool rectangle = Has(context, Ext("GL_ARB_texture_rectangle")) ||
                           Has(context, Ext("GL_EXT_texture_rectangle"));
    const bool cubeArray = Has(context, Ext("GL_ARB_texture_cube_map_array"));
    if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z)
        return {kCube, static_cast<int>(target - GL_TEXTURE_CUBE_MAP_POSITIVE_X)};
    switch (target) {
        case GL_TEXTURE_1D:
            return {k1D};
        case GL_PROXY_TEXTURE_1D:
            return {kProxy1D};
        case GL_TEXTURE_2D:
            return {k2D};
        case GL_PROXY_TEXTURE_2D:
            return {kProxy2D};
        case GL_TEXTURE_3D:
            return {k3D};
        case GL_PROXY_TEXTURE_3D:
            return {kProxy3D};
        case GL_TEXTURE_RECTANGLE:
            return rectangle ? Slot{kRectangle} : Slot{};
        case GL_PROXY_TEXTURE_RECTANGLE:
            return rectangle ? Slot{kProxyRectangle} : Slot{};
        case GL_PROXY_TEXTURE_CUBE_MAP:
            return {kProxyCube};
        case GL_TEXTURE_1D_ARRAY:
            return {k1DArray};
        case GL_PROXY_TEXTURE_1D_ARRAY:
            return {kProxy1DArray};
        case GL_TEXTURE_2D_ARRAY:
            return {k2DArray};
        case GL_PROXY_TEXTURE_2D_ARRAY:
            return {kProxy2DArray};
        case GL_TEXTURE_BUFFER:
            return {kBuffer};
        case GL_TEXTURE_EXTERNAL_OES:
            return Has(context, Ext("GL_OES_EGL_image_external")) ? Slot{kExternal} : Slot{};
        case GL_TEXTURE_CUBE_MAP_ARRAY:
            return cubeArray ? Slot{kCubeArray} : Slot{};
        case GL_PROXY_TEXTURE_CUBE_MAP_ARRAY:
            return cubeArray ? Slot{kProxyCubeArray} : Slot{};
        case GL_TEXTURE_2D_MULTISAMPLE:
            return {k2DMultisample};
        case GL_PROXY_TEXTURE_2D_MULTISAMPLE:
            return {kProxy2DMultisample};
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
            return {k2DMultisampleArray};
        case GL_PROXY_TEXTURE_2D_MULTISAMPLE_ARRAY:
            return {kProxy2DMultisampleArray};
        default:
            return {};
    }
}

GLint TypeIf(const SurfaceFormatDescriptor* f, int32_t bits) {
    return bits != 0 ? static_cast<GLint>(f->componentType) : GL_NONE;
}

// An image that was never defined answers zeros.
struct Level {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    uint32_t internalFormat = 0;
    int32_t samples = 0;
    int32_t border = 0;
    const SurfaceFormatDescriptor* format = nullptr;
};

Level LevelOf(const TextureObject* texture, int face, int level) {
    Level l;
    l.format = NoFormatDescriptor();
    const TextureImage* image = GetTextureImage(texture, face, level);
    if (image == nullptr) return l;
    l.width = image->width;
    l.height = image->height;
    l.depth = image->layerCount;
    l.internalFormat = image->internalFormat;
    l.samples = image->samples;
    l.border = image->border;
    if (image->format != nullptr) l.format = image->format;
    return l;
}

int32_t BlocksOf(int32_t texels, int32_t block) {
    if (texels <= 0) return 0;
    return block > 1 ? (texels + block - 1) / block : texels;
}

// The answer of pname, or false with the error to record.
bool LevelAnswer(GLContext* context, const TextureObject* texture, int32_t index,
                 const Level& l, GLenum pname, GLint* value, GLenum* error) {
    const SurfaceFormatDescriptor* f = l.format;
    const bool buffer = index == kBuffer;
    const bool view = buffer && texture->textureBuffer != nullptr;
    // The layout the images are stored in: a cube map laid out as a 2D
    // array keeps its own target.
    const GLenum layout = TextureTargetOfIndex(texture->targetIndex);
    const bool oneD = layout == GL_TEXTURE_1D || layout == GL_PROXY_TEXTURE_1D;
    const bool oneDArray = layout == GL_TEXTURE_1D_ARRAY || layout == GL_PROXY_TEXTURE_1D_ARRAY;
    const bool threeD = layout == GL_TEXTURE_3D || layout == GL_PROXY_TEXTURE_3D;
    const bool cube =
        texture->kind == GL_TEXTURE_CUBE_MAP || texture->kind == GL_PROXY_TEXTURE_CUBE_MAP;
    const int32_t border = l.border;
    switch (pname) {
        case GL_TEXTURE_WIDTH:
            *value = buffer ? (view ? static_cast<GLint>(texture->bufferElementCount) : 0)
                            : l.width + 2 * border;
            return true;
        case GL_TEXTURE_HEIGHT:
            *value = oneD ? l.height : oneDArray ? l.depth : buffer ? 1 : l.height + 2 * border;
            return true;
        case GL_TEXTURE_DEPTH:
            *value = oneDArray ? l.height
                     : buffer  ? 1
                     : threeD  ? l.depth + 2 * border
                     : cube    ? 1
                               : l.depth;
            return true;
        case GL_TEXTURE_INTERNAL_FORMAT:
            *value = static_cast<GLint>(buffer ? (view ? texture->bufferInternalFormat : GL_R8)
                                               : l.internalFormat);
            return true;
        case GL_TEXTURE_BORDER:
            // Texture borders are gone from core and forward-compatible
            // contexts, and so is their query.
            if (context->request.deprecatedRemoved != 0) {
                *error = GL_INVALID_ENUM;
                return false;
            }
            *value = border;
            return true;
        case GL_TEXTURE_RED_SIZE:
            *value = f->redBits;
            return true;
        case GL_TEXTURE_GREEN_SIZE:
            *value = f->greenBits;
            return true;
        case GL_TEXTURE_BLUE_SIZE:
            *value = f->blueBits;
            return true;
        case GL_TEXTURE_ALPHA_SIZE:
            *value = f->alphaBits;
            return true;
        case GL_TEXTURE_LUMINANCE_SIZE:
            *value = f->luminanceBits;
            return true;
        case GL_TEXTURE_INTENSITY_SIZE:
            *value = f->intensityBits;
            return true;
        case GL_TEXTURE_DEPTH_SIZE:
            *value = f->depthBits;
            return true;
        case GL_TEXTURE_SHARED_SIZE:
            *value = f->sharedExponentBits;
            return true;
        case GL_TEXTURE_STENCIL_SIZE:
            *value = l.internalFormat == GL_DEPTH_STENCIL ||
                             l.internalFormat == GL_DEPTH24_STENCIL8 ||
                             l.internalFormat == GL_DEPTH32F_STENCIL8
                         ? 8
                         : 0;
            return true;
        case GL_TEXTURE_RED_TYPE:
            *value = TypeIf(f, f->redBits);
            return true;
        case GL_TEXTURE_GREEN_TYPE:
            *value = TypeIf(f, f->greenBits);
            return true;
        case GL_TEXTURE_BLUE_TYPE:
            *value = TypeIf(f, f->blueBits);
            return true;
        case GL_TEXTURE_ALPHA_TYPE:
            *value = TypeIf(f, f->alphaBits);
            return true;
        case GL_TEXTURE_LUMINANCE_TYPE:
            *value = TypeIf(f, f->luminanceBits);
            return true;
        case GL_TEXTURE_INTENSITY_TYPE:
            *value = TypeIf(f, f->intensityBits);
            return true;
        case GL_TEXTURE_DEPTH_TYPE:
            *value = TypeIf(f, f->depthBits);
            return true;
        case GL_TEXTURE_COMPRESSED:
            *value = f->compressedFormat != 0 ? 1 : 0;
            return true;
        case GL_TEXTURE_COMPRESSED_IMAGE_SIZE: {
            if (f->compressedFormat == 0) {
                *error = GL_INVALID_OPERATION;
                return false;
            }
            const int32_t token = f->formatToken;
            const uint64_t blockBytes =
                token >= 0 && token < kFormatTokenCount ? TokenLayoutTable[token].bytesPerPixel : 0;
            const uint64_t size =
                static_cast<uint64_t>(BlocksOf(l.width, f->compressedBlockWidth)) *
                static_cast<uint64_t>(BlocksOf(l.height, f->compressedBlockHeight)) *
                static_cast<uint64_t>(cube ? 1 : (l.depth > 0 ? l.depth : 0)) * blockBytes;
            *value = static_cast<GLint>(static_cast<uint32_t>(size));
            return true;
        }
        case GL_TEXTURE_SAMPLES:
            *value = l.samples == 1 ? 0 : l.samples;
            return true;
        case GL_TEXTURE_FIXED_SAMPLE_LOCATIONS:
            *value = 1;
            return true;
        case GL_TEXTURE_INDEX_SIZE_EXT:
            *value = 0;
            return true;
        case GL_TEXTURE_BUFFER_DATA_STORE_BINDING:
            *value = view ? static_cast<GLint>(texture->bufferName) : 0;
            return true;
        case GL_TEXTURE_BUFFER_OFFSET:
            *value = view ? static_cast<GLint>(texture->bufferByteOffset) : 0;
            return true;
        case GL_TEXTURE_BUFFER_SIZE: {
            // The range's size as given, whatever the format's texel size
            // leaves of it; the buffer's size for a whole-buffer binding.
            const BufferObject* buffer = view ? texture->textureBuffer : nullptr;
            const int64_t bytes = buffer == nullptr               ? 0
                                  : texture->bufferRangeSize != 0 ? texture->bufferRangeSize
                                                                  : buffer->size;
            *value = static_cast<GLint>(std::min<int64_t>(bytes, INT32_MAX));
            return true;
        }
        default:
            *error = GL_INVALID_ENUM;
            return false;
    }
}

template <typename T>
void GetTexLevelParameter(GLenum target, GLint level, GLenum pname, T* params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || params == nullptr) return;
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    Slot slot = LevelTarget(context, target);
    if (slot.index < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const TextureObject* texture =
        BoundTexture(context, context->glState.textures.activeTextureUnit, slot.index);
    if (texture == nullptr) return;
    if (texture->targetIndex == k2DArray || texture->targetIndex == kProxy2DArray) slot.face = 0;
    const int32_t levels = context->request.es != 0 ? kTextureMaxLevels - 1 : kTextureMaxLevels;
    if (level < 0 || level >= levels || (slot.index == kBuffer && level != 0)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    GLint value = 0;
    GLenum error = GL_NO_ERROR;
    if (!LevelAnswer(context, texture, slot.index, LevelOf(texture, slot.face, level), pname,
                     &value, &error)) {
        RecordGLError(context, error);
        return;
    }
    params[0] = static_cast<T>(value);
}

template <typename T>
void GetColorTableParameter(GLenum target, GLenum pname, T* params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || params == nullptr) return;
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    int32_t index = -1;
    switch (target) {
        case GL_TEXTURE_1D:
            index = k1D;
            break;
        case GL_TEXTURE_2D:
            index = k2D;
            break;
        case GL_TEXTURE_3D:
            index = k3D;
            break;
        case GL_TEXTURE_CUBE_MAP:
            index = kCube;
            break;
        case GL_PROXY_TEXTURE_1D:
            index = kProxy1D;
            break;
        case GL_PROXY_TEXTURE_2D:
            index = kProxy2D;
            break;
        case GL_PROXY_TEXTURE_3D:
            index = kProxy3D;
            break;
        case GL_PROXY_TEXTURE_CUBE_MAP:
            index = kProxyCube;
            break;
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
    const TextureObject* texture =
        BoundTexture(context, context->glState.textures.activeTextureUnit, index);
    if (texture == nullptr) return;
    const SurfaceFormatDescriptor* f =
        texture->colorTableFormat != nullptr ? texture->colorTableFormat : NoFormatDescriptor();
    GLint value = 0;
    switch (pname) {
        case GL_COLOR_TABLE_FORMAT:
            value = static_cast<GLint>(texture->colorTableInternalFormat);
            break;
        case GL_COLOR_TABLE_WIDTH:
            value = texture->colorTableWidth;
            break;
        case GL_COLOR_TABLE_RED_SIZE:
            value = f->redBits;
            break;
        case GL_COLOR_TABLE_GREEN_SIZE:
            value = f->greenBits;
            break;
        case GL_COLOR_TABLE_BLUE_SIZE:
            value = f->blueBits;
            break;
        case GL_COLOR_TABLE_ALPHA_SIZE:
            value = f->alphaBits;
            break;
        case GL_COLOR_TABLE_LUMINANCE_SIZE:
            value = f->luminanceBits;
            break;
        case GL_COLOR_TABLE_INTENSITY_SIZE:
            value = f->intensityBits;
            break;
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
    params[0] = static_cast<T>(value);
}

}  // namespace

namespace gl {

void glGetTexLevelParameterfv(GLenum target, GLint level, GLenum pname, GLfloat* params) {
    GetTexLevelParameter(target, level, pname, params);
}
void glGetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params) {
    GetTexLevelParameter(target, level, pname, params);
}
void glGetColorTableParameterfvEXT(GLenum target, GLenum pname, GLfloat* params) {
    GetColorTableParameter(target, pname, params);
}
void glGetColorTableParameterivEXT(GLenum target, GLenum pname, GLint* params) {
    GetColorTableParameter(target, pname, params);
}

}  // namespace gl
