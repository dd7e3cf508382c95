// The server and client attribute stacks.
#pragma once

#include <GL/gl.h>

struct GLContext;

// The two stack vectors of 16 entries (GL_OUT_OF_MEMORY on failure).
void AllocateAttribStacks(GLContext* context);
// Frees the entries still on the stacks with their saved blocks, then the
// vectors.
void FreeAttribStacks(GLContext* context);

namespace gl {
void glPushAttrib(GLbitfield mask);
void glPopAttrib();
void glPushClientAttrib(GLbitfield mask);
void glPopClientAttrib();
}  // namespace gl
