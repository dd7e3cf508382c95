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
// Viewport index's rectangle (GL_VIEWPORT), depth range (GL_DEPTH_RANGE) or
// scissor box (GL_SCISSOR_BOX) for every indexed getter: fills values and
// count, or returns GL_INVALID_VALUE past the last viewport. Asking for
// another index than the first makes every viewport its own.
GLenum QueryIndexedViewport(GLContext* context, GLenum pname, GLuint index, double values[4],
                            int* count);
// The integer indexed query behind glGetIntegeri_v.
void QueryIndexedInteger(GLContext* context, GLenum pname, GLuint index, GLint* data);

namespace gl {
void glGetIntegeri_v(GLenum pname, GLuint index, GLint* data);
void glGetBooleani_v(GLenum pname, GLuint index, GLboolean* data);
void glGetInteger64i_v(GLenum pname, GLuint index, GLint64* data);
}  // namespace gl
