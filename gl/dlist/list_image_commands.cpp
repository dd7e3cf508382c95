#define GL_GLEXT_PROTOTYPES 1
#include "gl/dlist/list_image_commands.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "gl/core/buffer_object.h"
#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/dlist/display_list_storage.h"
#include "gl/dlist/list_command_fields.h"
#include "gl/dlist/list_opcodes.h"
#include "gl/pixel/client_image.h"
#include "gl/pixel/format_tokens.h"
#include "gl/state/pixel_buffer_source.h"
#include "gl/texture/color_table_args.h"
#include "gl/texture/storage/texture_argument_checks.h"

namespace {

// Writes consecutive 32-bit fields from offset 4.
template <typename... T>
void PutFields(uint8_t* node, T... values) {
    uint32_t at = 4;
    ((WriteField(node, at, values), at += 4), ...);
}

template <typename T = int32_t>
T Field(const uint8_t* node, uint32_t offset) {
    return ReadField<T>(node, offset);
}

const uint8_t* DataField(const uint8_t* node, uint32_t offset) {
    return ReadField<const uint8_t*>(node, offset);
}

// The pixel-buffer rule at record time: with an unpack buffer bound and no
// list running, `*data` is an offset into the buffer and becomes its CPU
// address. False, with a deferred error, when the buffer cannot give `need`
// bytes there.
bool ResolveSource(GLContext* context, uint64_t need, uint32_t alignment, const void** data) {
    const GLenum error =
        ResolvePixelBufferSource(context, kPixelUnpackBufferIndex, need, alignment, data);
    if (error != 0) RecordDeferredError(context, error);
    return error == 0;
}

// Resolves the source of an uncompressed image of format and type indices.
bool ResolveImageSource(GLContext* context, int32_t width, int32_t height, int32_t depth,
                        int32_t format, int32_t type, const void** data) {
    const auto f = static_cast<uint32_t>(format), t = static_cast<uint32_t>(type);
    const uint64_t need =
        ComputeClientImageSize(context, kUnpackDirection, width, height, depth, t, f);
    return ResolveSource(context, need, t == kTypeBitmap ? 1 : PixelBufferOffsetAlignment(t), data);
}

int32_t RowAlignment(int32_t type) {
    return type == kTypeBitmap ? 1 : 4;
}

uint8_t SwapFlag(const GLContext* context) {
    return context->pixelStore.unpack.swapBytes;
}

// A size less twice the border, in the 32-bit range.
int32_t Inner(int32_t size, int32_t border) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{size} - 2 * int64_t{border}, INT32_MIN, INT32_MAX));
}

bool BadLevel(GLContext* context, GLint level) {
    if (level >= 0 && level < context->limits.maxTextureLevels) return false;
    RecordGLError(context, GL_INVALID_VALUE);
    return true;
}

bool AnyNegative(GLContext* context, std::initializer_list<int32_t> sizes) {
    for (int32_t size : sizes) {
        if (size < 0) {
            RecordDeferredError(context, GL_INVALID_VALUE);
            return true;
        }
    }
    return false;
}

// The store a replayed image is read under: tightly packed rows of the
// recorded alignment, bytes swapped by the recorded flag.
class ReplayStore {
  public:
    ReplayStore(GLContext* context, uint8_t swap, int32_t alignment, bool install)
        : pixel_(context->pixelStore), saved_(pixel_.current) {
        if (!install) return;
        store_ = DefaultPixelStoreState();
        store_.swapBytes = swap;
        store_.alignment = alignment;
        pixel_.current = &store_;
    }
    ~ReplayStore() { pixel_.current = saved_; }
    ReplayStore(const ReplayStore&) = delete;
    ReplayStore& operator=(const ReplayStore&) = delete;

  private:
    PixelContext& pixel_;
    const PixelStoreState* saved_;
    PixelStoreState store_{};
};

template <int Op, typename Fn>
Fn* Exec(GLContext* context) {
    return As<Fn>(ListExecEntry(context, Op));
}

// ---- glBitmap and glPolygonStipple: rows of ceil(width / 8) bytes.

void SaveBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove,
                GLfloat ymove, const GLubyte* bitmap) {
    GLContext* context = GetCurrentContext();
    if (AnyNegative(context, {width, height})) return;
    const void* data = bitmap;
    if (!ResolveImageSource(context, width, height, 1, kFormatColorIndex, kTypeBitmap, &data))
        return;
    uint8_t* node = AppendListNode(context, 48, kOp_glBitmap);
    if (node == nullptr) return;
    std::memset(node + 4, 0, 44);
    PutFields(node, width, height, xorig, yorig, xmove, ymove, uint32_t{SwapFlag(context)},
              int32_t{1});
    if (data != nullptr) {
        WriteField(
            node, 40,
            CopyImageToList(context, kFormatColorIndex, kTypeBitmap, width, height, 1, data));
    }
}

