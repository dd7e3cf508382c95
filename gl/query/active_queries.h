// The queries a context has running, as far as other subsystems test them:
// the occlusion query and, per vertex stream, the primitives-generated and
// primitives-written queries.
#pragma once

#include <cstdint>

inline constexpr int kQueryVertexStreams = 4;

struct ActiveQueryState {
    void* occlusion;
    void* primitivesGenerated[kQueryVertexStreams];
    void* primitivesWritten[kQueryVertexStreams];
    // Conditional rendering: 0 draw or inactive, 1 discard, other values
    // active and undecided; the condition's query result once available.
    uint32_t renderConditionState;
    const uint64_t* conditionResult;
};

// Decides an undecided render condition: 1 draws; 0 after marking the
// condition discarded. A result not yet available draws.
inline int EvaluateConditionalRender(ActiveQueryState* state) {
    if (state->renderConditionState == 1) return 0;
    if (state->renderConditionState == 0 || state->conditionResult == nullptr) return 1;
    state->renderConditionState = *state->conditionResult != 0 ? 0 : 1;
    return state->renderConditionState == 0 ? 1 : 0;
}

// True when one of them is active: stream output must keep counting.
inline bool StreamOutputQueriesActive(const ActiveQueryState& state) {
    if (state.occlusion != nullptr) return true;
    for (int s = 0; s < kQueryVertexStreams; ++s) {
        if (state.primitivesGenerated[s] != nullptr || state.primitivesWritten[s] != nullptr) {
            return true;
        }
    }
    return false;
}
