// The image definition entry points glTexImage1D, glTexImage2D and
// glTexImage3D, and the read-backs glGetTexImage and glGetCompressedTexImage
// with their robust forms.
#pragma once

#include <GL/gl.h>

struct GLContext;
struct TextureObject;

// Lets every attachment that rendered into the texture finish; each finish
// takes its attachment off the rendering list.
void FinishTextureRendering(GLContext* context, TextureObject* texture);

namespace gl {

void glTexImage1D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLint border,
                  GLenum format, GLenum type, const void* pixels);
void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const void* pixels);
void glTexImage3D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                  GLsizei depth, GLint border, GLenum format, GLenum type, const void* pixels);
void glGetTexImage(GLenum target, GLint level, GLenum format, GLenum type, void* pixels);
void glGetnTexImageARB(GLenum target, GLint level, GLenum format, GLenum type, GLsizei bufSize,
                       void* pixels);
void glGetCompressedTexImage(GLenum target, GLint level, void* img);
void glGetnCompressedTexImageARB(GLenum target, GLint level, GLsizei bufSize, void* img);

}  // namespace gl
