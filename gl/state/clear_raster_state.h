// The clear values, write masks, enables and render mode that the state
// setters keep and the clears read.
#pragma once

#include <GL/gl.h>

#include <cstdint>

// Bits of the enable word.
inline constexpr uint32_t kEnableScissorTest = 1u << 14;
inline constexpr uint32_t kEnableRasterizerDiscard = 1u << 26;

struct ClearRasterState {
    float clearColor[4];
    double clearDepth;
    int32_t clearStencil;
    float clearAccum[4];
    uint8_t depthWriteMask;
    uint32_t stencilWriteMask[2];  // front, back
    uint8_t backStencilInEffect;   // selects stencilWriteMask[1]
    uint8_t colorWritable;         // 0 when no colour channel of any draw buffer is writable
    uint32_t enables;
    GLenum renderMode;  // GL_RENDER, GL_SELECT or GL_FEEDBACK
};

// Creation defaults: clear colour 0, depth 1, stencil 0, every write mask
// on, nothing enabled, GL_RENDER.
inline void InitClearRasterState(ClearRasterState* state) {
    *state = ClearRasterState{};
    state->clearDepth = 1.0;
    state->depthWriteMask = 1;
    state->stencilWriteMask[0] = state->stencilWriteMask[1] = 0xFFFFFFFFu;
    state->colorWritable = 1;
    state->renderMode = GL_RENDER;
}
