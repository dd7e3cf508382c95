// Derived fixed-function state that validation computes from the GL state
// (ContextGLState): normal rescaling, two-sided colour selection, texture
// coordinate and vertex input masks, effective point sizes and the internal
// viewport of the driver's own operations.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "gl/core/state_validation.h"
#include "gl/state/context_gl_state.h"

struct GLContext;

// Vertex-input requirement word.
inline constexpr uint32_t kInputPointSizeArray = 1u << 1;
inline constexpr uint32_t kInputPositionAlways = 1u << 16;
inline constexpr uint32_t kInputTextureGeneration = 1u << 17;
constexpr uint32_t InputTexCoordFromVertex(int unit) {
    return 1u << (21 + unit);
}
inline constexpr uint32_t kInputEdgeFlags = 1u << 29;

struct FixedFunctionState {
    float normalRescale;
    uint8_t twoSidedColorBack;  // back colours are selected
    uint32_t stateChangeWords[2];
    uint32_t arbVertexStateMask;
    uint32_t arbFragmentStateMask;
    // Texture units and vertex inputs.
    uint8_t thirdComponent[kMaxFixedTextureUnits];  // the bound texture's third-component flag
    uint32_t textureUnitChangeMask;   // bits 21-28 for units 0-7
    uint32_t texCoordComponentMask;   // 4 bits per unit
    uint32_t targetComponentMask[5];  // per target kind: 1D, 2D, 3D, cube, rectangle
    uint32_t programTexCoordMask;     // GLSL fragment stage: coordinate sets read
    uint32_t vertexInputRequirement;
    uint32_t programInputMask;        // the vertex program's input mask
    uint32_t programSecondStoreMask;  // attributes fed from the second store set
    uint32_t usedAttributeMask;
    uint32_t arrayAttributeMask;
    uint32_t currentAttributeMask;
    uint32_t secondStoreAttributeMask;
    uint8_t vertexArraysInUse;
    uint8_t positionAliasForbidden;
    GLenum feedbackType;
    // Points: the implementation's ranges and the derived values.
    float aliasedPointRange[2];
    float smoothPointRange[2];
    float pointGranularity;
    float pointDerived[2];
    float pointInverseSize[2];  // 1 / (3 x effective size) and its negation
    uint8_t pointsNeedAttenuation;
    uint8_t drawBufferFlags[8];  // per-buffer flags of the draw buffers
    // The internal viewport of the driver's own operations.
    int32_t internalViewport[4];
};

// The derived defaults of a new context.
void InitFixedFunctionState(FixedFunctionState* state);
