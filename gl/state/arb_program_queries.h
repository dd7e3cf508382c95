// Queries of the ARB vertex and fragment program targets: the limits of each
// kind, the bound program's counts, its parameters and its string.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

namespace gl {
void glGetProgramEnvParameterdvARB(GLenum target, GLuint index, GLdouble* params);
void glGetProgramEnvParameterfvARB(GLenum target, GLuint index, GLfloat* params);
void glGetProgramLocalParameterdvARB(GLenum target, GLuint index, GLdouble* params);
void glGetProgramLocalParameterfvARB(GLenum target, GLuint index, GLfloat* params);
void glGetProgramivARB(GLenum target, GLenum pname, GLint* params);
void glGetProgramStringARB(GLenum target, GLenum pname, void* string);
}  // namespace gl
