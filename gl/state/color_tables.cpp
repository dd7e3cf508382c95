#include "gl/state/color_tables.h"

#include <cstdint>

#include "gl/core/buffer_object.h"
#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/pixel/client_image.h"
#include "gl/pixel/color_table_transfer.h"
#include "gl/pixel/format_tokens.h"
#include "gl/state/state_entry.h"
#include "gl/texture/color_table_args.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_object.h"

namespace {

uint64_t ImageSize(GLContext* context, int32_t direction, int32_t entries, int32_t format,
                   int32_t type) {
    return ComputeClientImageSize(context, direction, entries, 1, 1, static_cast<uint32_t>(type),
                                  static_cast<uint32_t>(format));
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
    const void* address = data;
    error = ResolveClientImageBuffer(context, kPixelPackBufferIndex, kPackDirection,
                                     texture->colorTableWidth, 1, static_cast<uint32_t>(t),
                                     static_cast<uint32_t>(f), true, &address);
    if (error != 0) {
        RecordGLError(context, error);
        return;
    }
    if (static_cast<uint64_t>(bufSize) <
        ImageSize(context, kPackDirection, texture->colorTableWidth, f, t)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    RecursiveLockGuard guard(TextureLock(context));
    context->pixelStore.current = &context->pixelStore.pack;
    ReadPalette(context, texture, f, t, const_cast<void*>(address));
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
    error =
        ResolveClientImageBuffer(context, kPixelUnpackBufferIndex, kUnpackDirection, count, 1,
                                 static_cast<uint32_t>(t), static_cast<uint32_t>(f), true, &data);
    if (error != 0) {
        RecordGLError(context, error);
        return;
    }
    RecursiveLockGuard guard(TextureLock(context));
    StorePaletteRange(context, texture, start, count, f, t, data);
}

void glGetColorTableEXT(GLenum target, GLenum format, GLenum type, void* data) {
    ReadColorTable(target, format, type, 0x7FFFFFFF, data);
}

void glGetnColorTableARB(GLenum target, GLenum format, GLenum type, GLsizei bufSize, void* data) {
    ReadColorTable(target, format, type, bufSize, data);
}

}  // namespace gl
