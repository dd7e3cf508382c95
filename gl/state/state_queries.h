// State queries: the six whole-state getters over the shared switch, the
// capability and error queries and the identification strings.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

namespace gl {
void glGetDoublev(GLenum pname, GLdouble* data);
void glGetFloatv(GLenum pname, GLfloat* data);
void glGetIntegerv(GLenum pname, GLint* data);
void glGetInteger64v(GLenum pname, GLint64* data);
void glGetBooleanv(GLenum pname, GLboolean* data);
void glGetFixedv(GLenum pname, GLfixed* data);
GLboolean glIsEnabled(GLenum cap);
GLboolean glIsEnabledi(GLenum target, GLuint index);
GLenum glGetGraphicsResetStatusARB();
const GLubyte* glGetString(GLenum name);
const GLubyte* glGetStringi(GLenum name, GLuint index);
void glGetPointerv(GLenum pname, void** params);
}  // namespace gl
