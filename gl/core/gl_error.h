// GL error recording: one pending error per context, first error wins; with
// debug output enabled every recorded error also becomes a debug message.
#pragma once

#include <GL/gl.h>

struct GLContext;

void RecordGLError(GLContext* context, GLenum code);
// As RecordGLError; the debug message is `text` (the generic text when null).
void RecordGLErrorWithMessage(GLContext* context, GLenum code, const char* text);
// As RecordGLError; the debug message is the generic text, ": " and the
// detail expanded from the caller's literal format (objects as %d, "%s" with
// their labels), joined as text.
void RecordGLErrorFormatted(GLContext* context, GLenum code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// "GL error GL_INVALID_ENUM" and so on; "GL error" for any other code.
const char* GLErrorText(GLenum code);

namespace gl {
// Returns the pending error and clears it.
GLenum glGetError();
GLenum EsGetError();
}  // namespace gl
