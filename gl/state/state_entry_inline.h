// The standard entry sequence inline, for the state setters, whose redundant
// calls cost little more than the call itself: the common case (nothing
// joined, nothing pending, outside glBegin/glEnd) tested in the caller.
#pragma once

#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/draw/immediate_vertex_store.h"

// The rest of the entry sequence: flushes the joined strips and pending
// primitives; false (GL_INVALID_OPERATION recorded) inside glBegin/glEnd.
bool EnterStateSlow(GLContext* context);

inline bool EnterStateInline(GLContext* context) {
    context->stripJoinMarker = 0;
    if (!ImmediateStoreHoldsVertices(context) &&
        (context->stateWord & (kStateBeginEnd | kStatePrimitivesPending)) == 0)
        return true;
    return EnterStateSlow(context);
}

// BeginStateEntry inline.
inline GLContext* BeginStateEntryInline() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !EnterStateInline(context)) return nullptr;
    return context;
}
