// The entry points that generate, bind, delete and query texture and
// sampler names.
#pragma once

#include <GL/gl.h>

namespace gl {
void glGenTextures(GLsizei n, GLuint* textures);
void glBindTexture(GLenum target, GLuint texture);
void glBindMultiTextureEXT(GLenum texunit, GLenum target, GLuint texture);
void glDeleteTextures(GLsizei n, const GLuint* textures);
GLboolean glIsTexture(GLuint texture);
void glPrioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities);
GLboolean glAreTexturesResident(GLsizei n, const GLuint* textures, GLboolean* residences);
void glGenSamplers(GLsizei n, GLuint* samplers);
void glBindSampler(GLuint unit, GLuint sampler);
void glDeleteSamplers(GLsizei n, const GLuint* samplers);
GLboolean glIsSampler(GLuint sampler);
}  // namespace gl
