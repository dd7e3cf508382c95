// Read-back of the parameters of the texture bound to a target of the active
// unit and of sampler objects, in float, integer, unsigned and fixed forms.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

namespace gl {
void glGetTexParameterfv(GLenum target, GLenum pname, GLfloat* params);
void glGetTexParameteriv(GLenum target, GLenum pname, GLint* params);
void glGetTexParameterIiv(GLenum target, GLenum pname, GLint* params);
void glGetTexParameterIuiv(GLenum target, GLenum pname, GLuint* params);
void glGetTexParameterxv(GLenum target, GLenum pname, GLfixed* params);
void glGetSamplerParameterfv(GLuint sampler, GLenum pname, GLfloat* params);
void glGetSamplerParameteriv(GLuint sampler, GLenum pname, GLint* params);
void glGetSamplerParameterIiv(GLuint sampler, GLenum pname, GLint* params);
void glGetSamplerParameterIuiv(GLuint sampler, GLenum pname, GLuint* params);
}  // namespace gl
