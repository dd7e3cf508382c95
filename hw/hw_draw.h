// The hardware draw path: draw state, the primitive command and what
// follows each primitive; primitive restart, indirect draws, the stream-
// output draw; the batch flush.
#pragma once

#include "hw/raster_shadow.h"

#include <GL/gl.h>

#include <cstdint>

struct DrawCallRecord;
struct GLContext;
struct HwContext;
class GpuResource;

// Emits the dirty draw state unless a split draw continues; false when the
// draw must be dropped.
bool EmitDrawState(GLContext* context, uint32_t topology);
// Reserves the 7-dword primitive command (submitting and re-emitting the
// state first when the batch is nearly full); null when the draw is dropped.
uint32_t* EmitPrimitiveCommand(GLContext* context, uint32_t topology);
// The mid-batch preemption accounting of one primitive of `cost` (an
// arbitration check each time the running total reaches the threshold);
// marks the batch as holding a draw.
void HwCountPreemption(GLContext* context, uint64_t cost);
void HwAfterPrimitive(GLContext* context, uint64_t vertices);
void HwDrawRange(GLContext* context, int32_t first, int32_t count, GLenum mode);
// An indexed draw of the record's first `count` indices with restart on:
// hardware restart when possible, else one range per segment between
// restart indices. Sequential draws have no indices to restart at and
// never come here.
void DrawWithPrimitiveRestart(GLContext* context, int32_t count, GLenum mode);
// The cut-index enable of the index-buffer command.
void SetHwCutIndexEnable(GLContext* context, bool on);
void HwDrawArraysIndirect(GLContext* context, GLenum mode, GpuResource* resource, uint64_t offset,
                          int32_t drawCount, int32_t stride);
void HwDrawElementsIndirect(GLContext* context, GLenum mode, GpuResource* resource, uint64_t offset,
                            int32_t drawCount, int32_t stride);
void HwDrawWithCountFromBuffer(GLContext* context, GLenum mode, GpuResource* resource,
                               uint64_t offset, int32_t instanceCount);
void HwDrawStreamOutput(GLContext* context, GLenum mode, int32_t instanceCount);

// Draw-path bookkeeping.
void MarkHwIndexBufferDirty(GLContext* context);
void UpdateDrawInputDirtyBits(GLContext* context);
void AdvanceIndexUploadOffset(GLContext* context, DrawCallRecord* record);

// Draws the primitives recorded between glBegin and glEnd, with the state
// that was current when they were recorded; every state change runs it
// first while primitives are pending.
void FlushImmediatePrimitives(GLContext* context);
// The draws of FlushImmediatePrimitives: each recorded entry through
// HwDrawRange, state emitted once per run of one mode.
void DrawRecordedPrimitives(GLContext* context);
// Derived-state validation for drawing the recorded primitives, with the
// immediate store as the vertex source.
void ValidateImmediateDraw(GLContext* context);

// Ends the context's current batch: submits it when it holds commands (or
// retries the start of a batch that could not be started).
void FlushBatch(GLContext* context, int reason);
// Waits until the GPU no longer uses the last submitted batch.
void WaitForLastBatch(GLContext* context);
// Makes earlier rendering visible to the sampler and the vertex fetch: the
// stall and flushes the device asks for, then the invalidation of the state,
// constant, vertex-fetch, texture and instruction caches. Used after each
// primitive with "ZIV_flushGPUCachesPerPrimitive" and before sampling a
// colour buffer just drawn to.
void PerPrimitiveCacheFlush(HwContext* hw, GLContext* context);

// Hardware-state refreshers run by derived-state validation.
void UpdateHwFogFlag(GLContext* context);
