// The stream-output stage: the vertices of each assembled primitive written
// to the bound buffers before clipping, and the counters the driver reads.
//
// Layouts:
// - control 0x781E (3 dwords): dword 1 bit 31 the stage's enable, bit 30
//   rendering disable (no primitive goes on to the clipper), bits 8-11
//   the enables of buffers 0-3; dword 2 one byte per stream, stream n in
//   bits 8n to 8n + 7: bits 0-4 the read length - 1 and bit 5 the read
//   offset of the vertex entry, both in pairs of slots;
// - declaration list 0x7917 (its length - 2 in header bits 0-8): dword 1
//   four bits per stream (stream n in bits 4n to 4n + 3), bit b set when
//   the stream writes buffer b; dword 2 one byte per stream, its
//   declaration count; then entries of two dwords, each four 16-bit
//   declarations, stream 0 and 1 in the first dword's low and high halves,
//   2 and 3 in the second's: bits 12-13 the buffer, 11 a hole (the buffer
//   advances by the masked components without writing them), 4-9 the
//   register from the read offset on, 0-3 the component mask;
// - buffer 0x7918 (4 dwords, one per buffer): dword 1 bits 29-30 the
//   buffer, bits 0-11 the pitch in bytes of one vertex; dword 2 the start
//   address, dword 3 the address after the buffer's last byte;
// - registers: the write offset of buffer b at 0x5280 + 4b (bytes from the
//   start address), and per stream n the 64-bit counts of primitives
//   written at 0x5200 + 8n and of primitives the stage received (storage
//   needed) at 0x5240 + 8n.
//
// Each primitive is written by its stream's read offset, length,
// declarations and buffers and counted in its stream's registers; without a
// geometry stage every primitive belongs to stream 0. A primitive
// is written only when its vertices fit, at the buffers' pitches, in every
// enabled buffer its stream writes; otherwise no buffer takes any of it and
// only the storage-needed count grows.
#pragma once

#include <string>
#include <vector>

#include "sim/gpu/stages.h"
#include "sim/gpu/vertex_stage.h"

namespace simgpu {

// One assembled primitive: `corners` vertices (1 point, 2 line, 3 triangle).
struct StreamPrimitive {
    const VertexEntry* v[3] = {};
    uint32_t corners = 0;
    uint32_t stream = 0;
};

// Writes the primitives when the control command enables the stage.
std::string StreamOutput(const Pipelines& p, const std::vector<StreamPrimitive>& primitives);

// Rendering disable of the control command: the primitives stop here.
bool RenderingDisabled(const ContextState& context);

}  // namespace simgpu
