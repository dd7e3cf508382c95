// glRect: an axis-aligned rectangle drawn as an immediate-mode polygon.
#pragma once

#include <GL/gl.h>

namespace gl {
void glRectd(GLdouble x1, GLdouble y1, GLdouble x2, GLdouble y2);
void glRectdv(const GLdouble* v1, const GLdouble* v2);
void glRectf(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2);
void glRectfv(const GLfloat* v1, const GLfloat* v2);
void glRecti(GLint x1, GLint y1, GLint x2, GLint y2);
void glRectiv(const GLint* v1, const GLint* v2);
void glRects(GLshort x1, GLshort y1, GLshort x2, GLshort y2);
void glRectsv(const GLshort* v1, const GLshort* v2);
}  // namespace gl
