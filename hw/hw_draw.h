// Draw commands of the hardware layer and the batch flush.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct DrawCallRecord;
struct GLContext;
class GpuResource;

// Hardware topology of a GL primitive mode (patches: 31 + vertices per patch).
uint32_t HwTopology(GLenum mode, uint32_t patchVertices);

// Emits the draw state (unless a split draw continues) and one primitive
// command for the range.
void HwDrawRange(GLContext* context, int32_t first, int32_t count, GLenum mode);
// Restart-aware draw: hardware restart when possible, else one range per
// segment between restart indices.
void HwDrawWithPrimitiveRestart(GLContext* context, int32_t first, int32_t count, GLenum mode);
// Per command: loads the draw parameters from the resource and issues an
// indirect primitive command; the offset advances by stride.
void HwDrawIndirect(GLContext* context, GLenum mode, GpuResource* resource, uint64_t offset,
                    int32_t drawCount, int32_t stride);
void HwDrawIndexedIndirect(GLContext* context, GLenum mode, GpuResource* resource, uint64_t offset,
                           int32_t drawCount, int32_t stride);
void HwDrawCountFromBuffer(GLContext* context, GLenum mode, GpuResource* resource, uint64_t offset,
                           int32_t instanceCount);
void HwDrawStreamOutputAuto(GLContext* context, GLenum mode, int32_t instanceCount);

// Draw-path bookkeeping.
void MarkHwIndexBufferDirty(GLContext* context);
void UpdateHwVertexBufferDirtyState(GLContext* context);
void AdvanceIndexUploadOffset(GLContext* context, DrawCallRecord* record);

// Ends the context's current batch: submits it when it holds commands.
void FlushBatch(GLContext* context, int reason);
// Waits until the GPU no longer uses the last submitted batch.
void WaitForLastBatch(GLContext* context);

// Hardware-state refreshers run by derived-state validation.
void UpdateHwFogFlag(GLContext* context);
void UpdateHwPointSpriteState(GLContext* context);
void UpdateHwPointSizeState(GLContext* context);
void UpdateHwDepthOffsetEnables(GLContext* context);
