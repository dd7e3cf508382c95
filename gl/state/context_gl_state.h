// GL state of a context set by the state setters: the viewport and scissor
// box, and the enables of debug output.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct FramebufferFormat;
struct GLContext;

struct ContextGLState {
    GLint viewport[4];    // x, y, width, height
    GLint scissorBox[4];  // x, y, width, height
};

// Sets the GL state defaults of a new context.
void InitContextGLState(GLContext* context, const FramebufferFormat* format);
// Frees the heap buffers of the context's GL state records.
void FreeContextGLState(GLContext* context);

namespace gl {
void glEnable(GLenum cap);
void glDisable(GLenum cap);
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void glScissor(GLint x, GLint y, GLsizei width, GLsizei height);
}  // namespace gl
