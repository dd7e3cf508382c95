// Draw concatenation: consecutive client-array triangle strips of desktop
// glDrawArrays joined into one strip by degenerate triangles, drawn at the
// next state change.
#pragma once

#include <GL/gl.h>

struct GLContext;

// Takes the draw when concatenation applies to it (true: it was joined,
// drawn directly, or refused by validation).
bool ConcatenateDrawArrays(GLContext* context, GLenum mode, GLint first, GLsizei count);
