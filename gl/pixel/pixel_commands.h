// The pixel rectangle commands: glReadPixels, glReadnPixelsARB,
// glDrawPixels, glCopyPixels, glBitmap and glAccum.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;

// Raster fragment kinds: -1 nothing is written, 0 pixels written straight,
// 1 per-fragment operations, 2 per-fragment operations with texturing.
int32_t ColorRasterFragmentKind(GLContext* context);
int32_t DepthRasterFragmentKind(GLContext* context);
int32_t StencilRasterFragmentKind(GLContext* context);

// The checks and reads of glReadPixels with a client buffer of bufSize bytes.
void ReadPixelsCore(GLContext* context, GLint x, GLint y, GLsizei width, GLsizei height,
                    GLenum format, GLenum type, int64_t bufSize, void* pixels);

// The entry point of a pixel rectangle command by GL name, or null.
void (*FindPixelCommandEntryPoint(const char* name))();

namespace gl {
void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                  void* pixels);
void glReadnPixelsARB(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                      GLsizei bufSize, void* data);
void glDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels);
void glCopyPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum type);
void glBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove,
              GLfloat ymove, const GLubyte* bitmap);
void glAccum(GLenum op, GLfloat value);
}  // namespace gl
