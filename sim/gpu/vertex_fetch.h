// Vertex fetch: the vertex-element and vertex-buffer commands and the
// values each element gives a vertex.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/gpu/gpu_device.h"

namespace simgpu {

// Element: DW0 buffer 26-31, valid 25, format 16-24, edge flag 15, byte
// offset 0-11; DW1 the controls of components 0-3 in bits 28-30, 24-26,
// 20-22 and 16-18.
struct VertexElement {
    uint32_t buffer = 0;
    uint32_t format = 0;
    uint32_t offset = 0;
    bool edgeFlag = false;
    uint32_t controls[4] = {};
};

// Buffer entry: DW0 index 26-31, per instance 20, null 13, pitch 0-11; DW1
// the start address, DW2 the last byte's address, DW3 the step rate.
struct VertexBuffer {
    uint32_t index = 0;
    uint32_t pitch = 0;
    bool perInstance = false;
    bool null = false;
    uint64_t start = 0, end = 0;
    uint32_t stepRate = 0;
};

// The elements and buffers of the commands (with their headers); a fault
// line for an element that is not valid or a command of a wrong length.
std::string DecodeVertexElements(const std::vector<uint32_t>& command,
                                 std::vector<VertexElement>* elements);
std::string DecodeVertexBuffers(const std::vector<uint32_t>& command,
                                std::vector<VertexBuffer>* buffers);

using ElementValue = std::array<uint32_t, 4>;  // four 32-bit words

// An element slot nothing wrote.
inline constexpr ElementValue kPoisonElement = {kPoison, kPoison, kPoison, kPoison};

// The values of every element for one vertex: the vertex index selects
// the per-vertex data, the start instance plus the instance index divided
// by the step rate (a step rate of 0: the start instance alone) the
// per-instance data; vertex and instance id fill the controls that ask for
// them. Bytes past a buffer's end and null buffers read as 0. A fault line
// for a format it does not decode, or a buffer the element names that the
// command does not hold.
std::string FetchVertex(const AddressSpace& memory, const std::vector<VertexElement>& elements,
                        const std::vector<VertexBuffer>& buffers, uint32_t vertexIndex,
                        uint32_t instance, uint32_t startInstance, uint32_t vertexId,
                        uint32_t instanceId, std::vector<ElementValue>* values);

// Whether FetchVertex answers without a fault for every vertex index from
// `low` to `high` of `instance`: each element's format, buffer and controls
// are known, and the bytes the elements read for those vertices lie inside
// one of the batch's objects. False does not mean a fetch faults.
bool FetchesWithoutFault(const AddressSpace& memory, const std::vector<VertexElement>& elements,
                         const std::vector<VertexBuffer>& buffers, uint32_t low, uint32_t high,
                         uint32_t instance, uint32_t startInstance);

}  // namespace simgpu
