// Queries of vertex arrays, current generic attributes, client pointers and
// buffer object parameters.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

namespace gl {
void glGetVertexAttribdv(GLuint index, GLenum pname, GLdouble* params);
void glGetVertexAttribfv(GLuint index, GLenum pname, GLfloat* params);
void glGetVertexAttribiv(GLuint index, GLenum pname, GLint* params);
void glGetVertexAttribIiv(GLuint index, GLenum pname, GLint* params);
void glGetVertexAttribIuiv(GLuint index, GLenum pname, GLuint* params);
void glGetVertexAttribLdv(GLuint index, GLenum pname, GLdouble* params);
void glGetVertexAttribPointerv(GLuint index, GLenum pname, void** pointer);
void glGetBufferParameteriv(GLenum target, GLenum pname, GLint* params);
void glGetBufferParameteri64v(GLenum target, GLenum pname, GLint64* params);
}  // namespace gl
