// Texture parameters (glTexParameter*, glTextureParameteriEXT) and sampler
// parameters (glSamplerParameter*).
#pragma once

#include <GL/gl.h>

namespace gl {
void glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params);
void glTexParameterf(GLenum target, GLenum pname, GLfloat param);
void glTexParameteriv(GLenum target, GLenum pname, const GLint* params);
void glTexParameteri(GLenum target, GLenum pname, GLint param);
void glTexParameterIiv(GLenum target, GLenum pname, const GLint* params);
void glTexParameterIuiv(GLenum target, GLenum pname, const GLuint* params);
void glTexParameterxv(GLenum target, GLenum pname, const GLfixed* params);
void glTexParameterx(GLenum target, GLenum pname, GLfixed param);
void glTextureParameteriEXT(GLuint texture, GLenum target, GLenum pname, GLint param);

void glSamplerParameterfv(GLuint sampler, GLenum pname, const GLfloat* params);
void glSamplerParameterf(GLuint sampler, GLenum pname, GLfloat param);
void glSamplerParameteriv(GLuint sampler, GLenum pname, const GLint* params);
void glSamplerParameteri(GLuint sampler, GLenum pname, GLint param);
void glSamplerParameterIiv(GLuint sampler, GLenum pname, const GLint* params);
void glSamplerParameterIuiv(GLuint sampler, GLenum pname, const GLuint* params);
}  // namespace gl
