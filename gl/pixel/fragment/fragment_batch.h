// The software per-fragment path's records: the batch of fragments a pixel
// rectangle becomes, the list of stages run over it, and the GL state the
// emitters and the stage-list builder read.
#pragma once

#include <cstdint>

struct PixelContext;

inline constexpr int kMaxBatchFragments = 1023;
inline constexpr int kMaxFragmentStages = 21;

// Fragments are numbered 1 to 1,023; links[0] is the first live fragment,
// links[i] the one after fragment i, 0 ends the chain. A stage that rejects
// a fragment unlinks it.
struct FragmentBatch {
    uint16_t count;  // fragments appended since the last run
    uint16_t links[kMaxBatchFragments + 2];
    int32_t x[kMaxBatchFragments + 1];
    int32_t y[kMaxBatchFragments + 1];    // surface row (window-system rows turned over)
    float depth[kMaxBatchFragments + 1];  // window depth x depthScale
    float fogFactor[kMaxBatchFragments + 1];
    float color[kMaxBatchFragments + 1][4];
    float secondaryColor[kMaxBatchFragments + 1][4];
    float coverage[kMaxBatchFragments + 1];
};

// A stage works on every live fragment of the batch; position is its index
// in the list.
using FragmentStage = void (*)(PixelContext* context, int32_t position);
// Appends one stage chosen by a stage index (installed by the span sets of
// the draw framebuffer's visual).
using FragmentStageAppender = void (*)(PixelContext* context, int32_t stageIndex);

struct FragmentStageList {
    int32_t stageCount;
    FragmentStage stages[kMaxFragmentStages];
};

// Colour mask state of the first draw buffer.
inline constexpr uint8_t kColorMaskAll = 0;      // every channel written
inline constexpr uint8_t kColorMaskSome = 1;     // some channels masked
inline constexpr uint8_t kColorMaskNothing = 2;  // no channel written

// Colour layouts of the software colour stages and the accumulation buffer.
enum ColorLayout : uint8_t {
    kLayoutRgb565 = 0,   // red bits 11-15, green 5-10, blue 0-4
    kLayoutRgba8 = 1,    // red in the low byte
    kLayoutBgra8 = 2,    // red in the third byte
    kLayoutRgba32f = 3,  // four floats
    // Any other colour format: each pixel read and written through the
    // conversion steps of its surface format token, the colour kept in
    // floats in between.
    kLayoutSurfaceToken = 4,
    kColorLayoutCount = 5,
};

struct ConversionStep;

// One colour buffer the colour stages write: its mapped pixels (null: the
// position is skipped), its layout, write mask and blend enable.
struct ColorTarget {
    uint8_t* pixels;
    int32_t pitch;
    int32_t bytesPerPixel;
    uint8_t layout;
    uint8_t blend;
    uint8_t maskState;       // kColorMaskAll, kColorMaskSome, kColorMaskNothing
    uint32_t maskWord;       // channel bits written, in the layout's word
    uint8_t channelMask[4];  // red, green, blue, alpha written (float layouts)
    // kLayoutSurfaceToken: the surface's token, its steps into and out of
    // RGBA floats, whether red, green and blue are stored sRGB-encoded, and
    // whether the logic operation applies (normalised formats, not float).
    uint32_t token;
    const ConversionStep* load;
    const ConversionStep* store;
    uint8_t srgb;
    uint8_t logicOp;
};

// A mapped depth or stencil buffer.
struct DepthStencilTarget {
    uint8_t* pixels;
    int32_t pitch;
    int32_t bytesPerPixel;
    // The 24-bit depth word holds stencil in bits 24-31: depth tests read
    // and writes change only bits 0-23.
    uint8_t stencilInWord;
};

// The blend codes of one draw-buffer position.
struct BlendCodes {
    int32_t sourceRgb;
    int32_t destinationRgb;
    int32_t sourceAlpha;
    int32_t destinationAlpha;
    int32_t equationRgb;
    int32_t equationAlpha;
};

