#include "gl/state/state_entry.h"

#include <algorithm>

#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/state/state_entry_inline.h"
#include "hw/hw_draw.h"

bool EnterStateSlow(GLContext* context) {
    if (ImmediateStoreHoldsVertices(context)) FlushImmediateVertexStore(context);
    if ((context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return false;
    }
    if ((context->stateWord & kStatePrimitivesPending) != 0) FlushImmediatePrimitives(context);
    return true;
}

bool EnterState(GLContext* context) {
    return EnterStateInline(context);
}

GLContext* BeginStateEntry() {
    return BeginStateEntryInline();
}

GLContext* BeginShortStateEntry() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return nullptr;
    if ((context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    return context;
}

float IntColorToFloat(GLint value) {
    return static_cast<float>(std::max(static_cast<double>(value) * (1.0 / 2147483647.0), -1.0));
}
