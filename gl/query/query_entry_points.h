// The GL entry points of query objects.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

namespace gl {
void glGenQueries(GLsizei n, GLuint* ids);
void glDeleteQueries(GLsizei n, const GLuint* ids);
void glDeleteQueriesARB(GLsizei n, const GLuint* ids);
GLboolean glIsQuery(GLuint id);
void glBeginQueryIndexed(GLenum target, GLuint index, GLuint id);
void glBeginQuery(GLenum target, GLuint id);
void glEndQueryIndexed(GLenum target, GLuint index);
void glEndQuery(GLenum target);
void glQueryCounter(GLuint id, GLenum target);
void glGetQueryIndexediv(GLenum target, GLuint index, GLenum pname, GLint* params);
void glGetQueryiv(GLenum target, GLenum pname, GLint* params);
void glGetQueryObjectiv(GLuint id, GLenum pname, GLint* params);
void glGetQueryObjectuiv(GLuint id, GLenum pname, GLuint* params);
void glGetQueryObjecti64v(GLuint id, GLenum pname, GLint64* params);
void glGetQueryObjectui64v(GLuint id, GLenum pname, GLuint64* params);
}  // namespace gl
