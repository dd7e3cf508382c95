#include "gl/core/stub_entries.h"

#include <GL/gl.h>

#include "gl/core/current_context.h"
#include "gl/core/gl_error.h"

// Called through dispatch slots of every GL signature: with the platform's
// calling convention extra arguments are ignored, and the zero in the integer
// return register reads as 0, null or GL_FALSE for each return type.
uintptr_t NoopEntry() {
    return 0;
}

uintptr_t InvalidOperationEntry() {
    GLContext* context = GetCurrentContext();
    if (context != nullptr) RecordGLError(context, GL_INVALID_OPERATION);
    return 0;
}
