// Viewports, depth ranges, scissor boxes, clip planes and clip control.
#pragma once

#include <GL/gl.h>

struct GLContext;

// Copies viewport 0 and scissor box 0 into entries 1-15 and refreshes the
// viewport, scissor and depth-range state.
void BroadcastViewportZero(GLContext* context);
void SetClipControl(GLContext* context, GLenum origin, GLenum depth);

namespace gl {
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void glViewportIndexedf(GLuint index, GLfloat x, GLfloat y, GLfloat w, GLfloat h);
void glViewportIndexedfv(GLuint index, const GLfloat* v);
void glViewportArrayv(GLuint first, GLsizei count, const GLfloat* v);
void glDepthRange(GLdouble nearVal, GLdouble farVal);
void glDepthRangef(GLfloat nearVal, GLfloat farVal);
void glDepthRangex(GLfixed nearVal, GLfixed farVal);
void glDepthRangeIndexed(GLuint index, GLdouble nearVal, GLdouble farVal);
void glDepthRangeArrayv(GLuint first, GLsizei count, const GLdouble* v);
void glScissor(GLint x, GLint y, GLsizei width, GLsizei height);
void glScissorIndexed(GLuint index, GLint left, GLint bottom, GLsizei width, GLsizei height);
void glScissorIndexedv(GLuint index, const GLint* v);
void glScissorArrayv(GLuint first, GLsizei count, const GLint* v);
void glClipPlane(GLenum plane, const GLdouble* equation);
void glClipPlanef(GLenum plane, const GLfloat* equation);
void glClipPlanex(GLenum plane, const GLfixed* equation);
void glClipControlEXT(GLenum origin, GLenum depth);
}  // namespace gl
