// Hardware state that follows the draw framebuffer, the viewports and the
// rasterisation enables: what the state emitter sends for depth, stencil,
// colour masks, blending, sample patterns, viewports, scissors, polygon
// stipple and culling. Each refresher rewrites its part of the record and
// marks it dirty; the emitter sends the dirty groups with the next draw.
#pragma once

#include <cstdint>

#include "hw/raster_shadow.h"
#include "hw/viewport_scissor_shadow.h"

struct GLContext;

inline constexpr int kHwViewportCount = 16;
inline constexpr int kHwRenderTargetCount = 8;

// Groups of the record that must be emitted again.
inline constexpr uint32_t kHwFbDirtyDepthStencil = 1u << 0;
inline constexpr uint32_t kHwFbDirtyStencil = 1u << 1;
inline constexpr uint32_t kHwFbDirtyColorMask = 1u << 2;
inline constexpr uint32_t kHwFbDirtyRaster = 1u << 3;
inline constexpr uint32_t kHwFbDirtySamplePattern = 1u << 4;
inline constexpr uint32_t kHwFbDirtyFloatTargets = 1u << 5;
inline constexpr uint32_t kHwFbDirtyLine = 1u << 7;
inline constexpr uint32_t kHwFbDirtyMultisample = 1u << 8;
inline constexpr uint32_t kHwFbDirtySampleMask = 1u << 9;
inline constexpr uint32_t kHwFbDirtyViewports = 1u << 10;
inline constexpr uint32_t kHwFbDirtyScissors = 1u << 11;
inline constexpr uint32_t kHwFbDirtyViewportTransform = 1u << 12;
inline constexpr uint32_t kHwFbDirtyCull = 1u << 14;
inline constexpr uint32_t kHwFbDirtyDrawBuffers = 1u << 16;

struct HwViewportEntry {
    float scale[3];
    float translate[3];
    float guardBand[4];  // x min, x max, y min, y max in clip space
    float depthRange[2];
    float rect[4];  // x, y, width, height as GL gave them
};

struct HwFramebufferShadow {
    uint32_t dirty;
    // From the draw framebuffer (UpdateHwFramebufferState).
    int32_t surfaceWidth;
    int32_t surfaceHeight;
    uint8_t yInverted;
    uint8_t depthBufferPresent;
    uint8_t stencilBufferPresent;
    uint8_t depthWriteEnabled;
    uint32_t colorTargetMask;  // draw-buffer slots with an attachment
    int32_t sampleCount;
    int32_t samplePatternCount;  // 0, 2, 4 or 8
    float samplePositions[8][2];
    // Float render targets.
    uint32_t floatTargetMask;
    // Stencil: the reference limit and the write masks in effect.
    uint32_t stencilValueMask;
    uint32_t stencilWriteMask[2];
    // Lines, multisample rasterisation and the sample mask.
    float lineWidth;
    uint8_t lineAntialias;
    uint8_t multisampleRaster;
    uint32_t sampleMask;
    // Viewports, their transforms and the scissor rectangles.
    int32_t viewportCount;
    HwViewportEntry viewports[kHwViewportCount];
    int32_t transformWidth;  // the framebuffer the transforms were computed for
    int32_t transformHeight;
    uint8_t transformInverted;
    float usedViewports[kHwViewportCount][4];  // width, height, x, y the transforms used
    int32_t scissorRects[kHwViewportCount][4];  // x0, y0, x1, y1 (exclusive)
    // Culling.
    uint32_t cullMode;  // 0 none, 1 front, 2 back, 3 both
    uint8_t frontCounterClockwise;
    // Blending and colour write masks of the eight render targets.
    uint32_t blendEnableMask;
    uint8_t colorWriteDisable[kHwRenderTargetCount];  // bits 0-3 red, green, blue, alpha
    int32_t drawBufferCount;
    int32_t drawBufferSlots[kHwRenderTargetCount];
};

void InitHwFramebufferShadow(HwFramebufferShadow* shadow);

// Depth, stencil, colour-mask and rasteriser states that depend on the draw
// framebuffer, and the sample-position pattern of its sample count.
void UpdateHwFramebufferState(GLContext* context);
// The float bits of the draw framebuffer's render targets.
void UpdateHwFloatRenderTargetState(GLContext* context);
// The viewport array and depth ranges, one entry per viewport in use.
void UpdateHwViewportArray(GLContext* context);
