// Read-back of the polygon stipple and the pixel maps into client memory or
// the pixel pack buffer.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

namespace gl {
void glGetPolygonStipple(GLubyte* pattern);
void glGetnPolygonStippleARB(GLsizei bufSize, GLubyte* pattern);
void glGetPixelMapfv(GLenum map, GLfloat* values);
void glGetPixelMapuiv(GLenum map, GLuint* values);
void glGetPixelMapusv(GLenum map, GLushort* values);
void glGetnPixelMapfvARB(GLenum map, GLsizei bufSize, GLfloat* values);
void glGetnPixelMapuivARB(GLenum map, GLsizei bufSize, GLuint* values);
void glGetnPixelMapusvARB(GLenum map, GLsizei bufSize, GLushort* values);
}  // namespace gl
