// The pipeline the clears program for themselves: no vertex, tessellation
// or geometry work, a one-to-one attribute set-up, unit viewports, an open
// scissor and one of three small built-in fragment programs (the clear
// kernels). Each emitter appends its commands at the batch's write offset
// and places its blocks in the batch heaps.
#pragma once

#include <cstdint>

struct BatchBuffer;
struct FramebufferAttachment;
struct GLContext;
struct HwContext;
struct OsBuffer;

// Clear kernels.
inline constexpr int kClearKernelColor = 0;
inline constexpr int kClearKernelMaskedColor = 1;
inline constexpr int kClearKernelFastClear = 2;

// Fragment thread limit of a GPU class (0-3).
uint32_t ClearFragmentThreadLimit(int32_t gpuClass);

// The first command of a clear pass on devices that stall before stage
// state: a stamped depth stall.
void EmitClearDepthStall(GLContext* context);
// Three depth-cache flushes (depth stall, depth flush, depth stall).
void EmitDepthFlushSequence(GLContext* context);
// Tessellation-control and -evaluation stages off, with the tessellator.
void EmitTessellationStagesOff(GLContext* context);
// The entry-buffer allocations of a clear: vertex entries only.
void EmitClearEntryBufferLayout(GLContext* context);
// The same allocations with `vertexSizeField` (the vertex entry size minus
// one) in the vertex command; internal draws leave it 0.
void EmitEntryBufferLayout(GLContext* context, uint32_t vertexSizeField);
// Zero depth-stencil and colour-calculator states, their pointers and the
// sample mask.
void EmitClearStateBlocks(GLContext* context);
// Clip, setup and attribute-setup commands for depth format code
// `depthFormat` (0-7) and `oneOutput` attribute outputs.
void EmitClearRasterState(GLContext* context, uint32_t depthFormat, uint32_t oneOutput);
// The open scissor rectangle and its pointer.
void EmitClearScissor(GLContext* context);
// The clip/setup viewport of window-space positions: unit scale, no
// offset, guard band [-1, 1] in both directions.
inline constexpr float kUnitClipViewport[16] = {0,     0,    0.5f,  0,    0, 0.5f, 0, 0,
                                                -1.0f, 1.0f, -1.0f, 1.0f, 0, 0,    0, 0};
// Unit clip/setup and colour-calculator viewports and their pointers.
void EmitClearViewports(GLContext* context);
// The blend state of draw buffer `drawBuffer`: every channel written when
// `allChannels`, else the buffer's colour mask; *anyDisabled says whether a
// channel is write-disabled.
void EmitClearBlendState(GLContext* context, int drawBuffer, bool allChannels,
                         uint8_t* anyDisabled);
// The windower and fragment-shader commands running clear kernel `kernel`
// (uploaded on first use), for a fast clear or a resolve and `samples`.
void EmitClearFragmentStage(GLContext* context, int kernel, bool resolve, uint32_t samples);
// The vertex elements of a clear: three for rectangle colour clears
// (`colorRectangle`, colour at offset 16) and depth operations, two for fast
// clears and resolves.
void EmitClearVertexElements(GLContext* context, int elements, bool colorRectangle);
// The one vertex buffer of a clear: `bytes` of vertex data at `offset` in
// the internal vertex buffer with `pitch`.
void EmitClearVertexBuffer(GLContext* context, uint32_t offset, uint32_t bytes, uint32_t pitch);
// The render target of a clear: surface-state image `state` (its layer field
// set to `layer`) relocated to `storage` (and its auxiliary surface to
// `auxiliary`), a one-entry binding table and its pointer.
void BindClearRenderTarget(GLContext* context, OsBuffer* storage, OsBuffer* auxiliary,
                           uint32_t* state, uint32_t layer);
// A null render target built from the image's drawing surface state.
void BindNullRenderTarget(GLContext* context, OsBuffer* storage, const uint32_t* drawState);

// The vertex stage, tessellation and geometry stages and stream output off,
// with their push-constant templates: the stage commands every clear pass
// writes before its raster state.
void EmitClearStagesOff(GLContext* context);
// The fragment push-constant template.
void EmitClearFragmentConstants(GLContext* context);
// The shadow's multisample image of a sample count: the 4-sample image for
// 2 or 4, the 8-sample image for 8, the 1-sample image otherwise.
void EmitClearMultisample(GLContext* context, uint32_t samples);
// The prepared rectangle-list primitive with the mid-batch preemption
// accounting; marks the batch as holding a draw.
void EmitClearPrimitive(GLContext* context);
// Room for one clear pass: more than `relocations` free relocation entries,
// 1,024 bytes of dynamic-state heap and surface-state area, 4,096 bytes of
// command space and `vertexBytes` of internal vertex buffer. The heap checks
// flag the heaps for renewal and the batch as nearly full when they fail.
bool ClearPassFits(BatchBuffer* batch, uint32_t relocations, uint32_t vertexBytes);
// The same test with the room that the dynamic-state heap and the
// surface-state area must each keep in place of the 1,024 bytes.
bool BatchHasRoom(BatchBuffer* batch, uint32_t relocations, uint32_t vertexBytes,
                  uint32_t dynamicRoom, uint32_t surfaceRoom);
// The layers a clear writes into: layer 0 without a level record, the
// attached layer, or the first to last layer of a layered attachment.
void ClearAttachmentLayers(const FramebufferAttachment* attachment, uint32_t* first,
                           uint32_t* last);
// The end every clear path shares: all hardware state dirty for the next
// draw (nothing emitted) and the state-emitted-since-draw byte set.
void MarkStateDirtyAfterClear(HwContext* hw);
// The per-primitive debugging flushes ("ZIV_flushCommandBufferPerPrimitive",
// then "ZIV_finishPerPrimitive") at the end of a clear.
void FlushAfterClear(GLContext* context);
// The drawing rectangle from (x1, y1) to (x2 - 1, y2 - 1) in 16-bit fields.
void EmitClearDrawingRectangle(GLContext* context, uint32_t x1, uint32_t y1, uint32_t x2,
                               uint32_t y2);
// The three vertices {X, Y, z, 1} at (x2, y2), (x1, y2), (x1, y1) in the
// internal vertex buffer and the vertex-buffer command (pitch 16) to them.
void EmitClearRectangleVertices(GLContext* context, uint32_t x1, uint32_t x2, uint32_t y1,
                                uint32_t y2, float z);
// The null depth, stencil and hierarchical-depth buffers and zero clear
// parameters of a colour clear.
void EmitClearNullDepthBuffers(GLContext* context);
