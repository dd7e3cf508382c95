// The paletted-texture entry points: glColorTableEXT, glColorSubTableEXT,
// glGetColorTableEXT and glGetnColorTableARB.
#pragma once

#include <GL/gl.h>

namespace gl {
void glColorTableEXT(GLenum target, GLenum internalformat, GLsizei width, GLenum format,
                     GLenum type, const void* data);
void glColorSubTableEXT(GLenum target, GLsizei start, GLsizei count, GLenum format, GLenum type,
                        const void* data);
void glGetColorTableEXT(GLenum target, GLenum format, GLenum type, void* data);
void glGetnColorTableARB(GLenum target, GLenum format, GLenum type, GLsizei bufSize, void* data);
}  // namespace gl
