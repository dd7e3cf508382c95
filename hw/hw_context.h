// The hardware context of a GL context: the state shadow that the emitter
// turns into commands, which parts of it are dirty, and batch submission.
#pragma once

#include <cstdint>

#include "hw/hw_compute.h"

struct GLContext;

inline constexpr uint32_t kHwStateShadowBytes = 47351;

// Groups of the state shadow that must be emitted again.
inline constexpr uint64_t kHwDirtyIndexBuffer = uint64_t{1} << 0;
inline constexpr uint64_t kHwDirtyVertexBuffers = uint64_t{1} << 1;
inline constexpr uint64_t kHwDirtyVertexElements = uint64_t{1} << 2;
inline constexpr uint64_t kHwDirtyFog = uint64_t{1} << 3;
inline constexpr uint64_t kHwDirtyPointSprite = uint64_t{1} << 4;
inline constexpr uint64_t kHwDirtyPointSize = uint64_t{1} << 5;
inline constexpr uint64_t kHwDirtyDepthOffset = uint64_t{1} << 6;
inline constexpr uint64_t kHwDirtyVertexFetch = uint64_t{1} << 7;  // restart bit and value
inline constexpr uint64_t kHwDirtyAll = ~uint64_t{0};

// The start of the state shadow: the fields the draw path reads and writes.
struct HwStateShadow {
    uint32_t restartEnabled;  // hardware primitive restart in effect
    uint32_t restartValue;
    uint32_t rasterFlags;  // bit 5 fixed-function fog
    uint32_t pointSizeFixed;
    uint32_t depthOffsetEnables;  // bits 0-2 solid, wireframe, point
    uint32_t pointSpriteWord;
};

struct HwContext {
    uint8_t mode;         // 3 until the context is fully built
    uint8_t esContext;    // OpenGL ES context
    uint8_t initialized;  // Init succeeded
    uint8_t pointAntialiasMode;
    void* shadowBlock;  // allocation holding the shadow
    HwStateShadow* shadow;
    uint64_t dirtyGroups;
    HwPipelineState pipeline;  // compute or 3D pipeline, cached draw state
    uint32_t fenceStamp;  // stored by the fence-stamp command of each batch end

    // Allocates the state shadow and sets its defaults; false on failure.
    static bool Init(HwContext* hw, GLContext* context);
    static void Release(HwContext* hw);
    // Writes the first state block into the current batch.
    static void EmitInitialState(HwContext* hw, GLContext* context);
    // Closes and submits the current batch and starts the next one; the
    // context's state must then be emitted again. False when the kernel
    // refused the batch (it is dropped) or no next batch could be made.
    static bool SubmitBatch(HwContext* hw, GLContext* context);
    // A pipeline flush with cache flushes.
    static void FlushPipelineCaches(HwContext* hw, GLContext* context);
    // The 20-byte pipeline synchronisation that stores the fence stamp.
    static void WriteFenceStamp(HwContext* hw, GLContext* context);
};

// Clears the first fields and sets the initial mode byte to 3.
void InitHwContextEarly(HwContext* hw);
