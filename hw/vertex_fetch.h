// The vertex fetch of a draw: chooses where each vertex-kernel input's data
// lives, uploads client, immediate-mode and constant data into streaming
// upload buffers and writes the vertex element and vertex buffer packets
// (with their relocations) into the batch. Also the index range scan and
// the small draw-state operations beside it.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "hw/vertex_fetch_state.h"

struct BufferStore;
class ShaderSetObject;
struct GLContext;
struct HwContext;

// Results of VertexFetchSetup.
inline constexpr int kVertexFetchWritten = 0;
inline constexpr int kVertexFetchReemitted = 1;
inline constexpr int kVertexFetchNoIndices = 2;

int VertexFetchSetup(GLContext* context);

// The primitive command's start vertex (non-indexed draws, `first` the
// draw's first vertex), base-vertex value (indexed draws) and start
// instance, as the packets of the last set-up describe the data.
// Inline: every draw asks. `baseInstance` is the draw's.
inline uint32_t VertexFetchStartVertex(const VertexFetchState& vf, int32_t first) {
    const int64_t appended = vf.reuseVertexBuffers != 0 ? vf.appendedVertexCount : 0;
    return static_cast<uint32_t>(appended - vf.fetchFirstVertex + first);
}
inline int32_t VertexFetchBaseVertex(const VertexFetchState& vf) {
    return static_cast<int32_t>(VertexFetchStartVertex(vf, 0));
}
inline uint32_t VertexFetchStartInstance(const VertexFetchState& vf, uint32_t baseInstance) {
    if (vf.reuseVertexBuffers != 0) return vf.appendedDrawCount;
    return vf.clientArraysOnly != 0 ? 0 : baseInstance;
}

// The layout of the driver's built-in vertex kernel (position and colour).
const VertexKernelInputLayout& BuiltinVertexInputLayout();
// The layout the vertex fetch reads: the bound vertex kernel's (the
// built-in one for kernels without their own); binding a vertex kernel
// sets it.
const VertexKernelInputLayout& CurrentVertexInputLayout(const GLContext* context);
void SetVertexInputLayout(GLContext* context, const VertexKernelInputLayout* layout);

// Attribute slot of a fixed-function input usage code, given the consumed
// attributes.
uint32_t FixedFunctionInputSlot(uint32_t usage, uint32_t consumedMask);
// The fixed-function kernel's material inputs (usage codes 17-26) read the
// material arrays 0-9, not attribute slots.
inline bool IsMaterialInputUsage(uint32_t usage) {
    return usage >= 17 && usage <= 26;
}
// Attribute slot of an input of a GLSL vertex stage: its location-map entry
// (0 without active attributes or outside the map); position and generic
// attribute 0 stand in for each other when the mapped one is not consumed.
uint32_t MappedInputSlot(const ShaderSetObject& stage, uint32_t usage, uint32_t consumedMask);
// The vertex stage of the current GLSL program (null: none); program use
// sets it with the kernel's input layout.
void SetVertexStageInputs(GLContext* context, const ShaderSetObject* stage);
// The draw's attribute masks from the kernel's inputs and the array state,
// and whether every array-sourced attribute lives in a buffer object.
void UpdateVertexFetchMasks(GLContext* context);

// Vertex element packet pieces.
// Component controls (DW1) for a component count and source format.
uint32_t VertexElementControls(uint32_t components, uint32_t format);
bool IsIntegerVertexFormat(uint32_t format);

// Index range scans: minimum and maximum of `bytes` of index data.
void ScanUshortIndexRange(const void* data, uint32_t bytes, uint32_t* minimum, uint32_t* maximum);
void ScanUintIndexRange(const void* data, uint32_t bytes, uint32_t* minimum, uint32_t* maximum);
void ScanUshortIndexRangeSkipping(const void* data, uint32_t bytes, uint32_t restart,
                                  uint32_t* minimum, uint32_t* maximum);
void ScanUintIndexRangeSkipping(const void* data, uint32_t bytes, uint32_t restart,
                                uint32_t* minimum, uint32_t* maximum);
// The scan of an indexed draw's index data; false when the data has no CPU
// address. Reads stay within the store's bytes.
bool ScanDrawIndexRange(GLContext* context, uint32_t* minimum, uint32_t* maximum);

// Draw-state operations next to the vertex fetch.
struct FetchRectangle {
    int32_t x0, y0, x1, y1;
};
bool IntersectRectangles(FetchRectangle* out, const FetchRectangle& a, const FetchRectangle& b);
// The first non-system input's array: has-input, instanced and stride.
void QueryFirstVertexInputArray(GLContext* context, uint8_t* hasInput, uint8_t* instanced,
                                int32_t* stride);
