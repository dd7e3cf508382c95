// The queries a context has running and its conditional-rendering decision,
// as far as other subsystems test them.
#pragma once

#include <cstdint>

struct QueryObject;

inline constexpr int kQueryVertexStreams = 4;

// Decisions of conditional rendering.
inline constexpr uint32_t kConditionRender = 0;
inline constexpr uint32_t kConditionDiscard = 1;
inline constexpr uint32_t kConditionUndecided = 2;

// The active-query slots of a context; each holds one reference on its query.
struct ActiveQueryState {
    QueryObject* occlusion;  // one for the three occlusion targets
    QueryObject* timeElapsed;
    QueryObject* primitivesGenerated[kQueryVertexStreams];
    QueryObject* primitivesWritten[kQueryVertexStreams];
    // Conditional rendering: render, discard, or ask again next time.
    uint32_t renderConditionState;
};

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
