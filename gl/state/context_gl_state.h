// The GL state of a context: every group the state setters keep, in the
// order of the context record. Each field has one home here; derived values
// computed at draw time live in FixedFunctionState.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "gl/feedback/render_mode_state.h"
#include "gl/state/matrix_stack.h"

struct FramebufferFormat;
struct GLContext;

inline constexpr int kMaxViewports = 16;
inline constexpr int kMaxLights = 8;
inline constexpr int kMaxFixedTextureUnits = 8;
inline constexpr int kMaxProgramMatrices = 8;
inline constexpr int kTextureEnvUnits = 16;
inline constexpr int kTextureUnitCount = 96;
inline constexpr int kMaxClipPlanes = 8;
inline constexpr int kAttribStackDepth = 16;

// Bits of the enable word.
inline constexpr uint32_t kEnableAlphaTest = 0x1;
inline constexpr uint32_t kEnablePointSprite = 0x2;
inline constexpr uint32_t kEnableIndexLogicOp = 0x4;
inline constexpr uint32_t kEnableDither = 0x8;
inline constexpr uint32_t kEnableDepthTest = 0x10;
inline constexpr uint32_t kEnableFog = 0x20;
inline constexpr uint32_t kEnableLighting = 0x40;
inline constexpr uint32_t kEnableColorMaterial = 0x80;
inline constexpr uint32_t kEnableLineStipple = 0x100;
inline constexpr uint32_t kEnableLineSmooth = 0x200;
inline constexpr uint32_t kEnablePointSmooth = 0x400;
inline constexpr uint32_t kEnablePolygonSmooth = 0x800;
inline constexpr uint32_t kEnableCullFace = 0x1000;
inline constexpr uint32_t kEnablePolygonStipple = 0x2000;
inline constexpr uint32_t kEnableScissorTest = 0x4000;
inline constexpr uint32_t kEnableStencilTest = 0x8000;
inline constexpr uint32_t kEnableNormalize = 0x10000;
inline constexpr uint32_t kEnableAutoNormal = 0x20000;
inline constexpr uint32_t kEnablePolygonOffsetPoint = 0x40000;
inline constexpr uint32_t kEnablePolygonOffsetLine = 0x80000;
inline constexpr uint32_t kEnablePolygonOffsetFill = 0x100000;
inline constexpr uint32_t kEnableColorLogicOp = 0x200000;
inline constexpr uint32_t kEnableColorSum = 0x800000;
inline constexpr uint32_t kEnableRescaleNormal = 0x1000000;
inline constexpr uint32_t kEnableStencilTwoSide = 0x2000000;
inline constexpr uint32_t kEnableRasterizerDiscard = 0x4000000;
inline constexpr uint32_t kEnableDepthClamp = 0x8000000;

// Bits of the multisample enable word.
inline constexpr int32_t kMultisampleEnable = 0x1;
inline constexpr int32_t kSampleAlphaToCoverage = 0x2;
inline constexpr int32_t kSampleAlphaToOne = 0x4;
inline constexpr int32_t kSampleCoverage = 0x8;
inline constexpr int32_t kSampleMask = 0x10;
inline constexpr int32_t kSampleShading = 0x20;

// Bits of the ARB program enable word.
inline constexpr uint32_t kArbVertexProgram = 0x1;
inline constexpr uint32_t kArbVertexProgramTwoSide = 0x2;
inline constexpr uint32_t kArbProgramPointSize = 0x4;
inline constexpr uint32_t kArbFragmentProgram = 0x8;

// Per-unit texture target enable bits; the selected target code is the index
// of the highest set bit.
inline constexpr int32_t kTargetEnable1D = 0x1;
inline constexpr int32_t kTargetEnable2D = 0x2;
inline constexpr int32_t kTargetEnableRectangle = 0x4;
inline constexpr int32_t kTargetEnable3D = 0x8;
inline constexpr int32_t kTargetEnableCube = 0x10;
inline constexpr int32_t kTargetEnableExternal = 0x20;

struct ColorClampState {
    int32_t vertexClamp;  // GL boolean (or GL_FIXED_ONLY)
    GLenum fragmentClamp;
    GLenum readClamp;
};

