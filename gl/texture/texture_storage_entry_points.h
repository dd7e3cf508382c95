// The entry points that give a texture its storage in one call or attach a
// buffer to it: immutable storage (glTexStorage*), single-level multisample
// images and buffer textures.
#pragma once

#include <GL/gl.h>

#include <cstdint>

// The range a glTexBufferRange call can give a buffer texture, in bytes.
inline constexpr int64_t kMaxTextureBufferRange = 4194304;

namespace gl {
void glTexStorage1D(GLenum target, GLsizei levels, GLenum internalformat, GLsizei width);
void glTexStorage2D(GLenum target, GLsizei levels, GLenum internalformat, GLsizei width,
                    GLsizei height);
void glTexStorage3D(GLenum target, GLsizei levels, GLenum internalformat, GLsizei width,
                    GLsizei height, GLsizei depth);
void glTexImage2DMultisample(GLenum target, GLsizei samples, GLenum internalformat, GLsizei width,
                             GLsizei height, GLboolean fixedsamplelocations);
void glTexImage3DMultisample(GLenum target, GLsizei samples, GLenum internalformat, GLsizei width,
                             GLsizei height, GLsizei depth, GLboolean fixedsamplelocations);
void glTexBuffer(GLenum target, GLenum internalformat, GLuint buffer);
void glTexBufferRange(GLenum target, GLenum internalformat, GLuint buffer, GLintptr offset,
                      GLsizeiptr size);
void glTextureBufferRangeEXT(GLuint texture, GLenum target, GLenum internalformat, GLuint buffer,
                             GLintptr offset, GLsizeiptr size);
}  // namespace gl
