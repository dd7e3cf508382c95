// Evaluator maps and grids.
#pragma once

#include <GL/gl.h>

struct GLContext;

inline constexpr int kMaxEvaluatorOrder = 32;

// Components per control point of the nine map targets, in target order.
int MapDimension(int index);
// Default maps (order 1, the target's default point) and grids.
void InitEvaluatorState(GLContext* context);
void FreeEvaluatorState(GLContext* context);
// The process-wide binomial coefficients of evaluation, up to order 32.
void BuildBinomialTable();
double BinomialCoefficient(int n, int k);

namespace gl {
void glMap1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points);
void glMap1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order,
             const GLdouble* points);
void glMap2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1,
             GLfloat v2, GLint vstride, GLint vorder, const GLfloat* points);
void glMap2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1,
             GLdouble v2, GLint vstride, GLint vorder, const GLdouble* points);
void glMapGrid1f(GLint un, GLfloat u1, GLfloat u2);
void glMapGrid1d(GLint un, GLdouble u1, GLdouble u2);
void glMapGrid2f(GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2);
void glMapGrid2d(GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2);
}  // namespace gl
