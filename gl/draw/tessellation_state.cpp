#include "gl/draw/tessellation_state.h"

void InitTessellationState(TessellationState* state) {
    state->patchVertices = 3;
    for (float& level : state->defaultOuterLevels) level = 1.0f;
    for (float& level : state->defaultInnerLevels) level = 1.0f;
    state->primitiveMask = 0x7fff;
}
