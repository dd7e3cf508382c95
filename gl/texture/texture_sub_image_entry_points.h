// The entry points that change part of an existing level (glTexSubImage*)
// or copy a rectangle of the read framebuffer into one (glCopyTexSubImage*,
// glCopyTexImage*), with their two cores.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;
struct TextureImage;
struct TextureObject;

// The null-data message of the three sub-image entry points.
inline constexpr const char* kNullSubImageMessage =
    "glTexSubimage<1D/2D/3D> called with null pointer to pixel data and "
    "GL_PIXEL_UNPACK_BUFFER is not bound - texture image update not possible.";

// Client data into a region of a level: the batch is submitted first for a
// texture bound in more than one slot, the mipmap bookkeeping runs, then the
// compressed (client format index 28) or the ordinary sub-image upload.
void UpdateTextureSubImage(GLContext* context, TextureObject* texture, int face,
                           TextureImage* image, int32_t x, int32_t y, int32_t z, int32_t width,
                           int32_t height, int32_t depth, uint64_t imageSize, int32_t clientFormat,
                           int32_t clientType, const void* data);

// 0, or the GL error of a region against a level: GL's offset >= -border
// and offset + size <= size + border on each axis given, in 64 bits, with
// negative sizes refused.
GLenum CheckSubImageBounds(const TextureImage* image, int64_t x, int64_t y, int64_t width,
                           int64_t height, bool checkY);
// 0 when layers z to z + count - 1 lie in the level: within its layers, or
// with its border on both sides (the z rule of the 3D entry points).
GLenum ZInLayers(const TextureImage* image, int64_t z, int64_t count);
GLenum ZWithBorder(const TextureImage* image, int64_t z, int64_t count);
// 0, or the error of the compressed block-alignment rule for the level's
// format (GL_INVALID_OPERATION for the families that require whole blocks,
// else GL_INVALID_VALUE).
GLenum CheckCompressedAlignment(const TextureImage* image, int64_t x, int64_t y, int64_t width,
                                int64_t height);

namespace gl {
void glTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format,
                     GLenum type, const void* pixels);
void glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                     GLsizei height, GLenum format, GLenum type, const void* pixels);
void glTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                     GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                     const void* pixels);
void glCopyTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLint x, GLint y,
                         GLsizei width);
void glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                         GLsizei width, GLsizei height);
void glCopyTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                         GLint x, GLint y, GLsizei width, GLsizei height);
void glCopyTexImage1D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y,
                      GLsizei width, GLint border);
void glCopyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y,
                      GLsizei width, GLsizei height, GLint border);
}  // namespace gl
