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

// Runs the object-space point o through the current vertex stage as one
// captured, unrendered point and returns its outputs in kProgramVertexOutputs
// order (clip position, colour, secondary colour, texture coordinates 0-7,
// the register holding the fog coordinate, the two clip-distance registers
// of the vertex header). *fog is the fog coordinate a GLSL vertex stage
// writes (gl_FogFragCoord) or the x of an ARB vertex program's
// result.fogcoord, or left alone when the program writes none. A transform
// feedback in progress is paused around it. False when no capture storage
// could be had, or when a user clip plane the stage clips by has the point
// outside (a distance below 0).
inline constexpr int kProgramVertexOutputs = 14;
inline constexpr int kProgramVertexFogOutput = 11;
inline constexpr int kProgramVertexClipOutput = 12;
// The vertex-stage outputs of the secondary colour and of a GLSL stage's
// fog coordinate (texture coordinate set n is kCaptureOutputTexCoord0 + n).
inline constexpr uint32_t kCaptureOutputSecondaryColor = 4;
inline constexpr uint32_t kCaptureOutputFogCoord = 15;
// The register of an ARB vertex program's result.fogcoord.
inline constexpr uint32_t kCaptureOutputArbFogCoord = 6;
bool CaptureProgramVertex(GLContext* context, const float* o, float (*out)[4], float* fog);

// Gives each recorded primitive the number of its first captured vertex
// (the primitives of one flush follow each other in the capture), bounds
// the readable vertices and calls the render-mode callbacks.
void ReplayCapturedPrimitives(GLContext* context);
