// The draw-path state of a context.
#include "gl/draw/draw_call_record.h"

void InitDrawPathState(DrawPathState* state) {
    *state = DrawPathState{};
    state->record.indexType = GL_UNSIGNED_SHORT;
    state->record.elementStore = &state->record.clientIndices;
    state->record.indexStore = nullptr;
    // GL's initial convention, the one the hardware's selects start with.
    state->provokingVertex = 1;
}

void ReleaseDrawPathState(DrawPathState* state) {
    state->record.clientIndices = BufferStore{};
    state->record.elementStore = &state->record.clientIndices;
    state->record.indexStore = nullptr;
}
