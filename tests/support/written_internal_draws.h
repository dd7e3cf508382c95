// Test-only reader of the internal rectangles a context writes into its open
// batch: for each rectangle the surface states of its source (binding-table
// entry 16) and destination (32), the channels its blend state leaves
// unwritten and its three vertices, as the commands of that rectangle give
// them; and, once the batch is submitted, the objects its relocations point
// the fragment kernel and the two surface states at.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gl/core/gl_context.h"
#include "gl/meta/internal_operations.h"
#include "gl/meta/surfaces/internal_draw_blocks.h"
#include "hw/batch_buffer.h"
#include "os/command_buffer.h"
#include "os/os_buffer.h"
#include "sim/kernel/sim_kernel.h"
#include "tests/support/batch_decoder.h"

namespace gl {
void glFlush();
}

struct WrittenInternalDraw {
    uint32_t source[8] = {};
    uint32_t destination[8] = {};
    // Nonzero: alpha, red, green, blue not written (the order of the
    // internal runs' options).
    uint32_t options[4] = {};
    float corners[3][6] = {};  // (x, y, s, t, r, q) of the far corner, (x0, y1), (x0, y0)
    // Where the relocated addresses lie: the fragment-stage command's kernel
    // start in the batch object, the two surface states' addresses in the
    // surface-state object (0: none).
    uint64_t kernelAt = 0, sourceAt = 0, destinationAt = 0;
    // The objects those addresses point at, after ResolveSubmittedObjects.
    uint32_t kernel = 0, sourceObject = 0, destinationObject = 0;
};

// The rectangles of the commands written from batch offset `mark` on: each
// primitive whose commands since the previous primitive give it vertices of
// six floats (x, y, s, t, r, q); other primitives, such as the depth
// operations' rectangles, are not internal rectangles.
inline std::vector<WrittenInternalDraw> WrittenInternalDraws(BatchBuffer* batch, uint32_t mark,
                                                             const DecodedBatch& written) {
    std::vector<WrittenInternalDraw> out;
    const BatchCommand* shader = nullptr;
    const BatchCommand* table = nullptr;
    const BatchCommand* blend = nullptr;
    const BatchCommand* buffers = nullptr;
    for (const BatchCommand& c : written.commands) {
        const std::string name = c.name;
        if (name == "fragment-shader") shader = &c;
        if (name == "fragment-binding-table-pointer") table = &c;
        if (name == "blend-state-pointer") blend = &c;
        if (name == "vertex-buffers") buffers = &c;
        if (name != "primitive") continue;
        constexpr uint32_t kRectangleVertexBytes = 24;
        if (buffers != nullptr && ((*buffers)[1] & 0xFFF) == kRectangleVertexBytes &&
            batch->internalVertexBuffer != nullptr) {
            WrittenInternalDraw draw;
            const uint32_t start =
                (*buffers)[2] - static_cast<uint32_t>(batch->internalVertexBuffer->bo->offset64);
            std::memcpy(draw.corners, batch->internalVertexMapping + start, sizeof(draw.corners));
            if (shader != nullptr) draw.kernelAt = kBatchHeaderBytes + mark + shader->offset + 4;
            if (table != nullptr) {
                const auto* entries = reinterpret_cast<const uint32_t*>(
                    BatchBuffer::Address(batch, (*table)[1] | kSurfaceStateOffsetTag));
                const struct {
                    int entry;
                    uint32_t* state;
                    uint64_t* at;
                } slots[] = {{16, draw.source, &draw.sourceAt},
                             {32, draw.destination, &draw.destinationAt}};
                for (const auto& slot : slots) {
                    if (entries[slot.entry] == 0) continue;
                    std::memcpy(slot.state,
                                BatchBuffer::Address(batch,
                                                     entries[slot.entry] | kSurfaceStateOffsetTag),
                                32);
                    *slot.at = entries[slot.entry] + 4;
                }
            }
            if (blend != nullptr) {
                const auto* state = reinterpret_cast<const uint32_t*>(
                    batch->heap[kHeapDynamicState].mapping + ((*blend)[1] & ~1u));
                // Render target 0's entry: write disables of alpha, red,
                // green and blue in bits 27 to 24.
                for (int c = 0; c < 4; ++c) draw.options[c] = (state[1] >> (27 - c)) & 1;
            }
            out.push_back(draw);
        }
        shader = table = blend = buffers = nullptr;
    }
    return out;
}

// Fills in the objects of each draw's relocations from `submitted`, the
// batch the draws were written into.
inline void ResolveSubmittedObjects(const simk_batch* submitted,
                                    std::vector<WrittenInternalDraw>* draws) {
    for (WrittenInternalDraw& draw : *draws) {
        for (size_t i = 0; i < submitted->reloc_count; ++i) {
            const simk_reloc& r = submitted->relocs[i];
            const bool inBatch = r.object_handle == submitted->batch_handle;
            if (inBatch && draw.kernelAt != 0 && r.offset == draw.kernelAt) draw.kernel = r.target_handle;
            if (!inBatch && draw.sourceAt != 0 && r.offset == draw.sourceAt)
                draw.sourceObject = r.target_handle;
            if (!inBatch && draw.destinationAt != 0 && r.offset == draw.destinationAt)
                draw.destinationObject = r.target_handle;
        }
    }
}

// The object holding the code of internal kernel `id`: the kernel object a
// plain run of it over a 1 x 1 rectangle from `source` into `destination`
// (both viewed as four 8-bit channels) relocates to, once submitted. 0 when
// the run draws nothing.
inline uint32_t InternalKernelObject(GLContext* context, int fd, int id, const OsBuffer* source,
                                     const OsBuffer* destination) {
    constexpr uint32_t kFourUnormBytes = 0xC7;
    InternalKernelRun run{};
    run.source = const_cast<OsBuffer*>(source);
    run.destination = const_cast<OsBuffer*>(destination);
    if (!BuildPlainSurfaceState(source, kFourUnormBytes, run.sourceState) ||
        !BuildPlainSurfaceState(destination, kFourUnormBytes, run.destinationState)) {
        return 0;
    }
    const InternalRectVertices corners = {{1, 1, 1, 1, 0, 1}, {0, 1, 0, 1, 0, 1}, {0, 0, 0, 0, 0, 1}};
    std::memcpy(run.corners, corners, sizeof(corners));
    run.filter = GL_NEAREST;
    run.kernel = id;
    BatchBuffer* batch = &context->device.batch;
    const uint32_t from = BatchBuffer::WriteOffset(batch);
    if (RunInternalKernel(context, run) == 0) return 0;
    const uint32_t to = BatchBuffer::WriteOffset(batch);
    if (to < from) return 0;
    std::vector<WrittenInternalDraw> draws =
        WrittenInternalDraws(batch, from, DecodeBatch(batch->batchStart + from, to - from));
    const size_t before = simk_batch_count(fd);
    gl::glFlush();
    const size_t count = simk_batch_count(fd);
    if (draws.size() != 1 || count <= before) return 0;
    ResolveSubmittedObjects(simk_get_batch(fd, count - 1), &draws);
    return draws[0].kernel;
}
