// The queries a context has running, as far as other subsystems test them:
// the occlusion query and, per vertex stream, the primitives-generated and
// primitives-written queries.
#pragma once

inline constexpr int kQueryVertexStreams = 4;

struct ActiveQueryState {
    void* occlusion;
    void* primitivesGenerated[kQueryVertexStreams];
    void* primitivesWritten[kQueryVertexStreams];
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
