// The indexed state queries: per draw buffer, viewport, buffer binding,
// image unit and work-group dimension.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

struct GLContext;

#include <cstdint>

// One value of the indexed buffer bindings and compute work-group limits,
// whole: GL_NO_ERROR or the error to record.
GLenum QueryIndexedBinding(GLContext* context, GLenum pname, GLuint index, int64_t* value);
// The integer indexed query behind glGetIntegeri_v.
void QueryIndexedInteger(GLContext* context, GLenum pname, GLuint index, GLint* data);

namespace gl {
void glGetIntegeri_v(GLenum pname, GLuint index, GLint* data);
void glGetBooleani_v(GLenum pname, GLuint index, GLboolean* data);
void glGetInteger64i_v(GLenum pname, GLuint index, GLint64* data);
}  // namespace gl
