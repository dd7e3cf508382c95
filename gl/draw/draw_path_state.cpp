// The draw-path state of a context.
#include "gl/draw/draw_call_record.h"

void InitDrawPathState(DrawPathState* state) {
    *state = DrawPathState{};
    state->record.indexType = GL_UNSIGNED_SHORT;
    state->record.elementStore = &state->record.clientIndices;
    state->record.indexStore = nullptr;
}

void ReleaseDrawPathState(DrawPathState* state) {
    state->record.clientIndices = BufferStore{};
    state->record.elementStore = &state->record.clientIndices;
    state->record.indexStore = nullptr;
}
