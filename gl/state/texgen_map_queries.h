// Read-back of texture-coordinate generation, evaluator maps, sample
// positions and the indexed floating-point state.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

namespace gl {
void glGetTexGendv(GLenum coord, GLenum pname, GLdouble* params);
void glGetTexGenfv(GLenum coord, GLenum pname, GLfloat* params);
void glGetTexGeniv(GLenum coord, GLenum pname, GLint* params);
void glGetTexGenxvOES(GLenum coord, GLenum pname, GLfixed* params);
void glGetMapdv(GLenum target, GLenum query, GLdouble* v);
void glGetMapfv(GLenum target, GLenum query, GLfloat* v);
void glGetMapiv(GLenum target, GLenum query, GLint* v);
void glGetnMapdvARB(GLenum target, GLenum query, GLsizei bufSize, GLdouble* v);
void glGetnMapfvARB(GLenum target, GLenum query, GLsizei bufSize, GLfloat* v);
void glGetnMapivARB(GLenum target, GLenum query, GLsizei bufSize, GLint* v);
void glGetMultisamplefv(GLenum pname, GLuint index, GLfloat* val);
void glGetDoublei_v(GLenum pname, GLuint index, GLdouble* data);
void glGetFloati_v(GLenum pname, GLuint index, GLfloat* data);
}  // namespace gl
