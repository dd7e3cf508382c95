// Primitive capture of the GL_FEEDBACK and GL_SELECT render modes as the
// draw core sees it: the capture record with the operations the feedback
// code installs, and the context's list of recorded primitives.
#pragma once

#include <cstdint>

struct BufferStore;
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

struct FeedbackCapture {
    uint8_t active;
    BufferStore* store;  // the GPU capture buffer
    uint32_t capacity;   // bytes of its GPU storage
    FeedbackCaptureOperations operations;
};

// Draw-core step before the draw: size, bind and program the capture buffer.
void PrepareFeedbackCapture(GLContext* context, int32_t count);
// Draw-core step after the draw: map the results, record {mode, first,
// count} and the end marker in the context's list of recorded primitives,
// replay the list and empty it.
void FinishFeedbackCapture(GLContext* context, uint32_t mode, int32_t first, int32_t count);
