#include "gl/core/gl_error.h"

#include <algorithm>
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
    if (context == nullptr) return;
    if (context->debugOutput.enabled == 0) {
        RecordGLError(context, code);
        return;
    }
    // The detail is expanded once from the caller's literal format and the
    // parts are joined as text, so an object's label is never read as a format.
    char detail[kMaxDebugMessageLength];
    va_list args;
    va_start(args, format);
    std::vsnprintf(detail, sizeof(detail), format, args);
    va_end(args);
    char message[kMaxDebugMessageLength];
    size_t used = 0;
    for (const char* part : {GLErrorText(code), ": ", static_cast<const char*>(detail)}) {
        const size_t length = std::min(std::strlen(part), sizeof(message) - 1 - used);
        std::memcpy(message + used, part, length);
        used += length;
    }
    message[used] = '\0';
    RecordGLErrorWithMessage(context, code, message);
}