void ReplayBitmap(GLContext* context, const uint8_t* node) {
    const uint8_t* data = DataField(node, 40);
    ReplayStore store(context, Field<uint8_t>(node, 28), Field(node, 32), data != nullptr);
    Exec<kOp_glBitmap, decltype(::glBitmap)>(context)(
        Field(node, 4), Field(node, 8), Field<float>(node, 12), Field<float>(node, 16),
        Field<float>(node, 20), Field<float>(node, 24), data);
}

void SavePolygonStipple(const GLubyte* mask) {
    GLContext* context = GetCurrentContext();
    const void* data = mask;
    if (!ResolveImageSource(context, 32, 32, 1, kFormatColorIndex, kTypeBitmap, &data)) return;
    uint8_t* node = AppendListNode(context, 24, kOp_glPolygonStipple);
    if (node == nullptr) return;
    std::memset(node + 4, 0, 20);
    WriteField(node, 16, uint32_t{SwapFlag(context)});
    WriteField(node, 20, int32_t{1});
    if (data != nullptr) {
        WriteField(node, 8,
                   CopyImageToList(context, kFormatColorIndex, kTypeBitmap, 32, 32, 1, data));
    }
}

void ReplayPolygonStipple(GLContext* context, const uint8_t* node) {
    ReplayStore store(context, Field<uint8_t>(node, 16), Field(node, 20), true);
    Exec<kOp_glPolygonStipple, decltype(::glPolygonStipple)>(context)(DataField(node, 8));
}

// ---- glDrawPixels.

void SaveDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels) {
    GLContext* context = GetCurrentContext();
    if (AnyNegative(context, {width, height})) return;
    if (width == 0 || height == 0) return;
    int32_t f = static_cast<int32_t>(format), t = static_cast<int32_t>(type);
    if (const GLenum error = ValidatePixelFormatArgs(context, &f, &t, kPixelOpCompileDrawPixels)) {
        RecordDeferredError(context, error);
        return;
    }
    const void* data = pixels;
    if (!ResolveImageSource(context, width, height, 1, f, t, &data)) return;
    uint8_t* node = AppendListNode(context, 40, kOp_glDrawPixels);
    if (node == nullptr) return;
    std::memset(node + 4, 0, 36);
    const int32_t alignment = RowAlignment(t);
    PutFields(node, width, height, format, type, uint32_t{SwapFlag(context)}, alignment);
    if (data != nullptr) {
        WriteField(node, 32,
                   CopyImageToList(context, static_cast<uint32_t>(f), static_cast<uint32_t>(t),
                                   width, height, alignment, data));
    }
}

void ReplayDrawPixels(GLContext* context, const uint8_t* node) {
    ReplayStore store(context, Field<uint8_t>(node, 20), Field(node, 24), true);
    Exec<kOp_glDrawPixels, decltype(::glDrawPixels)>(context)(
        Field(node, 4), Field(node, 8), Field<GLenum>(node, 12), Field<GLenum>(node, 16),
        DataField(node, 32));
}

// ---- Texture images. Proxy targets are executed, not recorded; a bad
// level is raised at once.

// Validation, pixel-buffer rule and the copy of one texture image; the
// node's leading fields are written by the caller. Returns false when the
// call ends (error recorded).
// `dimensions` is 1 to 3 for the image definitions (whose sizes are
// validated less the border), 0 for the sub-images.
bool ResolveTexImage(GLContext* context, int dimensions, GLint internalFormat, int32_t width,
                     int32_t height, int32_t depth, int32_t border, GLenum format, GLenum type,
                     int32_t* f, int32_t* t, const void** data) {
    *f = static_cast<int32_t>(format);
    *t = static_cast<int32_t>(type);
    const GLenum error =
        dimensions != 0
            ? ValidateTexImageArgs(context, static_cast<uint32_t>(internalFormat),
                                   Inner(width, border), dimensions > 1 ? Inner(height, border) : 1,
                                   dimensions > 2 ? Inner(depth, border) : 1, border, f, t)
            : ValidatePixelFormatArgs(context, f, t, kPixelOpTexImage);
    if (error != 0) {
        RecordDeferredError(context, error);
        return false;
    }
    return ResolveImageSource(context, width, height, depth, *f, *t, data);
}

uint8_t* CopyTexImage(GLContext* context, int32_t f, int32_t t, int32_t width, int32_t height,
                      int32_t depth, const void* data) {
    if (data == nullptr) return nullptr;
    return CopyVolumeToList(context, static_cast<uint32_t>(f), static_cast<uint32_t>(t), width,
                            height, depth, RowAlignment(t), data);
}

