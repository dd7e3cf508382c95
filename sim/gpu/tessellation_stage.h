// The tessellation stages: the control kernel threads of each patch, the
// fixed-function tessellator on the levels they write, and the evaluation
// kernel threads of two domain points each, run on the EU interpreter.
//
// Tessellation-control command 0x781B (7 dwords):
// - dword 1 bits 27-29 the samplers;
// - dword 2 bits 0-7 the thread instances of a patch - 1, bit 31 the
//   enable (the stage has code);
// - dword 3 the kernel offset from the instruction base (bits 6-31);
// - dword 5: bits 4-9 the read offset and 11-16 the read length of each
//   input control point's entry in pairs of slots, 19-23 the dispatch
//   start register, bit 24 the input control points read through their
//   handles instead of pushed.
// Thread payload: r0 dword 0 the patch's output entry handle, dword 1 the
// patch's primitive id, dword 2 the thread's instance number in bits 16-22
// (core family 9) or 17-23 (later families); with handles, r1 on holds those of the input control
// points, eight a register; from the dispatch start register the push
// constants (one register per 32-byte unit), then, when pushed, per input
// control point one register per pair of slots from the read offset (the
// even slot in dwords 0-3, the odd one in 4-7). The instances of a patch
// run as one group (their barriers wait for each other) and share the
// patch entry.
// Patch entry: row 0 the header, whose dwords 2-7 carry the levels: quads
// dwords 7, 6, 5, 4 the outer levels 0-3 and 3, 2 the inner levels 0-1;
// triangles 7, 6, 5 the outer levels 0-2 and 4 the inner level; isolines 7
// the line count (outer level 0) and 6 the segment count (outer level 1).
//
// Tessellation-evaluation command 0x781D (6 dwords):
// - dword 1 the kernel offset from the instruction base (bits 6-31);
// - dword 2 bits 27-29 the samplers;
// - dword 4: bits 4-9 the read offset and 11-17 the read length of the
//   patch entry in pairs of slots, 20-24 the dispatch start register;
// - dword 5 bit 0 the enable.
// Thread payload: r0 dword 0 the output entry handle of domain point 0,
// dword 1 that of point 1; r1 dwords 0-2 the (u, v, w) of point 0 and 4-6
// of point 1, dword 3 the patch entry's handle and dword 7 the patch's
// primitive id; from the dispatch start register the push constants, then
// one register per pair of slots of the patch entry from the read offset
// (both points read the same). The output entries are laid out as the
// vertex stage's.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/gpu/tessellator.h"
#include "sim/gpu/vertex_stage.h"

namespace simgpu {

struct TessellationStageState {
    uint32_t control[7] = {};      // the tessellation-control command
    uint32_t evaluation[6] = {};   // the tessellation-evaluation command
    uint32_t tessellator[4] = {};  // the tessellator command
    uint64_t kernelBase = 0;       // the instruction base
    uint32_t firstPatch = 0;       // the number of the first patch of a call
    std::vector<uint8_t> controlConstants, evaluationConstants;  // whole registers
    std::map<uint32_t, std::vector<uint8_t>>* controlSurfaces = nullptr;
    std::map<uint32_t, std::vector<uint8_t>>* evaluationSurfaces = nullptr;
    SamplerPort* controlSampler = nullptr;
    SamplerPort* evaluationSampler = nullptr;
};

// The primitives the stages make of the patches of one instance: each
// primitive's `corners` (1 point, 2 line, 3 triangle) evaluated vertices in
// order, patch by patch.
struct TessellatedPrimitives {
    std::vector<VertexEntry> vertices;
    uint32_t corners = 3;
    // The number of the patch each primitive came from, its primitive id
    // in the geometry stage.
    std::vector<uint32_t> patches;
};

// Runs the stages on the control points of patches of `patchVertices`
// control points of one instance of a draw, numbered from `firstPatch`
// (their primitive ids). A fault line when a kernel cannot run, its
// payload does not fit, a thread writes an entry it was not handed, or what
// the stages need is not modelled.
std::string RunTessellationStages(const AddressSpace& memory, int32_t family,
                                  const TessellationStageState& state, uint32_t patchVertices,
                                  const std::vector<VertexEntry>& controlPoints,
                                  BatchResult* result, TessellatedPrimitives* out);

}  // namespace simgpu
