// The render modes GL_RENDER, GL_FEEDBACK and GL_SELECT: glRenderMode, the
// feedback and selection buffers and the selection name stack.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;

namespace gl {
GLint glRenderMode(GLenum mode);
void glFeedbackBuffer(GLsizei size, GLenum type, GLfloat* buffer);
void glSelectBuffer(GLsizei size, GLuint* buffer);
void glInitNames();
void glLoadName(GLuint name);
void glPushName(GLuint name);
void glPopName();
void glPassThrough(GLfloat token);
}  // namespace gl

// The one rule by which values enter the feedback buffer: stored while there
// is room, else dropped with the overflow flag set.
void AppendFeedbackValue(GLContext* context, uint32_t value);
inline void AppendFeedbackFloat(GLContext* context, float value) {
    uint32_t bits;
    __builtin_memcpy(&bits, &value, sizeof(bits));
    AppendFeedbackValue(context, bits);
}
// The feedback type in force (GL_2D for a context that never set one).
GLenum FeedbackType(const GLContext* context);
// The names on the selection name stack.
uint32_t SelectionNameCount(const GLContext* context);

// The entry point of a render-mode command, or null.
void (*FindRenderModeEntryPoint(const char* name))();
