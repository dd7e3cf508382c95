// The common end of the draw entry points: validation, then the draw core.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;

// Stores the mode in the state word, validates derived state when an active
// group is dirty and runs the draw core with the context's DrawCallRecord.
void RunDraw(GLContext* context, GLenum mode, int32_t count);

namespace gl {
void glDrawArrays(GLenum mode, GLint first, GLsizei count);
}  // namespace gl
