#include "gl/state/fixed_function_state.h"

#include <cstring>

void InitFixedFunctionState(FixedFunctionState* state) {
    std::memset(static_cast<void*>(state), 0, sizeof(*state));
    state->normalRescale = 1.0f;
    // The coordinates a unit's lookup reads, as GL defines them: s, t and r
    // by the target, each divided by q, except that a cube map takes
    // (s, t, r) as a direction, which q only scales.
    const uint32_t components[5] = {0x9, 0xB, 0xF, 0x7, 0xB};
    std::memcpy(state->targetComponentMask, components, sizeof(components));
    state->feedbackType = GL_2D;
    state->aliasedPointRange[0] = 1.0f;
    state->aliasedPointRange[1] = 255.0f;
    state->smoothPointRange[0] = 1.0f;
    state->smoothPointRange[1] = 255.0f;
    state->pointGranularity = 0.125f;
}
