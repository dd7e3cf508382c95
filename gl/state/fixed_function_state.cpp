#include "gl/state/fixed_function_state.h"

#include <cstring>

void InitFixedFunctionState(FixedFunctionState* state) {
    std::memset(static_cast<void*>(state), 0, sizeof(*state));
    state->normalRescale = 1.0f;
    // 1D reads s, 2D s and t, 3D, cube and rectangle as GL defines them.
    const uint32_t components[5] = {0x1, 0x3, 0x7, 0x7, 0x3};
    std::memcpy(state->targetComponentMask, components, sizeof(components));
    state->feedbackType = GL_2D;
    state->aliasedPointRange[0] = 1.0f;
    state->aliasedPointRange[1] = 255.0f;
    state->smoothPointRange[0] = 1.0f;
    state->smoothPointRange[1] = 255.0f;
    state->pointGranularity = 0.125f;
}