// The swap flag and alignment of a texture image node at `at`.
void PutLayout(GLContext* context, uint8_t* node, uint32_t at, int32_t type) {
    WriteField(node, at, uint32_t{SwapFlag(context)});
    WriteField(node, at + 4, RowAlignment(type));
}

void SaveTexImage1D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border,
                    GLenum format, GLenum type, const void* pixels) {
    GLContext* context = GetCurrentContext();
    if (target == GL_PROXY_TEXTURE_1D) {
        Exec<kOp_glTexImage1D, decltype(::glTexImage1D)>(context)(
            target, level, internalFormat, width, border, format, type, pixels);
        return;
    }
    if (BadLevel(context, level) || AnyNegative(context, {width})) return;
    int32_t f, t;
    const void* data = pixels;
    if (!ResolveTexImage(context, 1, internalFormat, width, 1, 1, border, format, type, &f, &t,
                         &data))
        return;
    uint8_t* node = AppendListNode(context, 48, kOp_glTexImage1D);
    if (node == nullptr) return;
    std::memset(node + 4, 0, 44);
    PutFields(node, target, level, internalFormat, width, border, format, type);
    PutLayout(context, node, 32, t);
    WriteField(node, 40, CopyTexImage(context, f, t, width, 1, 1, data));
}

void ReplayTexImage1D(GLContext* context, const uint8_t* node) {
    const uint8_t* data = DataField(node, 40);
    ReplayStore store(context, Field<uint8_t>(node, 32), Field(node, 36), data != nullptr);
    Exec<kOp_glTexImage1D, decltype(::glTexImage1D)>(context)(
        Field<GLenum>(node, 4), Field(node, 8), Field(node, 12), Field(node, 16), Field(node, 20),
        Field<GLenum>(node, 24), Field<GLenum>(node, 28), data);
}

void SaveTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                    GLint border, GLenum format, GLenum type, const void* pixels) {
    GLContext* context = GetCurrentContext();
    if (target == GL_PROXY_TEXTURE_2D) {
        Exec<kOp_glTexImage2D, decltype(::glTexImage2D)>(context)(
            target, level, internalFormat, width, height, border, format, type, pixels);
        return;
    }
    if (BadLevel(context, level) || AnyNegative(context, {width, height})) return;
    int32_t f, t;
    const void* data = pixels;
    if (!ResolveTexImage(context, 2, internalFormat, width, height, 1, border, format, type, &f, &t,
                         &data))
        return;
    uint8_t* node = AppendListNode(context, 56, kOp_glTexImage2D);
    if (node == nullptr) return;
    std::memset(node + 4, 0, 52);
    PutFields(node, target, level, internalFormat, width, height, border, format, type);
    PutLayout(context, node, 36, t);
    WriteField(node, 48, CopyTexImage(context, f, t, width, height, 1, data));
}

void ReplayTexImage2D(GLContext* context, const uint8_t* node) {
    const uint8_t* data = DataField(node, 48);
    ReplayStore store(context, Field<uint8_t>(node, 36), Field(node, 40), data != nullptr);
    Exec<kOp_glTexImage2D, decltype(::glTexImage2D)>(context)(
        Field<GLenum>(node, 4), Field(node, 8), Field(node, 12), Field(node, 16), Field(node, 20),
        Field(node, 24), Field<GLenum>(node, 28), Field<GLenum>(node, 32), data);
}

void SaveTexImage3D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                    GLsizei depth, GLint border, GLenum format, GLenum type, const void* pixels) {
    GLContext* context = GetCurrentContext();
    if (target == GL_PROXY_TEXTURE_3D) {
        Exec<kOp_glTexImage3D, decltype(::glTexImage3D)>(context)(
            target, level, internalFormat, width, height, depth, border, format, type, pixels);
        return;
    }
    if (BadLevel(context, level) || AnyNegative(context, {width, height, depth})) return;
    int32_t f, t;
    const void* data = pixels;
    if (!ResolveTexImage(context, 3, internalFormat, width, height, depth, border, format, type, &f,
                         &t, &data))
        return;
    uint8_t* node = AppendListNode(context, 56, kOp_glTexImage3D);
    if (node == nullptr) return;
    std::memset(node + 4, 0, 52);
    PutFields(node, target, level, internalFormat, width, height, depth, border, format, type);
    PutLayout(context, node, 40, t);
    WriteField(node, 48, CopyTexImage(context, f, t, width, height, depth, data));
}

