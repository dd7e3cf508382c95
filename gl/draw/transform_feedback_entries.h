// The GL entry points of transform feedback objects, and the name table of
// the transform-feedback, indirect-draw and evaluator entries for the
// dispatch tables.
#pragma once

#include <GL/gl.h>

using TransformFeedbackEntry = void (*)();

// The entry of a GL name, or null.
TransformFeedbackEntry FindTransformFeedbackEntry(const char* name);

namespace gl {
void glGenTransformFeedbacks(GLsizei n, GLuint* ids);
void glDeleteTransformFeedbacks(GLsizei n, const GLuint* ids);
void glBindTransformFeedback(GLenum target, GLuint id);
GLboolean glIsTransformFeedback(GLuint id);
void glBeginTransformFeedback(GLenum primitiveMode);
void glEndTransformFeedback();
void glPauseTransformFeedback();
void glResumeTransformFeedback();
}  // namespace gl
