#include "gl/draw/immediate_vertex_store.h"

#include "gl/core/buffer_context_state.h"
#include "gl/core/context_state_word.h"
#include "gl/core/gl_context.h"

bool ImmediateStoreHoldsVertices(const GLContext* context) {
    return (context->stateWord & kStateImmediateVertices) != 0;
}

void FlushImmediateVertexStore(GLContext* context) {
    if (!ImmediateStoreHoldsVertices(context)) return;
    // No entry point fills the store until the glBegin/glEnd vertex entry
    // points exist; they bring the draw of the held vertices with them.
    // What a flush leaves behind is kept exact already: the split primitive's
    // carried vertices and the reset per-flush state.
    CarryOverSplitPrimitiveVertices(context);
    if (context->bufferState.immediateVertexCount == 0) {
        context->stateWord &= ~kStateImmediateVertices;
    }
    ResetImmediateDrawState(context);
}
