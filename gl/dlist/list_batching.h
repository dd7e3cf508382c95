// List optimisation: glBegin/glEnd runs compiled into a list are collected
// and, when they share one vertex layout and are long enough, recorded as one
// interleaved float array with a few draws; the nodes that replay them.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;

// The last primitive mode a list records (GL_PATCHES); the adjacency modes
// and patches come after GL_POLYGON.
inline constexpr GLenum kLastListMode = 0x000E;

// The vertex-batch state of glNewList: nothing pending, nothing tracked.
void ResetVertexBatch(GLContext* context);
void BeginPendingBatch(GLContext* context);
// Ends the batch being collected: copies its nodes into the list unchanged,
// or converts them when the run holds more vertices than the minimum.
void FlushPendingBatch(GLContext* context);
bool ConvertPendingBatch(GLContext* context);
// The vertex-batch node of the pending run in the main record; `addresses`
// receives the first value address of each attribute index.
bool WriteVertexBatchNode(GLContext* context, uint8_t* addresses[31], uint8_t** node);

// The executor's handlers of the vertex-batch and batch-draw nodes.
void ReplayVertexBatch(GLContext* context, const uint8_t* node);
void RunBatchDraw(GLContext* context, const uint8_t* node);
// The draws a batch-draw node makes, chosen by the node before it.
void DrawBatchRange(GLContext* context, const uint8_t* node);
void DrawBatchElements(GLContext* context, const uint8_t* node);
void DrawBatchArrays(GLContext* context, const uint8_t* node);

// Client arrays of list replays, set through the exec entries: enables or
// disables the array of an attribute slot (0-30), and points it at data (an
// offset into the running list's vertex store while it has one).
void SetListArrayEnabled(GLContext* context, uint32_t slot, bool enable);
void PointListArray(GLContext* context, uint32_t slot, GLenum type, GLint components,
                    GLboolean normalized, GLsizei stride, uint64_t address);
// Disables every array of the current vertex array object.
void DisableListArrays(GLContext* context);
// Points one attribute slot at float data and enables it.
void SetListAttribArray(GLContext* context, uint32_t slot, uint64_t address, GLint components,
                        GLboolean normalized, GLsizei stride);
