// Read-back of one level of the texture bound to a target of the active unit
// (size, format, component sizes and types, compression, buffer range) and
// of a texture's colour table.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

namespace gl {
void glGetTexLevelParameterfv(GLenum target, GLint level, GLenum pname, GLfloat* params);
void glGetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params);
void glGetColorTableParameterfvEXT(GLenum target, GLenum pname, GLfloat* params);
void glGetColorTableParameterivEXT(GLenum target, GLenum pname, GLint* params);
}  // namespace gl
