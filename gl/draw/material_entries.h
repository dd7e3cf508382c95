// glMaterial: the lighting material of a face, and per vertex between
// glBegin and glEnd through the store's material arrays.
#pragma once

#include <GL/gl.h>

struct GLContext;

// Sets one parameter of one face (0 front, 1 back) in the lighting state:
// kinds 0 emission, 1 ambient, 2 diffuse, 3 specular, 4 ambient and diffuse,
// 5 colour indexes, 6 shininess (outside [0, 128]: GL_INVALID_VALUE).
void SetFaceMaterial(GLContext* context, int face, int kind, const GLfloat* values);
// Writes a value into the current value of one material array (0-4 front
// ambient, diffuse, specular, emission, shininess; 5-9 back) and into the
// store's element of the vertex being assembled.
void StoreMaterialElement(GLContext* context, int array, const GLfloat* values);
// The worker of every glMaterial form.
void SetMaterialParameter(GLContext* context, GLenum face, GLenum pname, const GLfloat* values);

namespace gl {
void glMaterialf(GLenum face, GLenum pname, GLfloat param);
void glMateriali(GLenum face, GLenum pname, GLint param);
void glMaterialx(GLenum face, GLenum pname, GLfixed param);
void glMaterialfv(GLenum face, GLenum pname, const GLfloat* params);
void glMaterialiv(GLenum face, GLenum pname, const GLint* params);
void glMaterialxv(GLenum face, GLenum pname, const GLfixed* params);
}  // namespace gl