void ReplayTexImage3D(GLContext* context, const uint8_t* node) {
    const uint8_t* data = DataField(node, 48);
    ReplayStore store(context, Field<uint8_t>(node, 40), Field(node, 44), data != nullptr);
    Exec<kOp_glTexImage3D, decltype(::glTexImage3D)>(context)(
        Field<GLenum>(node, 4), Field(node, 8), Field(node, 12), Field(node, 16), Field(node, 20),
        Field(node, 24), Field(node, 28), Field<GLenum>(node, 32), Field<GLenum>(node, 36), data);
}

void SaveTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format,
                       GLenum type, const void* pixels) {
    GLContext* context = GetCurrentContext();
    if (BadLevel(context, level) || AnyNegative(context, {width})) return;
    int32_t f, t;
    const void* data = pixels;
    if (!ResolveTexImage(context, 0, 0, width, 1, 1, 0, format, type, &f, &t, &data)) return;
    uint8_t* node = AppendListNode(context, 48, kOp_glTexSubImage1D);
    if (node == nullptr) return;
    std::memset(node + 4, 0, 44);
    PutFields(node, target, level, xoffset, width, format, type);
    PutLayout(context, node, 28, t);
    WriteField(node, 40, CopyTexImage(context, f, t, width, 1, 1, data));
}

void ReplayTexSubImage1D(GLContext* context, const uint8_t* node) {
    ReplayStore store(context, Field<uint8_t>(node, 28), Field(node, 32), true);
    Exec<kOp_glTexSubImage1D, decltype(::glTexSubImage1D)>(context)(
        Field<GLenum>(node, 4), Field(node, 8), Field(node, 12), Field(node, 16),
        Field<GLenum>(node, 20), Field<GLenum>(node, 24), DataField(node, 40));
}

void SaveTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                       GLsizei height, GLenum format, GLenum type, const void* pixels) {
    GLContext* context = GetCurrentContext();
    if (BadLevel(context, level) || AnyNegative(context, {width, height})) return;
    int32_t f, t;
    const void* data = pixels;
    if (!ResolveTexImage(context, 0, 0, width, height, 1, 0, format, type, &f, &t, &data)) return;
    uint8_t* node = AppendListNode(context, 56, kOp_glTexSubImage2D);
    if (node == nullptr) return;
    std::memset(node + 4, 0, 52);
    PutFields(node, target, level, xoffset, yoffset, width, height, format, type);
    PutLayout(context, node, 36, t);
    WriteField(node, 48, CopyTexImage(context, f, t, width, height, 1, data));
}

void ReplayTexSubImage2D(GLContext* context, const uint8_t* node) {
    ReplayStore store(context, Field<uint8_t>(node, 36), Field(node, 40), true);
    Exec<kOp_glTexSubImage2D, decltype(::glTexSubImage2D)>(context)(
        Field<GLenum>(node, 4), Field(node, 8), Field(node, 12), Field(node, 16), Field(node, 20),
        Field(node, 24), Field<GLenum>(node, 28), Field<GLenum>(node, 32), DataField(node, 48));
}

void SaveTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                       GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                       const void* pixels) {
    GLContext* context = GetCurrentContext();
    if (BadLevel(context, level) || AnyNegative(context, {width, height, depth})) return;
    int32_t f, t;
    const void* data = pixels;
    if (!ResolveTexImage(context, 0, 0, width, height, depth, 0, format, type, &f, &t, &data))
        return;
    uint8_t* node = AppendListNode(context, 64, kOp_glTexSubImage3D);
    if (node == nullptr) return;
    std::memset(node + 4, 0, 60);
    PutFields(node, target, level, xoffset, yoffset, zoffset, width, height, depth, format, type);
    PutLayout(context, node, 44, t);
    WriteField(node, 56, CopyTexImage(context, f, t, width, height, depth, data));
}

void ReplayTexSubImage3D(GLContext* context, const uint8_t* node) {
    ReplayStore store(context, Field<uint8_t>(node, 44), Field(node, 48), true);
    Exec<kOp_glTexSubImage3D, decltype(::glTexSubImage3D)>(context)(
        Field<GLenum>(node, 4), Field(node, 8), Field(node, 12), Field(node, 16), Field(node, 20),
        Field(node, 24), Field(node, 28), Field(node, 32), Field<GLenum>(node, 36),
        Field<GLenum>(node, 40), DataField(node, 56));
}

// ---- Colour tables: one row of width (or count) entries.

