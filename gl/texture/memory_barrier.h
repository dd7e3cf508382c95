// glMemoryBarrier, and the entry points of the map-texture extension, which
// never map.
#pragma once

#include <GL/gl.h>

namespace gl {
void glMemoryBarrier(GLbitfield barriers);
void* glMapTexture2DQUELT(GLuint texture, GLint level, GLbitfield access, GLint* stride,
                          GLenum* layout);
void glUnmapTexture2DQUELT(GLuint texture, GLint level);
void glSyncTextureQUELT(GLuint texture);
}  // namespace gl
