// Object labels (KHR_debug): the label entry points, the namespace each
// identifier selects, and the helpers that print a labelled object in the
// driver's own messages as its name and its label in double quotes.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;

// GL_MAX_LABEL_LENGTH: a label with its terminator.
inline constexpr int kMaxLabelLength = 256;

// The label of a name for a message: never null.
inline const char* LabelForMessage(const char* label) {
    return label != nullptr ? label : "";
}

namespace gl {
void glObjectLabel(GLenum identifier, GLuint name, GLsizei length, const GLchar* label);
void glGetObjectLabel(GLenum identifier, GLuint name, GLsizei bufSize, GLsizei* length,
                      GLchar* label);
void glObjectPtrLabel(const void* ptr, GLsizei length, const GLchar* label);
void glGetObjectPtrLabel(const void* ptr, GLsizei bufSize, GLsizei* length, GLchar* label);
}  // namespace gl
