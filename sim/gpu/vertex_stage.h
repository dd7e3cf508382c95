// The vertex stage: vertex kernel threads of two vertices each (vertex 0 in
// channels 0-3, vertex 1 in 4-7) on the EU interpreter, and the
// return-buffer entries they write, read back as the vertices' outputs.
//
// Vertex-shader command (6 dwords): dword 1 the kernel offset from the
// instruction base (bits 6-31); dword 4 the read offset (bits 4-9) and read
// length (bits 11-16) of the vertex data in units of two elements, and the
// dispatch start register (bits 20-24); dword 5 bit 0 the enable.
//
// Thread payload: r0 dword 0 the entry handle of vertex 0, dword 1 that of
// vertex 1; from the dispatch start register the push constants (one
// register per 32-byte unit), then one register per element read, the
// element of vertex 0 in dwords 0-3 and of vertex 1 in dwords 4-7.
//
// Families 9 to 12 lay the payload out alike; the return-buffer messages
// place their fields by family (the EU interpreter reads them so).
//
// A disabled stage passes the fetched elements through: element k becomes
// slot k of the entry.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/eu/eu_interpreter.h"
#include "sim/gpu/vertex_fetch.h"

namespace simgpu {

struct Pipelines;

// A vertex's return-buffer entry in 16-byte slots: slot 0 the vertex
// header, slot 1 the clip position, then the outputs.
using VertexEntry = std::vector<ElementValue>;

// A vertex's entry as the bytes a kernel reads through its handle.
std::vector<uint8_t> EntryBytes(const VertexEntry& entry);

struct VertexStageState {
    uint32_t command[6] = {};        // the vertex-shader command
    uint64_t kernelBase = 0;         // the instruction base
    std::vector<uint8_t> constants;  // the push constants, whole registers
    // The buffer surfaces the kernel reads and writes (none when null).
    std::map<uint32_t, std::vector<uint8_t>>* surfaces = nullptr;
    // Answers the kernel's sampler messages (none when null).
    SamplerPort* sampler = nullptr;
};

// The entries of the vertices whose fetched elements `inputs` holds, in
// order. A fault line when the kernel cannot run, the payload does not fit
// the registers, a thread writes an entry its header does not hand it, or
// leaves its vertex's position unwritten. The entries are written over
// those `entries` holds, keeping their storage.
std::string RunVertexStage(const AddressSpace& memory, int32_t family,
                           const VertexStageState& state,
                           const std::vector<std::vector<ElementValue>>& inputs,
                           BatchResult* result, std::vector<VertexEntry>* entries);

}  // namespace simgpu
