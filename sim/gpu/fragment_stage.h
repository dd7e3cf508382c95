// The fragment stage of one triangle: its covered pixels grouped into
// threads of the chosen width, each thread's payload laid out from the
// windower and fragment-shader commands, the kernel run on the EU
// interpreter and its render-target writes stored.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sim/eu/eu_interpreter.h"
#include "sim/gpu/fragment_dispatch.h"
#include "sim/gpu/gpu_device.h"
#include "sim/gpu/output_merger.h"
#include "sim/gpu/rasterizer.h"

namespace simgpu {

class KeptRenderTargets;  // fragment_output.h

struct FragmentState {
    uint32_t windower[3] = {};
    uint32_t fragment[8] = {};
    uint64_t instructionBase = 0;
    uint64_t surfaceBase = 0;
    uint32_t bindingTable = 0;  // offset from the surface base
    // What the thread finds from the slot's dispatch start register on:
    // the push constants, then the attribute planes of the triangle.
    std::vector<uint8_t> startRegisters;
    // The buffer surfaces the kernel reads and writes (none when null).
    std::map<uint32_t, std::vector<uint8_t>>* surfaces = nullptr;
    // Where the render-target writes go, and the face the triangle shows.
    OutputMerger* merger = nullptr;
    bool front = true;
    // The render-target array index of the primitive (see
    // StoreRenderTargetWrites).
    uint32_t layer = 0;
    // The weights the triangle's non-perspective barycentric sets take at
    // its vertices.
    NonPerspectiveWeights nonPerspective;
    // Answers the kernel's sampler messages (none when null).
    SamplerPort* sampler = nullptr;
    // Answers its typed surface messages (none when null).
    TypedSurfacePort* typedSurfaces = nullptr;
    // The render targets the draw's writes decoded, kept for its later
    // primitives (none when null: each primitive decodes its own).
    KeptRenderTargets* keptTargets = nullptr;
};

// Runs the threads of `width` channels over `pixels` (column, memory row)
// of the triangle; the thread and instruction counts grow in `result`.
// `samples`, when given, holds each pixel's covered samples (see
// GroupFragments).
// A fault line when the payload cannot be laid out, the kernel lies outside
// the batch's objects or fails, or a write cannot be stored.
std::string ShadeFragments(const AddressSpace& memory, int32_t family, const FragmentState& state,
                           uint32_t width, const WindowVertex triangle[3],
                           const std::vector<std::pair<int32_t, int32_t>>& pixels,
                           BatchResult* result, const std::vector<uint32_t>* samples = nullptr);

}  // namespace simgpu
