// The stream-output capture of GL_FEEDBACK and GL_SELECT draws: while a
// capture is active the GPU writes every assembled primitive's transformed
// vertices into one buffer, rendering is off, and after each draw the buffer
// is mapped for the primitive callbacks.
#pragma once

#include <cstdint>

struct FeedbackCapture;
struct GLContext;

// Context creation: points the record at its store and installs the
// operations the draw paths and glRenderMode call. Context destruction:
// drops the capture buffer and the clip output.
void InstallFeedbackCapture(GLContext* context);
void DestroyFeedbackCapture(GLContext* context);

void BeginFeedbackCapture(FeedbackCapture* capture, GLContext* context);
void EndFeedbackCapture(FeedbackCapture* capture, GLContext* context);
void EnsureFeedbackCaptureCapacity(FeedbackCapture* capture, GLContext* context,
                                   int32_t vertexCount);
void BindFeedbackCaptureBuffer(FeedbackCapture* capture, GLContext* context);
void ProgramFeedbackCaptureOutputs(FeedbackCapture* capture, GLContext* context);
void MapFeedbackCaptureResults(FeedbackCapture* capture, GLContext* context);

// Gives each recorded primitive the number of its first captured vertex
// (the primitives of one flush follow each other in the capture), bounds
// the readable vertices and calls the render-mode callbacks.
void ReplayCapturedPrimitives(GLContext* context);