struct PointState {
    float smoothSize;     // derived by ComputeEffectivePointSize
    int32_t aliasedSize;  // derived by ComputeEffectivePointSize
    float size;
    float sizeMin;
    float sizeMax;
    float fadeThreshold;
    float distanceAttenuation[3];
    int32_t spriteOrigin;  // 1 lower left, 0 upper left
};

struct LineState {
    float width;
    float smoothWidth;
    int32_t aliasedWidth;
    uint16_t stipplePattern;
    int16_t stippleRepeat;
};

struct PolygonState {
    int32_t frontMode;  // 0 point, 1 line, 2 fill
    int32_t backMode;
    int32_t cullFace;   // 0 front, 1 back, 2 front and back
    int32_t frontFace;  // 0 clockwise, 1 counter-clockwise
    float offsetFactor;
    float offsetUnits;
    uint32_t stipple[32];
};

struct FogState {
    int32_t mode;  // 0 linear, 1 exp, 2 exp2
    GLenum coordSource;
    float color[4];
    float density;
    float start;
    float end;
    float reciprocalRange;  // 1 / (end - start), 0 when they are equal
    float index;
};

struct DepthState {
    int32_t function;  // GL function - GL_NEVER
    uint8_t writeMask;
    double clearDepth;
    float clearAccum[4];
};

// One stencil face: write mask, function code, reference, value mask and
// the three operation codes.
struct StencilFaceState {
    int32_t writeMask;
    int32_t function;
    int32_t reference;
    int32_t valueMask;
    int32_t fail;
    int32_t depthFail;
    int32_t pass;

    bool operator==(const StencilFaceState&) const = default;
};

// Faces: front and back, then the front and back faces of the active-face
// extension.
inline constexpr int kStencilFront = 0;
inline constexpr int kStencilBack = 1;
inline constexpr int kStencilActiveFront = 2;
inline constexpr int kStencilActiveBack = 3;

struct StencilState {
    int32_t activeFace;  // 0 front, 1 back
    StencilFaceState faces[4];
    int32_t maxValue;  // (1 << stencil bits) - 1
    const uint32_t* enableWord;
    uint8_t facesDiffer;  // kept by the hardware update
    int32_t clearStencil;
};

struct ViewportEntry {
    float x;
    float y;
    float width;
    float height;
    double nearZ;
    double farZ;
};

// Bits of ViewportState::uniform: all kMaxViewports entries hold entry 0's
// rectangle, depth range or scissor box. A clear bit claims nothing.
constexpr uint32_t kUniformRectangles = 1u << 0;
constexpr uint32_t kUniformDepthRanges = 1u << 1;
constexpr uint32_t kUniformScissors = 1u << 2;

struct ViewportState {
    ViewportEntry entries[kMaxViewports];
    int32_t count;                  // viewports in use
    float depthRangeParameters[4];  // near, far, far - near, 1.0 of viewport 0
    // kUniform* bits, set by the writers that store all entries and cleared
    // by every writer of fewer, so that a redundant whole-array setter
    // compares entry 0 alone.
    uint32_t uniform;
};

struct ClipState {
    float planes[kMaxClipPlanes][4];  // eye space
    int32_t changeMask;
    GLenum origin;
    int32_t depthMode;  // 0x20BE or 0x20BF
    uint32_t enableMask;
    float packedPlanes[kMaxClipPlanes][4];  // the enabled planes in order
    int32_t packedCount;
    uint32_t hwEnableMask;  // the mask last given to the hardware context
};

// The enable block: contiguous so the attribute stack copies it whole.
struct EnableState {
    uint32_t word;
    uint8_t anyTextureEnabled;
    uint32_t texGenEnables;  // four bits per unit (S 1, T 2, R 4, Q 8)
    int32_t unitTargets[kTextureUnitCount];
    int32_t unitSelectedTarget[kTextureUnitCount];  // -1 none
    uint32_t lightEnables;
    uint32_t blendEnables;  // per draw buffer
    uint32_t map1Enables;
    uint32_t map2Enables;
    int32_t multisample;
    uint8_t secondaryColorInUse;
    uint32_t arbProgram;
    uint32_t scissorEnables;  // per viewport
    int32_t seamlessCubeMap;
};

