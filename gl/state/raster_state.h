// Rasterisation state: points, lines, polygons, stipples, shading, culling,
// hints, multisample coverage and fog.
#pragma once

#include <GL/gl.h>

namespace gl {
void glPointSize(GLfloat size);
void glPointSizex(GLfixed size);
void glLineWidth(GLfloat width);
void glLineWidthx(GLfixed width);
void glLineStipple(GLint factor, GLushort pattern);
void glPolygonMode(GLenum face, GLenum mode);
void glPolygonOffset(GLfloat factor, GLfloat units);
void glPolygonOffsetx(GLfixed factor, GLfixed units);
void glPolygonStipple(const GLubyte* mask);
void glShadeModel(GLenum mode);
void glCullFace(GLenum mode);
void glFrontFace(GLenum mode);
void glHint(GLenum target, GLenum mode);
void glSampleCoverage(GLclampf value, GLboolean invert);
void glSampleCoveragex(GLfixed value, GLboolean invert);
void glMinSampleShading(GLfloat value);
void glSampleMaski(GLuint index, GLbitfield mask);
void glPointParameterfv(GLenum pname, const GLfloat* params);
void glPointParameteriv(GLenum pname, const GLint* params);
void glPointParameterxv(GLenum pname, const GLfixed* params);
void glPointParameterf(GLenum pname, GLfloat param);
void glPointParameteri(GLenum pname, GLint param);
void glPointParameterx(GLenum pname, GLfixed param);
void glFogfv(GLenum pname, const GLfloat* params);
void glFogiv(GLenum pname, const GLint* params);
void glFogxv(GLenum pname, const GLfixed* params);
void glFogf(GLenum pname, GLfloat param);
void glFogi(GLenum pname, GLint param);
void glFogx(GLenum pname, GLfixed param);
}  // namespace gl
