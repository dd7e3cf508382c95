// Fixed-function GL state that derived-state validation reads: matrix
// stacks, lights and materials, point and polygon rasterisation, texture
// units, the viewport array and the enables of that state. The setters store
// values and mark dirty groups; validation derives the rest.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "gl/core/state_validation.h"

struct GLContext;

inline constexpr int kMaxLights = 8;
inline constexpr int kMaxFixedTextureUnits = 8;
inline constexpr int kMaxProgramMatrices = 8;
inline constexpr int kMaxViewports = 16;

// MatrixChangeFlags.
inline constexpr uint32_t kMatrixModelviewChanged = 1u << 0;
inline constexpr uint32_t kMatrixProjectionChanged = 1u << 1;
inline constexpr uint32_t kMatrixCombinedStale = 1u << 2;
inline constexpr uint32_t kMatrixLightPositionsStale = 1u << 3;
constexpr uint32_t ProgramMatrixChanged(int i) {
    return 1u << (4 + i);
}
constexpr uint32_t TextureMatrixChanged(int i) {
    return 1u << (16 + i);
}

// Bits of the fixed-function enable word.
inline constexpr uint32_t kFixedEnableLighting = 1u << 0;
inline constexpr uint32_t kFixedEnablePointSmooth = 1u << 1;
inline constexpr uint32_t kFixedEnablePointSprite = 1u << 2;
inline constexpr uint32_t kFixedEnablePolygonStipple = 1u << 4;
inline constexpr uint32_t kFixedEnableCullFace = 1u << 5;
inline constexpr uint32_t kFixedEnableVertexProgramTwoSide = 1u << 6;
inline constexpr uint32_t kFixedEnableColorLogicOp = 1u << 7;
inline constexpr uint32_t kFixedEnableBlend = 1u << 8;
inline constexpr uint32_t kFixedEnableLineSmooth = 1u << 9;
inline constexpr uint32_t kFixedEnableSampleMask = 1u << 10;

// Vertex-input requirement word.
inline constexpr uint32_t kInputPointSizeArray = 1u << 1;
inline constexpr uint32_t kInputPositionAlways = 1u << 16;
inline constexpr uint32_t kInputTextureGeneration = 1u << 17;
constexpr uint32_t InputTexCoordFromVertex(int unit) {
    return 1u << (21 + unit);
}
inline constexpr uint32_t kInputEdgeFlags = 1u << 29;

struct LightRecord {
    float ambient[4];
    float diffuse[4];
    float specular[4];
    float position[4];     // as the application gave it
    float eyePosition[4];  // transformed by the modelview matrix
};

struct MaterialRecord {
    float ambient[4];
    float diffuse[4];
    float specular[4];
    float emission[4];
    float shininess;
};

// Products of a light's colours with one side's material.
struct LightProducts {
    float ambient[4];
    float diffuse[4];
    float specular[4];
};

struct TextureUnitState {
    GLenum enabledTarget;  // 0 when no target is enabled
    uint8_t generationEnabled;
    uint8_t coordReplace;    // point-sprite coordinate replacement
    uint8_t thirdComponent;  // the bound texture's third-component flag
};

struct FixedFunctionState {
    uint32_t enables;
    // The current entry of each matrix stack.
    MatrixRecord modelview;
    MatrixRecord projection;
    MatrixRecord texture[kMaxFixedTextureUnits];
    MatrixRecord program[kMaxProgramMatrices];
    MatrixRecord combined;
    uint32_t matrixChangeFlags;
    float normalRescale;
    // Lights and materials.
    LightRecord lights[kMaxLights];
    MaterialRecord material[2];  // front, back
    float lightModelAmbient[4];
    uint8_t lightModelTwoSide;
    uint8_t twoSidedColorBack;  // derived: back colours are selected
    LightProducts products[2][kMaxLights];
    float sceneColor[2][4];
    uint32_t lightChangeMask[4];  // front, back, third, fourth
    uint32_t extraChangeMask;
    uint32_t stateChangeWords[2];
    uint32_t arbVertexStateMask;
    uint32_t arbFragmentStateMask;
    // Texture units and vertex inputs.
    TextureUnitState units[kMaxFixedTextureUnits];
    uint32_t textureUnitChangeMask;   // bits 21-28 for units 0-7
    uint32_t texCoordComponentMask;   // 4 bits per unit
    uint32_t targetComponentMask[5];  // per target kind: 1D, 2D, 3D, cube, rectangle
    uint32_t programTexCoordMask;     // GLSL fragment stage: coordinate sets read
    uint32_t arbFragmentTexCoordMask[kMaxFixedTextureUnits];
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
    // Points.
    float pointSize;
    float pointSizeMin;
    float pointSizeMax;
    float distanceAttenuation[3];
    float aliasedPointRange[2];  // the implementation's limits
    float smoothPointRange[2];
    float pointGranularity;
    int32_t integerPointSize;
    float effectivePointSize;
    float pointDerived[2];
    float pointInverseSize[2];  // 1 / (3 x effective size) and its negation
    uint8_t pointsNeedAttenuation;
    // Lines, polygons and culling.
    float lineWidth;
    GLenum polygonMode[2];  // front, back
    GLenum cullFaceMode;
    GLenum frontFace;
    uint32_t stipple[32];
    uint8_t logicOpEnabled;
    uint32_t sampleMaskValue;
    // Colour write masks (bits 0-3 red, green, blue, alpha) and blending
    // per draw buffer.
    uint8_t colorMasks[8];
    uint8_t perBufferColorMasks;  // glColorMaski set masks that differ
    uint8_t drawBufferFlags[8];   // per-buffer flags of the draw buffers
    uint32_t blendEnableMask;
    // Viewports: the GL viewport array and the internal viewport of the
    // driver's own operations.
    float viewports[kMaxViewports][4];  // x, y, width, height
    double depthRanges[kMaxViewports][2];
    int32_t viewportCount;
    int32_t internalViewport[4];
    uint32_t scissorEnableMask;  // bit i: scissor test on for viewport i
    int32_t scissorBoxes[kMaxViewports][4];
    uint32_t clipPlaneMask;
};

// The defaults of a new context: identity matrices, light 0 white, the GL
// material and point defaults, every texture target reading all components.
void InitFixedFunctionState(FixedFunctionState* state);