void SaveColorTableEXT(GLenum target, GLenum internalFormat, GLsizei width, GLenum format,
                       GLenum type, const void* table) {
    GLContext* context = GetCurrentContext();
    int32_t index = static_cast<int32_t>(target), f = static_cast<int32_t>(format),
            t = static_cast<int32_t>(type);
    bool proxy = false;
    const GLenum error = ValidateColorTableArgs(context, &index, width, &f, &t, &proxy);
    if (proxy) {
        Exec<kOp_glColorTableEXT, decltype(::glColorTableEXT)>(context)(target, internalFormat,
                                                                        width, format, type, table);
        return;
    }
    if (AnyNegative(context, {width})) return;
    if (error != 0) {
        RecordDeferredError(context, error);
        return;
    }
    const void* data = table;
    if (!ResolveImageSource(context, width, 1, 1, f, t, &data)) return;
    uint8_t* node = AppendListNode(context, 40, kOp_glColorTableEXT);
    if (node == nullptr) return;
    std::memset(node + 4, 0, 36);
    const int32_t alignment = RowAlignment(t);
    PutFields(node, target, internalFormat, width, format, type, alignment);
    if (data != nullptr) {
        WriteField(node, 32,
                   CopyImageToList(context, static_cast<uint32_t>(f), static_cast<uint32_t>(t),
                                   width, 1, alignment, data));
    }
}

void ReplayColorTableEXT(GLContext* context, const uint8_t* node) {
    // A colour table is never byte-swapped on replay.
    ReplayStore store(context, 0, Field(node, 24), true);
    Exec<kOp_glColorTableEXT, decltype(::glColorTableEXT)>(context)(
        Field<GLenum>(node, 4), Field<GLenum>(node, 8), Field(node, 12), Field<GLenum>(node, 16),
        Field<GLenum>(node, 20), DataField(node, 32));
}

void SaveColorSubTableEXT(GLenum target, GLsizei start, GLsizei count, GLenum format, GLenum type,
                          const void* table) {
    GLContext* context = GetCurrentContext();
    if (AnyNegative(context, {start, count})) return;
    int32_t index = static_cast<int32_t>(target), f = static_cast<int32_t>(format),
            t = static_cast<int32_t>(type);
    if (const GLenum error = ValidateColorSubTableArgs(context, &index, start, count, &f, &t)) {
        RecordDeferredError(context, error);
        return;
    }
    const void* data = table;
    if (!ResolveImageSource(context, count, 1, 1, f, t, &data)) return;
    uint8_t* node = AppendListNode(context, 40, kOp_glColorSubTableEXT);
    if (node == nullptr) return;
    std::memset(node + 4, 0, 36);
    const int32_t alignment = RowAlignment(t);
    PutFields(node, target, start, count, format, type, uint32_t{SwapFlag(context)}, alignment);
    if (data != nullptr) {
        WriteField(node, 32,
                   CopyImageToList(context, static_cast<uint32_t>(f), static_cast<uint32_t>(t),
                                   count, 1, alignment, data));
    }
}

void ReplayColorSubTableEXT(GLContext* context, const uint8_t* node) {
    ReplayStore store(context, Field<uint8_t>(node, 24), Field(node, 28), true);
    Exec<kOp_glColorSubTableEXT, decltype(::glColorSubTableEXT)>(context)(
        Field<GLenum>(node, 4), Field(node, 8), Field(node, 12), Field<GLenum>(node, 16),
        Field<GLenum>(node, 20), DataField(node, 32));
}

// ---- Compressed images: imageSize raw bytes, not validated at record time.

// The pixel-buffer rule and the copy of imageSize bytes into the list; the
// node is reserved and filled by `reserve` between the two.
template <typename Reserve>
void SaveCompressed(GLContext* context, GLsizei imageSize, const void* data, uint32_t dataAt,
                    Reserve reserve) {
    if (!ResolveSource(context, static_cast<uint64_t>(imageSize), 1, &data)) return;
    uint8_t* node = reserve();
    if (node == nullptr || data == nullptr || imageSize == 0) return;
    uint8_t* copy = ReserveClientData(context, static_cast<size_t>(imageSize));
    if (copy == nullptr) return;
    std::memcpy(copy, data, static_cast<size_t>(imageSize));
    WriteField(node, dataAt, copy);
}

uint8_t* CompressedNode(GLContext* context, uint32_t bytes, int opcode) {
    uint8_t* node = AppendListNode(context, bytes, opcode);
    if (node != nullptr) std::memset(node + 4, 0, bytes - 4);
    return node;
}

void SaveCompressedTexImage1D(GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                              GLint border, GLsizei imageSize, const void* data) {
    GLContext* context = GetCurrentContext();
    if (target == GL_PROXY_TEXTURE_1D) {
        Exec<kOp_glCompressedTexImage1D, decltype(::glCompressedTexImage1D)>(context)(
            target, level, internalFormat, width, border, imageSize, data);
        return;
    }
    if (AnyNegative(context, {width, imageSize})) return;
    SaveCompressed(context, imageSize, data, 32, [&] {
        uint8_t* node = CompressedNode(context, 40, kOp_glCompressedTexImage1D);
        if (node != nullptr)
            PutFields(node, target, level, internalFormat, width, border, imageSize);
        return node;
    });
}

