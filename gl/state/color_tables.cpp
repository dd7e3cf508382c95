#include "gl/state/color_tables.h"

#include <cstdint>

#include "gl/core/buffer_object.h"
#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/pixel/color_table_transfer.h"
#include "gl/pixel/format_tokens.h"
#include "gl/state/pixel_buffer_source.h"
#include "gl/state/state_entry.h"
#include "gl/texture/color_table_args.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_object.h"

namespace {

// Sizes of the pixel types 2 to 25, to which a pixel-buffer offset must be
// aligned.
constexpr uint8_t kTypeAlignment[24] = {2, 2, 4, 4, 2, 4, 1, 1, 2, 2, 2, 4,
                                        4, 1, 2, 2, 2, 4, 4, 4, 4, 4, 8, 4};

uint32_t BytesPerPixel(int32_t format, int32_t type) {
    const uint32_t token = ClientToken(static_cast<uint32_t>(format), static_cast<uint32_t>(type));
    return token == kNoToken ? 0 : TokenLayoutTable[token].bytesPerPixel;
}

uint64_t ImageSize(const PixelStoreState& store, int32_t entries, int32_t format, int32_t type) {
    return ComputeClientImageSize(store, entries, 1, 1, BytesPerPixel(format, type));
}

// With a pixel buffer bound (and no list executing), `*data` is an offset
// into it: checked and turned into a CPU address. 0 or the error.
GLenum ResolvePixelBuffer(GLContext* context, uint32_t bindingIndex, const PixelStoreState& store,
                          int32_t entries, int32_t format, int32_t type, const void** data) {
    if (context->dlistHooks.nestingDepth != 0) return 0;
    const uint32_t alignment = type >= 2 && type <= 25 ? kTypeAlignment[type - 2] : 1;
    return ResolvePixelBufferSource(context, bindingIndex, ImageSize(store, entries, format, type),
                                    alignment, data);
}

RecursiveLock* TextureLock(GLContext* context) {
    return context->textures != nullptr ? context->textures->lock : nullptr;
}

void ReadColorTable(GLenum target, GLenum format, GLenum type, GLsizei bufSize, void* data) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (bufSize < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (!EnterState(context)) return;
    int32_t index = static_cast<int32_t>(target);
    int32_t f = static_cast<int32_t>(format);
    int32_t t = static_cast<int32_t>(type);
    bool proxy = false;
    GLenum error = ValidateColorTableArgs(context, &index, 1, &f, &t, &proxy);
    if (error == 0 && proxy) error = GL_INVALID_ENUM;
    if (error != 0) {
        RecordGLError(context, error);
        return;
    }
    TextureObject* texture =
        BoundTexture(context, context->glState.textures.activeTextureUnit, index);
    if (texture == nullptr) return;
    const PixelStoreState& pack = context->pixelStore.pack;
    const void* address = data;
    error = ResolvePixelBuffer(context, kPixelPackBufferIndex, pack, texture->colorTableWidth, f,
                               t, &address);
    if (error != 0) {
        RecordGLError(context, error);
        return;
    }
    if (static_cast<uint64_t>(bufSize) < ImageSize(pack, texture->colorTableWidth, f, t)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    RecursiveLockGuard guard(TextureLock(context));
    context->pixelStore.current = &context->pixelStore.pack;
    ReadBackColorTable(context, texture, f, t, const_cast<void*>(address));
    context->pixelStore.current = nullptr;
}

}  // namespace

namespace gl {

void glColorTableEXT(GLenum target, GLenum internalformat, GLsizei width, GLenum format,
                     GLenum type, const void*) {
    GLContext* context = BeginStateEntry();
    if (context == nullptr) return;
    int32_t index = static_cast<int32_t>(target);
    int32_t f = static_cast<int32_t>(format);
    int32_t t = static_cast<int32_t>(type);
    bool proxy = false;
    const GLenum error = ValidateColorTableArgs(context, &index, width, &f, &t, &proxy);
    if (error != 0) {
        RecordGLError(context, error);
        return;
    }
    if (FindColorTableFormat(context, internalformat, f) == nullptr) {
        RecordGLError(context, GL_INVALID_ENUM);
    }
}

void glColorSubTableEXT(GLenum target, GLsizei start, GLsizei count, GLenum format, GLenum type,
                        const void* data) {
    GLContext* context = BeginStateEntry();
    if (context == nullptr) return;
    int32_t index = static_cast<int32_t>(target);
    int32_t f = static_cast<int32_t>(format);
    int32_t t = static_cast<int32_t>(type);
    GLenum error = ValidateColorSubTableArgs(context, &index, start, count, &f, &t);
    if (error != 0) {
        RecordGLError(context, error);
        return;
    }
    TextureObject* texture =
        BoundTexture(context, context->glState.textures.activeTextureUnit, index);
    if (texture == nullptr) return;
    if (static_cast<int64_t>(start) + count > texture->colorTableWidth) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    error = ResolvePixelBuffer(context, kPixelUnpackBufferIndex, context->pixelStore.unpack, count,
                               f, t, &data);
    if (error != 0) {
        RecordGLError(context, error);
        return;
    }
    RecursiveLockGuard guard(TextureLock(context));
    UploadColorSubTable(context, texture, start, count, f, t, data);
}

void glGetColorTableEXT(GLenum target, GLenum format, GLenum type, void* data) {
    ReadColorTable(target, format, type, 0x7FFFFFFF, data);
}

void glGetnColorTableARB(GLenum target, GLenum format, GLenum type, GLsizei bufSize, void* data) {
    ReadColorTable(target, format, type, bufSize, data);
}

}  // namespace gl
