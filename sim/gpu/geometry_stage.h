// The geometry stage: geometry kernel threads of one or two primitives (or
// two instances of one primitive), run on the EU interpreter, and the
// vertices they emit into their output entries, assembled into points,
// lines and triangles.
//
// Geometry-shader command 0x7811 (7 dwords):
// - dword 1 the kernel offset from the instruction base (bits 6-31);
// - dword 2 bits 18-25 the binding-table entries, 27-29 the samplers;
// - dword 4: bits 0-3 the output topology (1 point list, 3 line strip,
//   5 triangle strip), 4-9 the read offset and 11-16 the read length of
//   each input vertex's entry in pairs of slots, bit 10 the input vertices'
//   entry handles in the payload instead of their pushed slots, 17-22 the
//   dispatch start register, 23-28 the output vertex size in 16-byte
//   slots - 1;
// - dword 5: bit 0 the enable, bit 2 the primitive id in the register
//   after the header, bits 11-12 the dispatch mode (0 one primitive in
//   channels 0-3, 1 two instances of one primitive, 2 two primitives),
//   15-19 the instance count - 1, 20-23 the control data's 32-byte rows
//   at the start of each output entry, bit 24 control data of stream
//   numbers (2 bits a vertex) instead of cut bits (1 bit a vertex, set
//   after the last vertex of a strip).
//
// Thread payload: r0 dword 0 the output entry handle of channels 0-3 and
// dword 1 that of channels 4-7, each with its instance number in bits
// 27-31, dword 2 the draw's topology in bits 16-21; with the primitive id,
// the next register holds it in dwords 0 and 4; with the handles, the
// registers after those hold the input vertices' entry handles (mode 2:
// four vertices of each primitive a register, those of channels 0-3 in
// dwords 0-3 and of channels 4-7 in dwords 4-7; modes 0 and 1: eight
// vertices a register), and the kernel reads their slots through them;
// from the dispatch start
// register the push constants (one register per 32-byte unit), then per
// input vertex its entry's slots from the read offset: one register per
// slot with the two primitives in its halves (mode 2), or one register per
// pair of slots (mode 1, both instances read the same).
//
// Output: each thread's end-of-thread entry write carries in its header's
// dword 2 the vertex counts of channels 0-3 (bits 0-15) and 4-7 (16-31).
// Vertex k of an entry starts at row (control rows + k x vertex size / 2)
// and holds the vertex header in slot 0 (dword 1 the render-target array
// index), the clip position in slot 1, then the outputs: the layout of the
// vertex stage's entries.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/gpu/vertex_stage.h"

namespace simgpu {

// The vertices of the input primitives of a draw topology, in GL's order
// (adjacency topologies included): calls `primitive` with the indices of
// each. False for a topology that is not modelled here.
bool AssembleGeometryInputs(uint32_t topology, uint32_t count,
                            const std::function<void(const std::vector<uint32_t>&)>& primitive);

struct GeometryInput {
    std::vector<const VertexEntry*> vertices;
    uint32_t primitiveId = 0;
};

// One emitted primitive: 1, 2 or 3 vertices, wound as GL's strip rule
// orders them, and its stream.
struct GeometryPrimitive {
    std::vector<VertexEntry> vertices;
    uint32_t stream = 0;
    // An odd triangle of its strip (its first two vertices swapped).
    bool odd = false;
};

struct GeometryStageState {
    uint32_t command[7] = {};  // the geometry-shader command
    uint64_t kernelBase = 0;   // the instruction base
    uint32_t drawTopology = 0;
    // The number of the first of a call's inputs among its run's, which
    // names the inputs' arrival counters and the primitives of a fault.
    uint32_t firstInput = 0;
    std::vector<uint8_t> constants;  // the push constants, whole registers
    std::map<uint32_t, std::vector<uint8_t>>* surfaces = nullptr;
    SamplerPort* sampler = nullptr;
};

// Runs the stage on the input primitives of one instance of a draw. A fault
// line when the kernel cannot run, its payload does not fit, the dispatch
// mode is not modelled, a thread writes an entry it was not handed or
// counts more vertices than its entry holds.
std::string RunGeometryStage(const AddressSpace& memory, int32_t family,
                             const GeometryStageState& state,
                             const std::vector<GeometryInput>& inputs, BatchResult* result,
                             std::vector<GeometryPrimitive>* out);

}  // namespace simgpu