// The stencil face record the stages use.
struct StencilFace {
    uint32_t writeMask;
    int32_t function;  // GL function - GL_NEVER
    uint32_t reference;
    uint32_t valueMask;
    int32_t fail;  // operation codes, 0 GL_ZERO to 7 GL_DECR_WRAP
    int32_t depthFail;
    int32_t pass;
};

// An accumulation operation over the rectangle (x0, y0) - (x1, y1).
using AccumulationOperation = void (*)(PixelContext* context, int32_t x0, int32_t y0, int32_t x1,
                                       int32_t y1, float value);

// The buffers glAccum works on, addressed with the rows of the operation.
struct AccumulationTargets {
    uint8_t* accumulation;
    int32_t accumulationPitch;
    int32_t accumulationBytesPerPixel;
    uint8_t* read;  // null: no read buffer
    int32_t readPitch;
    int32_t readBytesPerPixel;
    int32_t framebufferHeight;
    uint8_t yInverted;  // surface rows H - y1 .. H - y0 - 1
    uint8_t dither;
    uint8_t anyChannelWritten;
};

// What the fragment path reads of the context's GL state and of the draw in
// progress; the pixel command fills it before it runs a chain.
struct FragmentPathState {
    // Written by the destination set-up, read (and the row advanced) by the
    // emitters.
    int32_t firstColumn;
    int32_t currentRow;
    int32_t spanWidth;
    float depthScale;  // window depth to depth-buffer units
    float depthMax;
    // Drawing into the window-system framebuffer, whose rows are stored top
    // down; framebufferHeight turns them over.
    uint8_t windowSystemFramebuffer;
    int32_t framebufferHeight;
    // The current raster position's attributes.
    float rasterColor[4];
    float rasterSecondaryColor[4];
    float rasterFogFactor;
    float rasterWindowZ;
    float rasterColorScale[4];  // 255 each from context creation
    float colorFactors[4];      // 1/255 each, copied by the colour appender
    float fogColor[4];
    // GL state the stage list is built from.
    uint8_t fogEnabled;
    uint8_t colorSumActive;  // GL_COLOR_SUM, or lighting with separate specular colour
    uint8_t depthTest;
    uint8_t depthWrites;
    uint8_t stencilTest;
    uint8_t alphaTest;
    uint8_t multisample;
    uint8_t dither;
    uint8_t colorLogicOp;
    uint8_t blendActive;  // blending on some draw buffer
    // A bitmap drawn as a colour-index image: its 0 bits (alpha -1) leave
    // no fragment.
    uint8_t discardNegativeAlpha;
    uint8_t visualDepthBits;
    uint8_t visualStencilBits;
    // The front write mask of the active stencil state (the two-sided state
    // under GL_STENCIL_TEST_TWO_SIDE_EXT, else the separate front state).
    uint8_t stencilFrontWriteMask;
    int32_t framebufferSamples;
    uint8_t firstDrawBufferNone;
    uint8_t colorMaskState;
    FragmentStageAppender depthStageAppender;
    FragmentStageAppender colorStageAppender;
    // The installed colour set: its layout, channel scales and accumulation
    // operations (accumulate, load, multiply, add, return).
    uint8_t colorLayout;
    float channelScales[4];
    AccumulationOperation accumulationOperations[5];
    // Captured by the colour appender from the first draw buffer.
    uint32_t maskWord;
    uint32_t maskComplement;
    // The draw buffers in draw-buffer order with their blend codes.
    int32_t colorTargetCount;
    ColorTarget colorTargets[8];
    BlendCodes blend[8];
    float blendColor[4];
    int32_t logicOp;  // GL logic op - GL_CLEAR
    // Depth, stencil and alpha state of the depth-path stages.
    DepthStencilTarget depthTarget;
    DepthStencilTarget stencilTarget;
    int32_t depthFunction;  // GL function - GL_NEVER
    double depthNear;
    double depthFar;
    uint8_t depthClamp;
    int32_t alphaFunction;
    float alphaReference;
    StencilFace stencil;
    uint32_t stencilMax;  // (1 << stencil bits) - 1
    AccumulationTargets accumulation;
};
