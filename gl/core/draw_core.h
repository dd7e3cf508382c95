// The draw core: every draw that reaches the GPU ends in one of these
// routines, after the entry point filled the context's DrawCallRecord and
// derived state was validated.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;
class GpuResource;

void DrawArraysCore(GLContext* context, GLenum mode, int32_t count);
// The same without feedback capture (OpenGL ES contexts).
void DrawArraysCoreES(GLContext* context, GLenum mode, int32_t count);
// stride 0 is passed by the entry points as 16 (arrays) or 20 (elements).
void DrawIndirectCore(GLContext* context, GLenum mode, GpuResource* indirect, uint64_t offset,
                      int32_t drawCount, int32_t stride);
void DrawTransformFeedbackFromBuffer(GLContext* context, GLenum mode, GpuResource* counters,
                                     uint64_t offset, int32_t instanceCount);
void DrawTransformFeedbackAuto(GLContext* context, GLenum mode, int32_t instanceCount);

// Whether the hardware applies the application's restart index itself.
bool CanHardwareHandlePrimitiveRestart(GLContext* context, GLenum mode);
// Draws the segments between restart indices; reads only the index store's
// bytes.
void SplitDrawAtRestartIndices(GLContext* context, int32_t first, int32_t count, GLenum mode);
// The current indexed draw's indices as the CPU reads them (an element
// buffer's store mapped for reading), with the number of whole indices the
// store holds from the draw's offset in `available`; null when unreadable.
const uint8_t* DrawIndexBytes(GLContext* context, uint64_t* available);
// Index i of `indices`, `width` bytes each.
uint32_t ReadDrawIndex(const uint8_t* indices, uint64_t i, uint32_t width);

// Bytes per index of an index type; 0 for other types.
uint32_t IndexTypeBytes(GLenum type);
