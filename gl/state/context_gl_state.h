// GL state of a context set by the state setters: the viewport and scissor
// box, the enables of debug output, and the groups of the raster and
// fragment pipeline that the hardware state updaters mirror.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct FramebufferFormat;
struct GLContext;

// Bits of the enable word read by the hardware state updaters (GL_BLEND,
// which the word does not hold per draw buffer, takes a free bit).
inline constexpr uint32_t kEnableAlphaTest = 0x1;
inline constexpr uint32_t kEnableDither = 0x8;
inline constexpr uint32_t kEnableDepthTest = 0x10;
inline constexpr uint32_t kEnableFog = 0x20;
inline constexpr uint32_t kEnableCullFace = 0x1000;
inline constexpr uint32_t kEnableStencilTest = 0x8000;
inline constexpr uint32_t kEnableColorLogicOp = 0x200000;
inline constexpr uint32_t kEnableBlend = 0x400000;
inline constexpr uint32_t kEnableStencilTwoSide = 0x2000000;
inline constexpr uint32_t kEnableDepthClamp = 0x8000000;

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
};

struct ContextGLState {
    GLint viewport[4];    // x, y, width, height
    GLint scissorBox[4];  // x, y, width, height
    // Polygons: cull-face code (0 front, 1 back, 2 both), front face (0 CW,
    // 1 CCW).
    int32_t cullFace;
    int32_t frontFace;
    // Depth: function code (enum - GL_NEVER) and write mask.
    int32_t depthFunction;
    uint8_t depthWriteMask;
    // Stencil: front and back faces and the maximum value; the front and
    // back faces of GL_STENCIL_TEST_TWO_SIDE_EXT; whether the faces in use
    // differ (kept by the hardware stencil update).
    StencilFaceState stencil[2];
    int32_t stencilMax;
    StencilFaceState stencilTwoSide[2];
    uint8_t stencilFacesDiffer;
    // Viewport depth ranges (near, far) and the depth convention word.
    double depthRange[16][2];
    int32_t depthMode;
    // Enables.
    uint32_t enables;
    uint32_t blendEnableMask;  // per draw buffer
    // Alpha test and blending.
    int32_t alphaFunction;
    float alphaReference;
    int32_t blendSourceRgb[8];
    int32_t blendDestinationRgb[8];
    int32_t blendSourceAlpha[8];
    int32_t blendDestinationAlpha[8];
    int32_t blendEquationRgb[8];
    int32_t blendEquationAlpha[8];
    uint8_t independentBlend;  // per-draw-buffer blend state in use
    int32_t logicOp;           // enum - GL_CLEAR
    float blendColor[4];
    // Colour write masks per draw buffer: red, green, blue, alpha.
    uint8_t colorMask[8][4];
    int32_t drawBufferCount;
    // Colour clamping: vertex (GL boolean), fragment and read (GL enums).
    int32_t vertexColorClamp;
    GLenum fragmentColorClamp;
    GLenum readColorClamp;
    // Fog: mode code (0 linear, 1 exp, 2 exp2), coordinate source, colour,
    // density, start, end, 1 / (end - start) (0 when they are equal), index.
    int32_t fogMode;
    GLenum fogCoordinateSource;
    float fogColor[4];
    float fogDensity;
    float fogStart;
    float fogEnd;
    float fogScale;
    float fogIndex;
};

// Sets the GL state defaults of a new context.
void InitContextGLState(GLContext* context, const FramebufferFormat* format);
// Frees the heap buffers of the context's GL state records.
void FreeContextGLState(GLContext* context);

// The standard entry sequence of a state entry point: the current context
// with the strip-join marker cleared, pending immediate-mode primitives
// drawn; null (GL_INVALID_OPERATION recorded) between glBegin and glEnd and
// without a current context.
GLContext* BeginStateEntry();

namespace gl {
void glEnable(GLenum cap);
void glDisable(GLenum cap);
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void glScissor(GLint x, GLint y, GLsizei width, GLsizei height);
}  // namespace gl
