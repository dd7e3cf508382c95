#include "gl/core/gl_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gl/core/current_context.h"
#include "gl/core/debug_output.h"
#include "gl/core/gl_context.h"

namespace {

constexpr const char* kErrorTexts[] = {
    "GL error GL_INVALID_ENUM",
    "GL error GL_INVALID_VALUE",
    "GL error GL_INVALID_OPERATION",
    "GL error GL_STACK_OVERFLOW",
    "GL error GL_STACK_UNDERFLOW",
    "GL error GL_OUT_OF_MEMORY",
    "GL error GL_INVALID_FRAMEBUFFER_OPERATION",
};

bool IsErrorCode(GLenum code) {
    return code >= GL_INVALID_ENUM && code <= 0x506;
}

int32_t BoundedLength(const char* text) {
    return static_cast<int32_t>(strnlen(text, kMaxDebugMessageLength));
}

// Stores the code unless an error is pending; reports whether debug output
// wants a message.
bool StorePendingError(GLContext* context, GLenum code) {
    const GLenum normalised = IsErrorCode(code) ? code : GL_NO_ERROR;
    if (context->pendingError == GL_NO_ERROR) context->pendingError = normalised;
    return context->debugOutput.enabled != 0;
}

void PostErrorText(GLContext* context, GLenum code, const char* text) {
    PostDebugMessage(&context->debugOutput, context, kDebugSourceApi, kDebugTypeError, code,
                     kDebugSeverityHigh, BoundedLength(text), text);
}

}  // namespace

const char* GLErrorText(GLenum code) {
    return IsErrorCode(code) ? kErrorTexts[code - GL_INVALID_ENUM] : "GL error";
}

void RecordGLError(GLContext* context, GLenum code) {
    if (!StorePendingError(context, code)) return;
    PostErrorText(context, code, GLErrorText(code));
}

void RecordGLErrorWithMessage(GLContext* context, GLenum code, const char* text) {
    if (!StorePendingError(context, code)) return;
    PostErrorText(context, code, text != nullptr ? text : GLErrorText(code));
}

void RecordGLErrorFormatted(GLContext* context, GLenum code, const char* format, ...) {
    if (!StorePendingError(context, code)) return;
    // The generic text holds no conversions, so the joined text is a format
    // that consumes exactly the caller's arguments.
    char joined[kMaxDebugMessageLength];
    std::snprintf(joined, sizeof(joined), "%s: %s", GLErrorText(code), format);
    va_list args;
    va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    PostDebugMessageFormatted(&context->debugOutput, context, kDebugSourceApi, kDebugTypeError,
                              code, kDebugSeverityHigh, joined, args);
#pragma GCC diagnostic pop
    va_end(args);
}

namespace gl {

GLenum glGetError() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return GL_NO_ERROR;
    if (context->stateWord & kStateInsideBeginEnd) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return GL_NO_ERROR;
    }
    const GLenum error = context->pendingError;
    context->pendingError = GL_NO_ERROR;
    return error;
}

}  // namespace gl
