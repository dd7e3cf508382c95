// glGetError and its OpenGL ES form. Kept apart from the error recording so
// that code which only records errors does not pull in the draw paths the
// prologue runs.
#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/immediate_vertex_store.h"
#include "hw/hw_draw.h"

namespace gl {

GLenum glGetError() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return GL_NO_ERROR;
    // Pending draws run first so that the errors they raise are read here.
    EndDrawConcatenation(context);
    if (context->stateWord & kStateInsideBeginEnd) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return GL_NO_ERROR;
    }
    if ((context->stateWord & kStatePrimitivesPending) != 0) FlushImmediatePrimitives(context);
    const GLenum error = context->pendingError;
    context->pendingError = GL_NO_ERROR;
    return error;
}

// The OpenGL ES form: no prologue, no begin/end test.
GLenum EsGetError() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return GL_NO_ERROR;
    const GLenum error = context->pendingError;
    context->pendingError = GL_NO_ERROR;
    return error;
}

}  // namespace gl