struct BlendState {
    int32_t alphaFunction;
    float alphaReference;
    int32_t sourceRgb[8];
    int32_t destinationRgb[8];
    int32_t sourceAlpha[8];
    int32_t destinationAlpha[8];
    int32_t equationRgb[8];
    int32_t equationAlpha[8];
    uint8_t dualSource;
    int32_t logicOp;  // GL logic op - GL_CLEAR
    union {
        float clearColor[4];
        int32_t clearColorInt[4];
        uint32_t clearColorUint[4];
    };
    uint8_t clearColorKind;  // 0 float, 1 signed integer, 2 unsigned integer
    float blendColor[4];
    float clearIndex;
    int32_t indexMask;
    uint8_t independent;    // the draw buffers' blend or mask state differs
    uint8_t blendingInUse;  // kept by the hardware update
};

struct ColorMaskState {
    uint8_t channels[8][4];  // red, green, blue, alpha
    uint32_t writtenBits[8];
    int32_t maskClass[8];  // 0 all, 1 some, 2 none
    uint8_t anyChannelWritten;
};

struct MultisampleState {
    float coverageValue;
    int32_t coverageMask;
    uint32_t sampleMask;
    uint8_t coverageInvert;
    int32_t mode;
    int32_t sampleCount;
    float minSampleShading;
};

// Hints, in the order of their targets.
enum HintIndex : int {
    kHintPerspectiveCorrection,
    kHintPointSmooth,
    kHintLineSmooth,
    kHintPolygonSmooth,
    kHintFog,
    kHintClipVolumeClipping,
    kHintTextureCompression,
    kHintGenerateMipmap,
    kHintFragmentShaderDerivative,
    kHintCount
};

struct Map1Record {
    int32_t dimension;
    int32_t order;
    float u1;
    float u2;
    float inverseRange;
    float* points;
};

struct Map2Record {
    int32_t dimension;
    int32_t uorder;
    int32_t vorder;
    float u1;
    float u2;
    float inverseURange;
    float v1;
    float v2;
    float inverseVRange;
    float* points;
};

struct EvaluatorCache {
    float values[2];
    uint8_t valid;
    float scale;
};

struct EvaluatorState {
    float grid1[3];  // u1, u2, du
    int32_t grid1Count;
    float grid2U[3];  // u1, u2, du
    int32_t grid2UCount;
    float grid2V[3];  // v1, v2, dv
    int32_t grid2VCount;
    Map1Record map1[9];
    Map2Record map2[9];
    EvaluatorCache cache[2];
};

struct LightProducts {
    float ambient[4];
    float diffuse[4];
    float specular[4];
};

struct LightRecord {
    float ambient[4];
    float diffuse[4];
    float specular[4];
    float normalisedPosition[4];
    float eyePosition[4];
    float attenuation[4];  // constant, linear, quadratic, spot exponent
    float unitSpotDirection[4];
    float spotDirection[4];
    float lightVector[3];
    float halfVector[4];
    uint8_t spotEnabled;
    float spotCutoff;
    float linearPlusQuadratic;
    float reciprocalConstant;
    uint32_t lightBit;
    LightProducts products[2];  // front, back
};

struct MaterialRecord {
    float ambient[4];
    float diffuse[4];
    float specular[4];
    float emission[4];
    float shininess;
    float colorIndexes[3];  // ambient, specular, diffuse
    float sceneColor[4];
    float diffuseAlpha;
};

struct MaterialBroadcastBlock {
    float values[64];  // ambient, diffuse, specular, emission; each component four times
};

struct LightModelState {
    float ambient[4];
    uint8_t localViewer;
    uint8_t twoSide;
    GLenum colorControl;
};

struct ColorMaterialState {
    int32_t face;       // 0 front, 1 back, 2 both
    int32_t parameter;  // 0 emission, 1 ambient, 2 diffuse, 3 specular, 4 ambient and diffuse
    int32_t mask;
};

