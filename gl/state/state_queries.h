// State queries: the version, vendor, renderer, shading-language and
// extension strings, and the integer answers held so far.
#pragma once

#include <GL/gl.h>

namespace gl {
const GLubyte* glGetString(GLenum name);
const GLubyte* glGetStringi(GLenum name, GLuint index);
void glGetIntegerv(GLenum pname, GLint* data);
void glGetPointerv(GLenum pname, void** params);
}  // namespace gl
