// Primitive capture of the GL_FEEDBACK and GL_SELECT render modes as the
// draw core sees it: the capture record with the operations the feedback
// code installs, and the context's list of recorded primitives.
#pragma once

#include <cstdint>

#include "gl/core/buffer_store.h"

struct GLContext;
struct FeedbackCapture;

// The operations of the feedback code (null until it installs them).
struct FeedbackCaptureOperations {
    // glRenderMode entering GL_FEEDBACK or GL_SELECT, and entering GL_RENDER.
    void (*begin)(FeedbackCapture* capture, GLContext* context);
    void (*end)(FeedbackCapture* capture, GLContext* context);
    // The capture buffer holds 144 bytes per vertex of the draw.
    void (*ensureCapacity)(FeedbackCapture* capture, GLContext* context, int32_t vertexCount);
    void (*bindBuffer)(FeedbackCapture* capture, GLContext* context);
    void (*programOutputSlots)(FeedbackCapture* capture, GLContext* context);
    void (*mapResults)(FeedbackCapture* capture, GLContext* context);
    // Feeds the captured vertices of each listed primitive to the feedback or
    // selection buffer.
    void (*replayPrimitives)(GLContext* context);
};

// Vertex-stage outputs a capture can take: position, primary colour and
// texture coordinate set 0.
inline constexpr uint32_t kCaptureOutputPosition = 0;
inline constexpr uint32_t kCaptureOutputColor = 2;
inline constexpr uint32_t kCaptureOutputTexCoord0 = 7;
// Bytes of capture storage asked per vertex of a draw.
inline constexpr uint64_t kCaptureBytesPerVertex = 144;
// The clip output of one primitive: 17 vertices of up to three attributes.
inline constexpr int kClipOutputVertices = 17;
inline constexpr uint32_t kClipOutputBytes = kClipOutputVertices * 3 * 16;

struct FeedbackCapture {
    uint8_t active;
    BufferStore* store;   // the GPU capture buffer
    uint64_t capacity;    // bytes of its GPU storage; grows, never shrinks
    int32_t outputCount;  // k: four-float attributes captured per vertex
    uint32_t outputs[3];  // the vertex-stage outputs captured, in order
    // Whether the last draw's vertices also carry the vertex header's two
    // clip-distance registers (distances 0-3 and 4-7) after the k outputs.
    uint8_t clipDistancesCaptured;
    // The mapped results of the last draw (null before one), and the
    // captured vertices that may be read there.
    const float* capturedData;
    uint64_t capturedVertices;
    float* scratch;  // clip output, kClipOutputBytes while active
    FeedbackCaptureOperations operations;
    BufferStore storage;  // what `store` points at once installed
};

// Draw-core step before the draw: size, bind and program the capture buffer.
void PrepareFeedbackCapture(GLContext* context, int32_t count);
// Draw-core step after the draw: map the results, record {mode, first,
// count} and the end marker in the context's list of recorded primitives,
// replay the list and empty it.
void FinishFeedbackCapture(GLContext* context, uint32_t mode, int32_t first, int32_t count);