void ReplayCompressedTexImage1D(GLContext* context, const uint8_t* node) {
    Exec<kOp_glCompressedTexImage1D, decltype(::glCompressedTexImage1D)>(context)(
        Field<GLenum>(node, 4), Field(node, 8), Field<GLenum>(node, 12), Field(node, 16),
        Field(node, 20), Field(node, 24), DataField(node, 32));
}

void SaveCompressedTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                              GLsizei height, GLint border, GLsizei imageSize, const void* data) {
    GLContext* context = GetCurrentContext();
    if (target == GL_PROXY_TEXTURE_2D) {
        Exec<kOp_glCompressedTexImage2D, decltype(::glCompressedTexImage2D)>(context)(
            target, level, internalFormat, width, height, border, imageSize, data);
        return;
    }
    if (AnyNegative(context, {width, height, imageSize})) return;
    SaveCompressed(context, imageSize, data, 32, [&] {
        uint8_t* node = CompressedNode(context, 40, kOp_glCompressedTexImage2D);
        if (node != nullptr)
            PutFields(node, target, level, internalFormat, width, height, border, imageSize);
        return node;
    });
}

void ReplayCompressedTexImage2D(GLContext* context, const uint8_t* node) {
    Exec<kOp_glCompressedTexImage2D, decltype(::glCompressedTexImage2D)>(context)(
        Field<GLenum>(node, 4), Field(node, 8), Field<GLenum>(node, 12), Field(node, 16),
        Field(node, 20), Field(node, 24), Field(node, 28), DataField(node, 32));
}

void SaveCompressedTexImage3D(GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                              GLsizei height, GLsizei depth, GLint border, GLsizei imageSize,
                              const void* data) {
    GLContext* context = GetCurrentContext();
    if (target == GL_PROXY_TEXTURE_3D) {
        Exec<kOp_glCompressedTexImage3D, decltype(::glCompressedTexImage3D)>(context)(
            target, level, internalFormat, width, height, depth, border, imageSize, data);
        return;
    }
    if (AnyNegative(context, {width, height, depth, imageSize})) return;
    SaveCompressed(context, imageSize, data, 40, [&] {
        uint8_t* node = CompressedNode(context, 48, kOp_glCompressedTexImage3D);
        if (node != nullptr)
            PutFields(node, target, level, internalFormat, width, height, depth, border, imageSize);
        return node;
    });
}

void ReplayCompressedTexImage3D(GLContext* context, const uint8_t* node) {
    Exec<kOp_glCompressedTexImage3D, decltype(::glCompressedTexImage3D)>(context)(
        Field<GLenum>(node, 4), Field(node, 8), Field<GLenum>(node, 12), Field(node, 16),
        Field(node, 20), Field(node, 24), Field(node, 28), Field(node, 32), DataField(node, 40));
}

void SaveCompressedTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width,
                                 GLenum format, GLsizei imageSize, const void* data) {
    GLContext* context = GetCurrentContext();
    if (AnyNegative(context, {width, imageSize})) return;
    SaveCompressed(context, imageSize, data, 32, [&] {
        uint8_t* node = CompressedNode(context, 40, kOp_glCompressedTexSubImage1D);
        if (node != nullptr) PutFields(node, target, level, xoffset, width, format, imageSize);
        return node;
    });
}

void ReplayCompressedTexSubImage1D(GLContext* context, const uint8_t* node) {
    Exec<kOp_glCompressedTexSubImage1D, decltype(::glCompressedTexSubImage1D)>(context)(
        Field<GLenum>(node, 4), Field(node, 8), Field(node, 12), Field(node, 16),
        Field<GLenum>(node, 20), Field(node, 24), DataField(node, 32));
}

void SaveCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                 GLsizei width, GLsizei height, GLenum format, GLsizei imageSize,
                                 const void* data) {
    GLContext* context = GetCurrentContext();
    if (AnyNegative(context, {width, height, imageSize})) return;
    SaveCompressed(context, imageSize, data, 40, [&] {
        uint8_t* node = CompressedNode(context, 48, kOp_glCompressedTexSubImage2D);
        if (node != nullptr)
            PutFields(node, target, level, xoffset, yoffset, width, height, format, imageSize);
        return node;
    });
}

void ReplayCompressedTexSubImage2D(GLContext* context, const uint8_t* node) {
    Exec<kOp_glCompressedTexSubImage2D, decltype(::glCompressedTexSubImage2D)>(context)(
        Field<GLenum>(node, 4), Field(node, 8), Field(node, 12), Field(node, 16), Field(node, 20),
        Field(node, 24), Field<GLenum>(node, 28), Field(node, 32), DataField(node, 40));
}

void SaveCompressedTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                 GLint zoffset, GLsizei width, GLsizei height, GLsizei depth,
                                 GLenum format, GLsizei imageSize, const void* data) {
    GLContext* context = GetCurrentContext();
    if (AnyNegative(context, {width, height, depth, imageSize})) return;
    SaveCompressed(context, imageSize, data, 48, [&] {
        uint8_t* node = CompressedNode(context, 56, kOp_glCompressedTexSubImage3D);
        if (node != nullptr)
            PutFields(node, target, level, xoffset, yoffset, zoffset, width, height, depth, format,
                      imageSize);
        return node;
    });
}

void ReplayCompressedTexSubImage3D(GLContext* context, const uint8_t* node) {
    Exec<kOp_glCompressedTexSubImage3D, decltype(::glCompressedTexSubImage3D)>(context)(
        Field<GLenum>(node, 4), Field(node, 8), Field(node, 12), Field(node, 16), Field(node, 20),
        Field(node, 24), Field(node, 28), Field(node, 32), Field<GLenum>(node, 36), Field(node, 40),
        DataField(node, 48));
}

// The compile-and-execute entry of a command with a proxy target: the call
// runs, and a proxy call is not recorded (its record entry would run it
// again).
template <int Op, typename Fn, GLenum Proxy>
struct ProxyAware;

template <int Op, GLenum Proxy, typename... A>
struct ProxyAware<Op, void(GLenum, A...), Proxy> {
    static void CompileExec(GLenum target, A... args) {
        GLContext* context = GetCurrentContext();
        As<void(GLenum, A...)>(ListExecEntry(context, Op))(target, args...);
        if (target == Proxy) return;
        As<void(GLenum, A...)>(ListRecordEntry(context, Op))(target, args...);
    }
};

template <int Op, typename Fn>
ListEntry PassEntry() {
    return Entry(&PassThrough<Op, Fn>::CompileExec);
}

template <int Op, typename Fn, GLenum Proxy>
ListEntry ProxyEntry() {
    return Entry(&ProxyAware<Op, Fn, Proxy>::CompileExec);
}

// The colour table's compile-and-execute entry: a proxy table is not
// recorded after it ran.
void CompileExecColorTableEXT(GLenum target, GLenum internalFormat, GLsizei width, GLenum format,
                              GLenum type, const void* table) {
    GLContext* context = GetCurrentContext();
    Exec<kOp_glColorTableEXT, decltype(::glColorTableEXT)>(context)(target, internalFormat, width,
                                                                    format, type, table);
    int32_t index = static_cast<int32_t>(target), f = static_cast<int32_t>(format),
            t = static_cast<int32_t>(type);
    bool proxy = false;
    ValidateColorTableArgs(context, &index, width, &f, &t, &proxy);
    if (proxy) return;
    As<decltype(::glColorTableEXT)>(ListRecordEntry(context, kOp_glColorTableEXT))(
        target, internalFormat, width, format, type, table);
}

// The rows of a command glX: SaveX, ReplayX and its compile-and-execute entry.
#define PELO7_IMAGE_ROW(name)                                                              \
    {                                                                                      \
        kOp_gl##name, Entry(&Save##name), PassEntry<kOp_gl##name, decltype(::gl##name)>(), \
            &Replay##name                                                                  \
    }
#define PELO7_PROXY_ROW(name, proxy)                                                               \
    {                                                                                              \
        kOp_gl##name, Entry(&Save##name), ProxyEntry<kOp_gl##name, decltype(::gl##name), proxy>(), \
            &Replay##name                                                                          \
    }