struct LightingState {
    LightRecord lights[kMaxLights];
    MaterialRecord material[2];
    MaterialBroadcastBlock broadcast[2];
    LightModelState model;
    ColorMaterialState colorMaterial;
    uint32_t directionalMask;
    uint32_t productMask[2];  // front, back: bit i light products, 0x10000 scene colour
    uint32_t positionMask;
    uint32_t spotMask;
    uint32_t changeWord;  // 0x1000000 ambient or emission, 0x2000000 shininess
    int32_t lightingWord;
};

struct TextureEnvUnit {
    int32_t mode;
    float color[4];
    int32_t combineRgb;
    int32_t combineAlpha;
    int32_t sourceRgb[3];
    int32_t sourceAlpha[3];
    int32_t operandRgb[3];
    int32_t operandAlpha[3];
    int32_t rgbScale;
    int32_t alphaScale;
    uint32_t rgbSourceUnitMask;
    uint32_t alphaSourceUnitMask;
    float lodBias;
    int32_t coordReplace;
};
static_assert(sizeof(TextureEnvUnit) == 25 * 4);

struct TexGenCoord {
    int32_t mode;  // 1 eye linear, 2 object linear, 3 sphere, 4 normal, 5 reflection
    float eyePlane[4];
    float objectPlane[4];
};

// The active unit with the generation masks that follow it.
struct TextureUnitState {
    int32_t activeTextureUnit;
    uint32_t sphereMapMask;
    uint32_t eyeLinearMask;
    uint32_t normalMapMask;
    uint32_t reflectionMapMask;
    TextureEnvUnit env[kTextureEnvUnits];
    TexGenCoord texGen[kMaxFixedTextureUnits][4];
    uint32_t eyePlaneChangeMask;
    int32_t fixedUnitCount;  // GL_MAX_TEXTURE_UNITS
};

struct AttribStackEntry;
struct ClientAttribStackEntry;

struct AttribStacks {
    AttribStackEntry** server;  // 16 slots
    int32_t serverDepth;
    ClientAttribStackEntry** client;
    int32_t clientDepth;
};

// Limits the point and line setters and the queries read.
struct RasterLimits {
    int32_t maxAliasedPointSize;
    float minAliasedPointSize;
    float minSmoothPointSize;
    float maxSmoothPointSize;
    float pointSizeGranularity;
    int32_t maxAliasedLineWidth;
    float minSmoothLineWidth;
    float maxSmoothLineWidth;
    float lineWidthGranularity;
    int32_t maxSamples;
};

struct ContextGLState {
    // Change tracking besides the context state word.
    uint32_t fixedVertexParamDirty;
    uint32_t fixedFragmentParamDirty;
    int32_t programParamChangeMasks[5];
    uint64_t stateGroupMasks[4];

    ColorClampState colorClamp;
    PointState points;
    LineState lines;
    PolygonState polygon;
    FogState fog;
    DepthState depth;
    StencilState stencil;
    ViewportState viewports;
    ClipState clip;
    EnableState enables;
    BlendState blend;
    ColorMaskState colorMask;
    MultisampleState multisample;
    GLenum hints[kHintCount];
    int32_t scissors[kMaxViewports][4];
    EvaluatorState evaluators;
    int32_t shadeModel;  // 0 flat, 1 smooth
    GLenum renderMode;
    GLenum matrixMode;

    LightingState lighting;
    MatrixStacks matrices;
    TextureUnitState textures;
    AttribStacks attribStacks;
    RasterLimits limits;
    uint32_t listBase;
    uint32_t vertexPathFlags;  // bit 29: a polygon mode is not GL_FILL
    RasterPositionState rasterPosition;
    SelectionNameBuffer selection;
    RenderModeBuffers renderBuffers;
};

inline constexpr uint32_t kVertexPathNonFill = 1u << 29;

// The GL defaults of every group of a new context, and the release of what
// the groups own.
void InitContextState(GLContext* context, const FramebufferFormat* format);
void FreeContextState(GLContext* context);

// Fills the parameter block of viewport 0's depth range and marks it.
void UpdateDepthRangeParameters(GLContext* context);

// Whether the capability bit is on in the enable word.
inline bool IsEnabled(const ContextGLState& state, uint32_t bit) {
    return (state.enables.word & bit) != 0;
}
