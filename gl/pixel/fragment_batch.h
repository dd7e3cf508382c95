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
};
