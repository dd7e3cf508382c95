// Read-back of the fixed-function parameters: clip planes, texture
// environments, materials and lights, in float, integer and fixed forms.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

namespace gl {
void glGetClipPlane(GLenum plane, GLdouble* equation);
void glGetClipPlanef(GLenum plane, GLfloat* equation);
void glGetClipPlanex(GLenum plane, GLfixed* equation);
void glGetTexEnvfv(GLenum target, GLenum pname, GLfloat* params);
void glGetTexEnviv(GLenum target, GLenum pname, GLint* params);
void glGetTexEnvxv(GLenum target, GLenum pname, GLfixed* params);
void glGetMaterialfv(GLenum face, GLenum pname, GLfloat* params);
void glGetMaterialiv(GLenum face, GLenum pname, GLint* params);
void glGetMaterialxv(GLenum face, GLenum pname, GLfixed* params);
void glGetLightfv(GLenum light, GLenum pname, GLfloat* params);
void glGetLightiv(GLenum light, GLenum pname, GLint* params);
void glGetLightxv(GLenum light, GLenum pname, GLfixed* params);
}  // namespace gl
