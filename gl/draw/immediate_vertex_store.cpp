#include "gl/draw/immediate_vertex_store.h"

#include <algorithm>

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

bool AppendRecordedPrimitive(GLContext* context, uint32_t modeWord, uint32_t first,
                              uint32_t count) {
    RecordedPrimitiveList& list = context->recordedPrimitives;
    // Room is kept for the end marker.
    if (list.length + 3 >= kRecordedPrimitiveWords) return false;
    list.words[list.length++] = modeWord;
    list.words[list.length++] = first;
    list.words[list.length++] = count;
    return true;
}

void CloseRecordedPrimitives(GLContext* context) {
    RecordedPrimitiveList& list = context->recordedPrimitives;
    list.length = std::min(list.length, kRecordedPrimitiveWords - 1);
    list.words[list.length++] = kRecordedPrimitiveEnd;
}

void ResetRecordedPrimitives(GLContext* context) {
    context->recordedPrimitives.length = 0;
    context->recordedPrimitives.sameModeSkip = 0;
}
