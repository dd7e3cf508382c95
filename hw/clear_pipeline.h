// The pipeline the clears program for themselves: no vertex, tessellation
// or geometry work, a one-to-one attribute set-up, unit viewports, an open
// scissor and one of three small built-in fragment programs (the clear
// kernels). Each emitter appends its commands at the batch's write offset
// and places its blocks in the batch heaps.
#pragma once

#include <cstdint>

struct GLContext;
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
// Zero depth-stencil and colour-calculator states, their pointers and the
// sample mask.
void EmitClearStateBlocks(GLContext* context);
// Clip, setup and attribute-setup commands for depth format code
// `depthFormat` (0-7) and `oneOutput` attribute outputs.
void EmitClearRasterState(GLContext* context, uint32_t depthFormat, uint32_t oneOutput);
// The open scissor rectangle and its pointer.
void EmitClearScissor(GLContext* context);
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
