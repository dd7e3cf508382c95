// Argument checks of the pixel and texture entry points. Each returns 0 or
// the GL error the caller records, and changes nothing but the documented
// rewrites of the caller's format, type and target variables.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;
struct SurfaceFormatDescriptor;
struct TextureImage;

// A size less both sides of a border, for the checks: a border no
// definition takes (the checks refuse it) must not overflow on the way.
inline int32_t SizeInsideBorder(int32_t size, int32_t border) {
    const int64_t inside = int64_t{size} - 2 * int64_t{border};
    return inside < INT32_MIN   ? INT32_MIN
           : inside > INT32_MAX ? INT32_MAX
                                : static_cast<int32_t>(inside);
}

// Operation kinds of MapClientFormatAndType.
inline constexpr int kPixelOpDrawPixels = 0;
inline constexpr int kPixelOpReadPixels = 1;
inline constexpr int kPixelOpTexImage = 3;
inline constexpr int kPixelOpCopyToTexture = 4;
inline constexpr int kPixelOpCompileDrawPixels = 5;

// The integer client format indices: GL_RGBA_INTEGER to GL_BGR_INTEGER.
inline bool IsIntegerClientFormatIndex(int32_t format) {
    return format >= 11 && format <= 16;
}

// Turns a GL format and type into the client format and type indices.
GLenum MapClientFormatAndType(const GLContext* context, int32_t* format, int32_t* type, int kind);
// The legacy-format rule, then MapClientFormatAndType.
GLenum ValidatePixelFormatArgs(const GLContext* context, int32_t* format, int32_t* type, int kind);
// Image definition and sub-image arguments.
GLenum ValidateTexImageArgs(const GLContext* context, uint32_t internalFormat, int32_t width,
                            int32_t height, int32_t depth, int32_t border, int32_t* format,
                            int32_t* type);
// Depth-format and target rules of image definition (defining) and read-back.
GLenum ValidateTexTargetFormat(const GLContext* context, int32_t targetIndex,
                               uint32_t internalFormat, int32_t clientFormat, int32_t clientType,
                               bool defining);
// The same rules for sub-image updates and copies against an existing image.
// A definition or update of a depth (or depth-and-stencil) image from
// stencil indices: a format that does not match the image.
bool StencilIndicesForDepthImage(uint32_t internalFormat, GLenum format);
GLenum ValidateSubImageTargetFormat(const GLContext* context, int32_t targetIndex,
                                    const TextureImage* image, int32_t clientFormat);
GLenum ValidateCompressedTexImageArgs(const GLContext* context, int32_t level,
                                      uint32_t internalFormat, int32_t width, int32_t height,
                                      int32_t depth, bool borderNonZero);
GLenum ValidateLevelFormatArgs(const GLContext* context, int32_t level, bool borderNonZero,
                               int32_t* format, int32_t* type);
GLenum ValidateTexImageMultisampleArgs(GLContext* context, GLenum target, int32_t samples,
                                       uint32_t internalFormat, int32_t width, int32_t height,
                                       int32_t depth);
GLenum ValidateTexBufferFormat(const GLContext* context, uint32_t internalFormat);
// OpenGL ES: whether (internal format, format, type) is one of the ES triples.
bool IsEsFormatCombinationValid(const GLContext* context, uint32_t internalFormat, GLenum format,
                                GLenum type);
// OpenGL ES: a sub-image's format and type against the level's internal
// format; internal formats no definition of the table makes (compressed,
// imported levels) are left to the other checks.
bool IsEsSubImageCombinationValid(const GLContext* context, uint32_t internalFormat,
                                  GLenum format, GLenum type);
// OpenGL ES: glCopyTexImage2D's internal format against the channels and
// integer class of the read buffer; 0 or the error.
GLenum ValidateEsCopyTexImageFormat(const GLContext* context, uint32_t internalFormat);
// OpenGL ES: the implementation read pair of a normalized buffer of storage
// format `format`. True when it is the storage's own layout; false when it
// is the byte layout that stands for it ((GL_RGBA or GL_RGB,
// GL_UNSIGNED_BYTE)).
bool EsImplementationReadPair(const GLContext* context, const SurfaceFormatDescriptor* format,
                              GLenum* pixelFormat, GLenum* pixelType);
// OpenGL ES: glReadPixels' format and type against the pairs the read
// buffer offers; 0 or the error.
GLenum ValidateEsReadPixelsFormat(const GLContext* context, GLenum format, GLenum type);
