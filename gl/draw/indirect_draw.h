// Draws whose parameters are not arguments: the indirect draws, which read
// their commands from the draw-indirect buffer or client memory (on the GPU
// whenever the CPU needs none of the draw's data), and the draws of what a
// transform feedback object captured.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;

// After the entry's validation; `es`: the OpenGL ES form (one command).
void DrawArraysIndirectCommands(GLContext* context, GLenum mode, const void* indirect,
                                GLsizei drawCount, GLsizei stride, bool es);
void DrawElementsIndirectCommands(GLContext* context, GLenum mode, GLenum type,
                                  const void* indirect, GLsizei drawCount, GLsizei stride, bool es);
// Validates by itself.
void DrawFromTransformFeedback(GLContext* context, GLenum mode, GLuint name, GLuint stream,
                               GLsizei instances);

namespace gl {
void glDrawArraysIndirect(GLenum mode, const void* indirect);
void glMultiDrawArraysIndirect(GLenum mode, const void* indirect, GLsizei drawcount,
                               GLsizei stride);
void glDrawElementsIndirect(GLenum mode, GLenum type, const void* indirect);
void glMultiDrawElementsIndirect(GLenum mode, GLenum type, const void* indirect, GLsizei drawcount,
                                 GLsizei stride);
void glDrawTransformFeedback(GLenum mode, GLuint id);
void glDrawTransformFeedbackInstanced(GLenum mode, GLuint id, GLsizei instancecount);
void glDrawTransformFeedbackStream(GLenum mode, GLuint id, GLuint stream);
void glDrawTransformFeedbackStreamInstanced(GLenum mode, GLuint id, GLuint stream,
                                            GLsizei instancecount);
}  // namespace gl
