// The server and client attribute stacks.
#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>

struct GLContext;

// The two stack vectors of 16 entries (GL_OUT_OF_MEMORY on failure).
void AllocateAttribStacks(GLContext* context);
// Frees the entries still on the stacks with their saved blocks, then the
// vectors.
void FreeAttribStacks(GLContext* context);
// The push prologue of both stacks: null (with the error recorded) inside
// glBegin/glEnd, on a full stack or without memory; otherwise a zeroed entry
// of `size` bytes stored at the top.
void* PushAttribEntry(GLContext* context, void** stack, int32_t* depth, size_t size);
// Frees the client stack's entries, releasing the buffers their vertex
// array copies hold.
void FreeClientAttribStackEntries(GLContext* context);

namespace gl {
void glPushAttrib(GLbitfield mask);
void glPopAttrib();
void glPushClientAttrib(GLbitfield mask);
void glPopClientAttrib();
}  // namespace gl
