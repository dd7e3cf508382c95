#include "gl/texture/texture_image_entry_points.h"

#include <GL/glext.h>

#include "gl/core/buffer_entry_points.h"
#include "gl/core/buffer_object.h"
#include "gl/core/current_context.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/core/render_surface.h"
#include "gl/core/sync_objects.h"
#include "gl/pixel/client_image.h"
#include "gl/pixel/format_tokens.h"
#include "gl/state/extension_index.h"
#include "gl/state/pixel_buffer_source.h"
#include "gl/state/state_entry.h"
#include "gl/texture/state_stamp.h"
#include "gl/texture/storage/texture_argument_checks.h"
#include "gl/texture/storage/texture_extensions.h"
#include "gl/texture/storage/texture_readback.h"
#include "gl/texture/storage/texture_upload.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_completeness.h"
#include "gl/texture/texture_image_definition.h"
#include "gl/texture/texture_object.h"

#ifndef GL_ETC1_RGB8_OES
#define GL_ETC1_RGB8_OES 0x8D64
#endif

namespace {

bool IsCubeFace(GLenum target) {
    return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

// Level, argument and target checks shared by the three definitions; on
// success `format` and `type` hold the client indices.
bool CheckDefinition(GLContext* context, int32_t index, GLint level, GLint internalformat,
                     int32_t width, int32_t height, int32_t depth, GLint border, int32_t* format,
                     int32_t* type) {
    if (level < 0 || level >= context->limits.maxTextureLevels) {
        RecordGLError(context, GL_INVALID_VALUE);
        return false;
    }
    const auto internal = static_cast<uint32_t>(internalformat);
    if (StencilIndicesForDepthImage(internal, static_cast<GLenum>(*format))) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return false;
    }
    // A proxy target records these errors as well and keeps its image: only
    // an image beyond the size limits clears it (in the definition).
    if (const GLenum error =
            ValidateTexImageArgs(context, internal, width, height, depth, border, format, type)) {
        RecordGLError(context, error);
        return false;
    }
    if (const GLenum error =
            ValidateTexTargetFormat(context, index, internal, *format, *type, true)) {
        RecordGLError(context, error);
        return false;
    }
    return true;
}

// The client data of a definition, from the unpack buffer when one is bound.
bool ResolveData(GLContext* context, const void** data, int32_t width, int32_t height,
                 int32_t depth, int32_t format, int32_t type) {
    if (const GLenum error =
            ResolveUnpackData(context, data, width, height, depth, 0, format, type)) {
        RecordGLError(context, error);
        return false;
    }
    return true;
}

void FinishDefinition(GLContext* context, int32_t index) {
    TextureObject* texture =
        BoundTexture(context, context->glState.textures.activeTextureUnit, index);
    if (texture != nullptr) InvalidateDrawFramebufferForTexture(context, texture->name);
}

constexpr GLsizei kUnboundedSize = 0x7FFFFFFF;

// The target slot and face a read-back names, or slot -1. External images
// are read only as texels, never as compressed blocks.
int32_t ReadBackSlot(GLContext* context, GLenum target, bool external, int* face) {
    *face = 0;
    switch (target) {
        case GL_TEXTURE_1D:
            return 0;
        case GL_TEXTURE_2D:
            return 1;
        case GL_TEXTURE_RECTANGLE:
            return HasTextureExtension(context, kExtArbTextureRectangle) ||
                           HasTextureExtension(context, kExtExtTextureRectangle)
                       ? 2
                       : -1;
        case GL_TEXTURE_3D:
            return 3;
        case GL_TEXTURE_EXTERNAL_OES:
            return external && context->extensionEnables[Ext("GL_OES_EGL_image_external")] != 0
                       ? 5
                       : -1;
        case GL_TEXTURE_1D_ARRAY:
            return 6;
        case GL_TEXTURE_2D_ARRAY:
            return 7;
        case GL_TEXTURE_CUBE_MAP_ARRAY:
            return HasTextureExtension(context, kExtCubeMapArray) ? 11 : -1;
        default:
            if (!IsCubeFace(target)) return -1;
            *face = static_cast<int>(target - GL_TEXTURE_CUBE_MAP_POSITIVE_X);
            return 4;
    }
}

// The destination of `need` bytes from `pixels`: with a pack buffer in
// effect the offset into its CPU copy, else the client address, which the
// robust forms bound by bufSize. 0 or GL_INVALID_OPERATION.
GLenum ReadBackDestination(GLContext* context, uint64_t need, uint32_t alignment, GLsizei bufSize,
                           void** pixels, BufferObject** written) {
    *written = PackBufferInEffect(context);
    if (*written == nullptr) {
        return need > static_cast<uint64_t>(bufSize) ? GL_INVALID_OPERATION : 0;
    }
    const void* data = *pixels;
    if (const GLenum error =
            ResolvePixelBufferSource(context, kPixelPackBufferIndex, need, alignment, &data)) {
        return error;
    }
    *pixels = const_cast<void*>(data);
    return 0;
}

void GetTextureImage(GLenum target, GLint level, GLenum format, GLenum type, GLsizei bufSize,
                     void* pixels) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    const ClientPlacementScope placement(context, format);
    int face = 0;
    const int32_t index = ReadBackSlot(context, target, true, &face);
    if (index < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    RecursiveLockGuard guard(context->textures != nullptr ? context->textures->lock : nullptr);
    TextureObject* texture =
        BoundTexture(context, context->glState.textures.activeTextureUnit, index);
    if (texture == nullptr) return;
    FinishTextureRendering(context, texture);
    FlushContext(context, 2);
    int32_t layer = -1;
    if (texture->aliasTargetIndex == 4 || texture->aliasTargetIndex == 16) {
        layer = face;
        face = 0;
    }
    if (level < 0 || level >= context->limits.maxTextureLevels) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const TextureImage* image = GetTextureImage(texture, face, level);
    if (format == GL_COLOR_INDEX && image != nullptr && image->format != nullptr &&
        image->format->formatToken >= 0 && image->format->formatToken < kFormatTokenCount &&
        TokenLayoutTable[image->format->formatToken].formatClass != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const uint32_t internal = image != nullptr ? image->internalFormat : 0;
    auto f = static_cast<int32_t>(format), t = static_cast<int32_t>(type);
    if (const GLenum error = ValidateTexImageArgs(context, internal, 0, 0, 1, 0, &f, &t)) {
        RecordGLError(context, error);
        return;
    }
    if (const GLenum error = ValidateTexTargetFormat(context, index, internal, f, t, false)) {
        RecordGLError(context, error);
        return;
    }
    GenerateTextureMipmaps(context, texture, texture->baseLevel);
    image = GetTextureImage(texture, face, level);
    if (image == nullptr || image->currentImage == nullptr) return;
    // A bordered level is read into a client image that keeps room for the
    // border: the destination must hold that whole image. One face of a cube
    // stored as layers is one image deep.
    const int32_t b = image->border;
    const bool layeredBorder = index == 3 || index == 7 || index == 11;
    const int32_t depth = layer != -1     ? 1
                          : layeredBorder ? image->layerCount + 2 * b
                                          : image->layerCount;
    const uint64_t need =
        ComputeClientImageSize(context, kPackDirection, image->width + 2 * b,
                               index == 0 ? image->height : image->height + 2 * b, depth,
                               static_cast<uint32_t>(t), static_cast<uint32_t>(f));
    BufferObject* written = nullptr;
    if (const GLenum error =
            ReadBackDestination(context, need, PixelBufferOffsetAlignment(static_cast<uint32_t>(t)),
                                bufSize, &pixels, &written)) {
        RecordGLError(context, error);
        return;
    }
    if (pixels == nullptr) return;
    ReadTexImage(context, texture, face, layer, level, f, pixels, t);
    if (written != nullptr) NoteBufferObjectWritten(context, written);
}

void GetCompressedTextureImage(GLenum target, GLint level, GLsizei bufSize, void* img) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    const PixelStoreState& pack = context->pixelStore.pack;
    auto misplaced = [](int32_t skip, int32_t block) {
        return skip != 0 && block != 0 && skip % block != 0;
    };
    if (misplaced(pack.skipPixels, pack.compressedBlockWidth) ||
        misplaced(pack.skipRows, pack.compressedBlockHeight) ||
        misplaced(pack.skipImages, pack.compressedBlockDepth)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    int face = 0;
    const int32_t index = ReadBackSlot(context, target, false, &face);
    if (index < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (level < 0 || level >= context->limits.maxTextureLevels) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    RecursiveLockGuard guard(context->textures != nullptr ? context->textures->lock : nullptr);
    FlushContext(context, 2);
    TextureObject* texture =
        BoundTexture(context, context->glState.textures.activeTextureUnit, index);
    if (texture == nullptr) return;
    const TextureImage* image = GetTextureImage(texture, face, level);
    CompressedPackLayout layout{};
    if (image == nullptr || !ComputeCompressedPackLayout(pack, image, &layout)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (image->currentImage == nullptr) return;
    BufferObject* written = nullptr;
    if (const GLenum error =
            ReadBackDestination(context, layout.span, 1, bufSize, &img, &written)) {
        RecordGLError(context, error);
        return;
    }
    if (img == nullptr) return;
    ReadCompressedTexImage(context, texture, face, level, img);
    if (written != nullptr) NoteBufferObjectWritten(context, written);
}

}  // namespace

void FinishTextureRendering(GLContext* context, TextureObject* texture) {
    if (texture->renderingFlag == 0) return;
    while (AttachmentListNode* node = texture->renderingList) {
        FramebufferAttachment* attachment = node->attachment;
        if (attachment != nullptr && attachment->surface != nullptr) {
            attachment->surface->ResolveToImage(context);
        }
        // A surface that had nothing to resolve leaves its link in place. A
        // resolve that unlinked itself has freed its node, and a link it made
        // (a separate stencil merged back) may reuse the address: compare the
        // head's attachment, never the node.
        const auto stillFirst = [&] {
            return texture->renderingList != nullptr &&
                   texture->renderingList->attachment == attachment;
        };
        if (stillFirst()) {
            if (attachment == nullptr) break;
            FramebufferAttachment::UnlinkForRendering(attachment);
            if (stillFirst()) break;
        }
    }
    texture->renderingFlag = 0;
}

namespace gl {

void glTexImage1D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLint border,
                  GLenum format, GLenum type, const void* pixels) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !EnterState(context)) return;
    const ClientPlacementScope placement(context, format);
    int32_t index = -1;
    if (target == GL_TEXTURE_1D) index = 0;
    if (target == GL_PROXY_TEXTURE_1D) index = 12;
    if (index < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    auto f = static_cast<int32_t>(format), t = static_cast<int32_t>(type);
    const PlaneUnpackStore plane(context);
    if (!CheckDefinition(context, index, level, internalformat, SizeInsideBorder(width, border),
                         1, 1, border, &f, &t) ||
        !ResolveData(context, &pixels, width, 1, 1, f, t)) {
        return;
    }
    DefineTextureImage(context, index, 0, level, 0, static_cast<uint32_t>(internalformat), width, 1,
                       1, border, 0, f, t, pixels);
    FinishDefinition(context, index);
}

void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const void* pixels) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    const ClientPlacementScope placement(context, format);
    const bool es = context->request.es != 0;
    if (context->request.es2OrLater != 0 &&
        (format == 0 || type == 0 || internalformat <= 0 ||
         !IsEsFormatCombinationValid(context, static_cast<uint32_t>(internalformat), format,
                                     type))) {
        RecordGLError(context, format == 0 || type == 0 ? GL_INVALID_ENUM
                               : internalformat <= 0    ? GL_INVALID_VALUE
                                                        : GL_INVALID_OPERATION);
        return;
    }
    // OpenGL ES 1 defines ETC1 images through glCompressedTexImage2D only.
    if (es && context->request.es2OrLater == 0 && internalformat == GL_ETC1_RGB8_OES) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    // Paletted images are defined through glCompressedTexImage2D only.
    if (es && internalformat >= GL_PALETTE4_RGB8_OES && internalformat <= GL_PALETTE8_RGB5_A1_OES &&
        HasTextureExtension(context, kExtPalettedTexture)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (!EnterState(context)) return;
    int32_t index = -1;
    int face = 0;
    int32_t depth = 1;
    if (target == GL_TEXTURE_2D) index = 1;
    if (IsCubeFace(target)) {
        index = 4;
        face = static_cast<int>(target - GL_TEXTURE_CUBE_MAP_POSITIVE_X);
    }
    if (!es) {
        switch (target) {
            case GL_PROXY_TEXTURE_2D:
                index = 13;
                break;
            case GL_TEXTURE_RECTANGLE:
                index = 2;
                break;
            case GL_PROXY_TEXTURE_RECTANGLE:
                index = 14;
                break;
            case GL_PROXY_TEXTURE_CUBE_MAP:
                index = 16;
                break;
            case GL_TEXTURE_1D_ARRAY:
                index = 6;
                break;
            case GL_PROXY_TEXTURE_1D_ARRAY:
                index = 17;
                break;
            default:
                break;
        }
    }
    if (index < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if ((index == 4 || index == 16) && width != height) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (es && (border != 0 || width < 0 || height < 0)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (index == 6 || index == 17) {
        depth = height;
        height = 1;
    }
    const int32_t b = es ? 0 : border;
    auto f = static_cast<int32_t>(format), t = static_cast<int32_t>(type);
    const PlaneUnpackStore plane(context);
    if (!CheckDefinition(context, index, level, internalformat, SizeInsideBorder(width, b),
                         index == 6 || index == 17 ? 1 : SizeInsideBorder(height, b), depth, border,
                         &f, &t) ||
        !ResolveData(context, &pixels, width, height, depth, f, t)) {
        return;
    }
    DefineTextureImage(context, index, face, level, 0, static_cast<uint32_t>(internalformat), width,
                       height, depth, border, 0, f, t, pixels);
    FinishDefinition(context, index);
}

void glTexImage3D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                  GLsizei depth, GLint border, GLenum format, GLenum type, const void* pixels) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !EnterState(context)) return;
    const ClientPlacementScope placement(context, format);
    const bool es = context->request.es != 0;
    const int32_t maxLayers = context->limits.maxArrayTextureLayers;
    int32_t index = -1;
    if (es) {
        if (context->request.es2OrLater != 0 &&
            !IsEsFormatCombinationValid(context, static_cast<uint32_t>(internalformat), format,
                                        type)) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return;
        }
        if (target == GL_TEXTURE_3D) index = 3;
        if (target == GL_TEXTURE_2D_ARRAY) index = 7;
        if (index < 0) {
            RecordGLError(context, GL_INVALID_ENUM);
            return;
        }
        if ((index == 7 && depth > maxLayers) || border != 0) {
            RecordGLError(context, GL_INVALID_VALUE);
            return;
        }
    } else {
        const bool cubeArrays = HasTextureExtension(context, kExtCubeMapArray);
        switch (target) {
            case GL_TEXTURE_3D:
                index = 3;
                break;
            case GL_PROXY_TEXTURE_3D:
                index = 15;
                break;
            case GL_TEXTURE_2D_ARRAY:
                index = 7;
                break;
            case GL_PROXY_TEXTURE_2D_ARRAY:
                index = 18;
                break;
            case GL_TEXTURE_CUBE_MAP_ARRAY:
                if (cubeArrays) index = 11;
                break;
            case GL_PROXY_TEXTURE_CUBE_MAP_ARRAY:
                if (cubeArrays) index = 21;
                break;
            default:
                break;
        }
        if (index < 0) {
            RecordGLError(context, GL_INVALID_ENUM);
            return;
        }
        const int32_t layers = SizeInsideBorder(depth, border);
        if ((index == 7 && layers > maxLayers) ||
            ((index == 11 || index == 21) && (layers % 6 != 0 || width != height))) {
            RecordGLError(context, GL_INVALID_VALUE);
            return;
        }
    }
    const int32_t b = es ? 0 : border;
    auto f = static_cast<int32_t>(format), t = static_cast<int32_t>(type);
    if (!CheckDefinition(context, index, level, internalformat, SizeInsideBorder(width, b),
                         SizeInsideBorder(height, b), SizeInsideBorder(depth, b), border, &f, &t) ||
        !ResolveData(context, &pixels, width, height, depth, f, t)) {
        return;
    }
    DefineTextureImage(context, index, 0, level, 0, static_cast<uint32_t>(internalformat), width,
                       height, depth, border, 0, f, t, pixels);
    FinishDefinition(context, index);
}

void glGetTexImage(GLenum target, GLint level, GLenum format, GLenum type, void* pixels) {
    GetTextureImage(target, level, format, type, kUnboundedSize, pixels);
}

void glGetnTexImageARB(GLenum target, GLint level, GLenum format, GLenum type, GLsizei bufSize,
                       void* pixels) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (bufSize < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    GetTextureImage(target, level, format, type, bufSize, pixels);
}

void glGetCompressedTexImage(GLenum target, GLint level, void* img) {
    GetCompressedTextureImage(target, level, kUnboundedSize, img);
}

void glGetnCompressedTexImageARB(GLenum target, GLint level, GLsizei bufSize, void* img) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (bufSize < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    GetCompressedTextureImage(target, level, bufSize, img);
}

}  // namespace gl
