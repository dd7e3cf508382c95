// Tessellation state of a context: patch size and default levels.
#pragma once

#include <cstdint>

struct TessellationState {
    int32_t patchVertices;
    float defaultOuterLevels[4];
    float defaultInnerLevels[2];
    uint32_t primitiveMask;  // primitive modes a draw may use
};

void InitTessellationState(TessellationState* state);