const ClientDataCommand kCommands[] = {
    {kOp_glBitmap, Entry(&SaveBitmap), PassEntry<kOp_glBitmap, decltype(::glBitmap)>(),
     &ReplayBitmap},
    {kOp_glPolygonStipple, Entry(&SavePolygonStipple),
     PassEntry<kOp_glPolygonStipple, decltype(::glPolygonStipple)>(), &ReplayPolygonStipple},
    {kOp_glDrawPixels, Entry(&SaveDrawPixels),
     PassEntry<kOp_glDrawPixels, decltype(::glDrawPixels)>(), &ReplayDrawPixels},
    {kOp_glTexImage1D, Entry(&SaveTexImage1D),
     ProxyEntry<kOp_glTexImage1D, decltype(::glTexImage1D), GL_PROXY_TEXTURE_1D>(),
     &ReplayTexImage1D},
    {kOp_glTexImage2D, Entry(&SaveTexImage2D),
     ProxyEntry<kOp_glTexImage2D, decltype(::glTexImage2D), GL_PROXY_TEXTURE_2D>(),
     &ReplayTexImage2D},
    {kOp_glTexImage3D, Entry(&SaveTexImage3D),
     ProxyEntry<kOp_glTexImage3D, decltype(::glTexImage3D), GL_PROXY_TEXTURE_3D>(),
     &ReplayTexImage3D},
    {kOp_glTexSubImage1D, Entry(&SaveTexSubImage1D),
     PassEntry<kOp_glTexSubImage1D, decltype(::glTexSubImage1D)>(), &ReplayTexSubImage1D},
    {kOp_glTexSubImage2D, Entry(&SaveTexSubImage2D),
     PassEntry<kOp_glTexSubImage2D, decltype(::glTexSubImage2D)>(), &ReplayTexSubImage2D},
    {kOp_glTexSubImage3D, Entry(&SaveTexSubImage3D),
     PassEntry<kOp_glTexSubImage3D, decltype(::glTexSubImage3D)>(), &ReplayTexSubImage3D},
    {kOp_glColorTableEXT, Entry(&SaveColorTableEXT), Entry(&CompileExecColorTableEXT),
     &ReplayColorTableEXT},
    {kOp_glColorSubTableEXT, Entry(&SaveColorSubTableEXT),
     PassEntry<kOp_glColorSubTableEXT, decltype(::glColorSubTableEXT)>(), &ReplayColorSubTableEXT},
    PELO7_PROXY_ROW(CompressedTexImage1D, GL_PROXY_TEXTURE_1D),
    PELO7_PROXY_ROW(CompressedTexImage2D, GL_PROXY_TEXTURE_2D),
    PELO7_PROXY_ROW(CompressedTexImage3D, GL_PROXY_TEXTURE_3D),
    PELO7_IMAGE_ROW(CompressedTexSubImage1D),
    PELO7_IMAGE_ROW(CompressedTexSubImage2D),
    PELO7_IMAGE_ROW(CompressedTexSubImage3D),
};

#undef PELO7_IMAGE_ROW
#undef PELO7_PROXY_ROW

}  // namespace

uint8_t* CopyVolumeToList(GLContext* context, uint32_t formatIndex, uint32_t typeIndex,
                          int32_t width, int32_t height, int32_t depth, int32_t alignment,
                          const void* source) {
    if (width <= 0 || height <= 0 || depth <= 0 || source == nullptr) return nullptr;
    PixelContext& pixel = context->pixelStore;
    const PixelStoreState& unpack = pixel.unpack;
    PixelImageDescriptor image{};
    if (!DescribeClientPixelImage(context, &image, width, height, typeIndex, formatIndex, &unpack,
                                  source))
        return nullptr;
    const bool bitmap = typeIndex == kTypeBitmap;
    const uint64_t pixelBytes =
        static_cast<uint64_t>(width) * static_cast<uint32_t>(image.pixelStep);
    const uint64_t a = alignment > 1 ? static_cast<uint64_t>(alignment) : 1;
    const uint64_t rowBytes =
        bitmap ? (static_cast<uint64_t>(width) + 7) / 8 : (pixelBytes + a - 1) / a * a;
    uint64_t imageBytes = 0, total = 0;
    // A size past the address space asks for more than any list may hold:
    // the reservation then marks the list out of memory.
    if (__builtin_mul_overflow(rowBytes, static_cast<uint64_t>(height), &imageBytes) ||
        __builtin_mul_overflow(imageBytes, static_cast<uint64_t>(depth), &total))
        total = SIZE_MAX;
    uint8_t* copy = ReserveClientData(context, static_cast<size_t>(total));
    if (copy == nullptr) return nullptr;
    const int64_t stride = image.rowStride;
    const int64_t imageRows = unpack.imageHeight > 0 ? unpack.imageHeight : height;
    const PixelStoreState* saved = pixel.current;
    pixel.current = &unpack;
    for (int32_t z = 0; z < depth; ++z) {
        const uint8_t* in = static_cast<const uint8_t*>(image.pixels) + z * imageRows * stride;
        uint8_t* out = copy + z * imageBytes;
        if (bitmap) {
            UnpackBitmapRows(context, width, height, in, out);
            continue;
        }
        for (int32_t y = 0; y < height; ++y) {
            std::memcpy(out + y * rowBytes, in + y * stride, pixelBytes);
            std::memset(out + y * rowBytes + pixelBytes, 0, rowBytes - pixelBytes);
        }
    }
    pixel.current = saved;
    return copy;
}

uint8_t* CopyImageToList(GLContext* context, uint32_t formatIndex, uint32_t typeIndex,
                         int32_t width, int32_t height, int32_t alignment, const void* source) {
    return CopyVolumeToList(context, formatIndex, typeIndex, width, height, 1, alignment, source);
}

const ClientDataCommand* ImageCommands(size_t* count) {
    *count = std::size(kCommands);
    return kCommands;
}
