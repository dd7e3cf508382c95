// The image definition entry points glTexImage1D, glTexImage2D and
// glTexImage3D, and the read-back glGetTexImage.
#pragma once

#include <GL/gl.h>

namespace gl {

void glTexImage1D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLint border,
                  GLenum format, GLenum type, const void* pixels);
void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const void* pixels);
void glTexImage3D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                  GLsizei depth, GLint border, GLenum format, GLenum type, const void* pixels);
void glGetTexImage(GLenum target, GLint level, GLenum format, GLenum type, void* pixels);

}  // namespace gl
