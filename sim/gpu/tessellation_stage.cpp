#include "sim/gpu/tessellation_stage.h"

#include <bit>
#include <cstring>
#include <memory>

#include "sim/eu/eu_interpreter.h"
#include "sim/gpu/gpu_device.h"
#include "sim/gpu/stages.h"

namespace simgpu {

namespace {

// Entry handles: the patch's, its input control points' (from
// kInputHandle), and the evaluated points' two of each thread.
constexpr uint32_t kPatchHandle = 0x100;
constexpr uint32_t kInputHandle = 0x200;
constexpr uint32_t kPointHandles[2] = {1, 2};

// Slot s of an entry; what was never written reads the poison.
ElementValue SlotOf(const std::vector<uint8_t>& entry, uint64_t s) {
    ElementValue value = kPoisonElement;
    if (16 * (s + 1) <= entry.size()) std::memcpy(value.data(), &entry[16 * s], 16);
    return value;
}

// Registers from `reg` on: one per pair of slots from `first`, the even
// slot in the low half and the odd one in the high half.
void PushPairs(EuInterpreter& eu, uint32_t reg, uint32_t pairs, uint64_t first,
               const std::vector<uint8_t>& entry) {
    for (uint32_t j = 0; j < pairs; ++j)
        for (uint32_t half = 0; half < 2; ++half) {
            const ElementValue value = SlotOf(entry, first + 2 * j + half);
            for (uint32_t k = 0; k < 4; ++k) eu.Write<uint32_t>(reg + j, 4 * half + k, value[k]);
        }
}

std::string Fits(const char* stage, uint32_t start, uint32_t registers) {
    if (start == 0 || uint64_t{start} + registers > EuInterpreter::kRegisters) {
        return std::string(stage) + " payload of " + std::to_string(registers) +
               " registers from r" + std::to_string(start);
    }
    return "";
}

// The arrival counter the GPU hands the control threads of a patch (1 to
// 255, so that a kernel taking its counter from elsewhere than its header
// finds none of the counters it was given).
uint32_t ArrivalCounter(uint32_t primitiveId) { return 1 + primitiveId % 255; }

// The control threads of patch `primitiveId`; its entry in `patch`.
std::string RunControl(const AddressSpace& memory, int32_t family,
                       const TessellationStageState& state,
                       const std::vector<const VertexEntry*>& points, uint32_t primitiveId,
                       BatchResult* result, std::vector<uint8_t>* patch) {
    const uint32_t* hs = state.control;
    const uint32_t instances = (hs[2] & 0xFF) + 1;
    const uint64_t offset = 2 * uint64_t{(hs[5] >> 4) & 0x3F};
    const uint32_t length = (hs[5] >> 11) & 0x3F;
    const uint32_t start = (hs[5] >> 19) & 0x1F;
    const bool handles = ((hs[5] >> 24) & 1) != 0;
    const uint32_t count = static_cast<uint32_t>(points.size());
    const uint32_t constants = static_cast<uint32_t>(state.controlConstants.size() / 32);
    const uint32_t handleRegisters = handles ? (count + 7) / 8 : 0;
    if (start < 1 + handleRegisters) {
        return "tessellation-control dispatch start r" + std::to_string(start) + " below the " +
               std::to_string(handleRegisters) + " handle registers";
    }
    std::string fault =
        Fits("tessellation-control", start, constants + (handles ? 0 : count * length));
    if (!fault.empty()) return fault;
    std::vector<std::unique_ptr<EuInterpreter>> threads;
    std::vector<EuInterpreter*> group;
    for (uint32_t i = 0; i < instances; ++i) {
        auto eu = std::make_unique<EuInterpreter>(family);
        eu->SetVertexPairs(true);
        PrepareKernelThread(family, eu.get());
        eu->SetSampler(state.controlSampler);
        eu->Write<uint32_t>(0, 0, kPatchHandle);
        eu->Write<uint32_t>(0, 1, primitiveId);
        // Dword 2: the instance number, and in bits 24-31 the arrival
        // counter the patch's threads share.
        eu->Write<uint32_t>(0, 2, i << (family == 9 ? 16 : 17) | ArrivalCounter(primitiveId) << 24);
        if (handles)
            for (uint32_t v = 0; v < count; ++v)
                eu->Write<uint32_t>(1 + v / 8, v % 8, kInputHandle + v);
        if (constants != 0) {
            std::memcpy(eu->state().grf + start * EuInterpreter::kRegisterBytes,
                        state.controlConstants.data(), constants * 32);
        }
        if (!handles)
            for (uint32_t v = 0; v < count; ++v)
                PushPairs(*eu, start + constants + v * length, length, offset,
                          EntryBytes(*points[v]));
        group.push_back(eu.get());
        threads.push_back(std::move(eu));
    }
    // The threads share the first one's entries: the control points' for
    // their reads, and the patch entry they all write.
    std::map<uint32_t, std::vector<uint8_t>>& entries = group[0]->Entries();
    if (handles)
        for (uint32_t v = 0; v < count; ++v) entries[kInputHandle + v] = EntryBytes(*points[v]);
    if (state.controlSurfaces != nullptr) group[0]->Surfaces().swap(*state.controlSurfaces);
    const uint64_t kernel = state.kernelBase + (hs[3] & ~0x3Fu);
    fault = RunKernel(memory, "tessellation-control", kernel, group,
                      std::vector<uint32_t>(instances, 0xFFu), result);
    if (state.controlSurfaces != nullptr) group[0]->Surfaces().swap(*state.controlSurfaces);
    if (!fault.empty()) return fault;
    // The last thread to arrive sets the counter back for the next patch.
    for (const auto& [counter, count] : group[0]->ArrivalCounters()) {
        if (count != 0) {
            return "tessellation-control kernel at " + Hex(kernel) + " left arrival counter " +
                   std::to_string(counter) + " at " + std::to_string(count);
        }
    }
    for (const auto& [handle, bytes] : entries) {
        const bool input = handle >= kInputHandle && handle < kInputHandle + count;
        if (handle != kPatchHandle && !input) {
            return "tessellation-control kernel at " + Hex(kernel) + " wrote an entry of handle " +
                   Hex(handle) + ", which is none of its thread's";
        }
        if (input && bytes != EntryBytes(*points[handle - kInputHandle])) {
            return "tessellation-control kernel at " + Hex(kernel) +
                   " wrote the entry of input control point " +
                   std::to_string(handle - kInputHandle);
        }
    }
    *patch = entries[kPatchHandle];
    return "";
}

// The levels of a patch header (see the header's layout) by domain.
void Levels(const std::vector<uint8_t>& patch, uint32_t domain, float outer[4], float inner[2]) {
    auto word = [&](uint32_t w) {
        const ElementValue row = SlotOf(patch, w / 4);
        return std::bit_cast<float>(row[w % 4]);
    };
    for (uint32_t i = 0; i < 4; ++i) outer[i] = 0;
    inner[0] = inner[1] = 0;
    if (domain == 0) {
        for (uint32_t i = 0; i < 4; ++i) outer[i] = word(7 - i);
        inner[0] = word(3);
        inner[1] = word(2);
    } else if (domain == 1) {
        for (uint32_t i = 0; i < 3; ++i) outer[i] = word(7 - i);
        inner[0] = word(4);
    } else {
        outer[0] = word(7);
        outer[1] = word(6);
    }
}

// The evaluation threads of one patch's domain points; their entries in
// `vertices`, point by point.
std::string RunEvaluation(const AddressSpace& memory, int32_t family,
                          const TessellationStageState& state, const std::vector<uint8_t>& patch,
                          uint32_t primitiveId, const std::vector<DomainPoint>& points,
                          BatchResult* result, std::vector<VertexEntry>* vertices) {
    const uint32_t* ds = state.evaluation;
    const uint64_t offset = 2 * uint64_t{(ds[4] >> 4) & 0x3F};
    const uint32_t length = (ds[4] >> 11) & 0x7F;
    const uint32_t start = (ds[4] >> 20) & 0x1F;
    const uint32_t constants = static_cast<uint32_t>(state.evaluationConstants.size() / 32);
    if (start < 2) {
        return "tessellation-evaluation dispatch start r" + std::to_string(start) +
               " inside the two header registers";
    }
    std::string fault = Fits("tessellation-evaluation", start, constants + length);
    if (!fault.empty()) return fault;
    const uint64_t kernel = state.kernelBase + (ds[1] & ~0x3Fu);
    for (size_t first = 0; first < points.size(); first += 2) {
        const uint32_t n = first + 1 < points.size() ? 2 : 1;
        EuInterpreter eu(family);
        eu.SetVertexPairs(true);
        PrepareKernelThread(family, &eu);
        eu.SetSampler(state.evaluationSampler);
        eu.Write<uint32_t>(0, 0, kPointHandles[0]);
        eu.Write<uint32_t>(0, 1, kPointHandles[1]);
        for (uint32_t h = 0; h < 2; ++h) {
            // A lone point's second half repeats it.
            const DomainPoint& p = points[first + (h < n ? h : 0)];
            eu.Write<uint32_t>(1, 4 * h + 0, std::bit_cast<uint32_t>(p.u));
            eu.Write<uint32_t>(1, 4 * h + 1, std::bit_cast<uint32_t>(p.v));
            eu.Write<uint32_t>(1, 4 * h + 2, std::bit_cast<uint32_t>(p.w));
        }
        eu.Write<uint32_t>(1, 3, kPatchHandle);
        eu.Write<uint32_t>(1, 7, primitiveId);
        if (constants != 0) {
            std::memcpy(eu.state().grf + start * EuInterpreter::kRegisterBytes,
                        state.evaluationConstants.data(), constants * 32);
        }
        PushPairs(eu, start + constants, length, offset, patch);
        eu.Entries()[kPatchHandle] = patch;
        if (state.evaluationSurfaces != nullptr) eu.Surfaces().swap(*state.evaluationSurfaces);
        fault = RunKernel(memory, "tessellation-evaluation", kernel, &eu,
                          n == 2 ? 0xFFu : 0x0Fu, result);
        if (state.evaluationSurfaces != nullptr) eu.Surfaces().swap(*state.evaluationSurfaces);
        if (!fault.empty()) return fault;
        for (const auto& [handle, bytes] : eu.Entries()) {
            const bool mine = handle == kPointHandles[0] || handle == kPointHandles[1];
            if (!mine && !(handle == kPatchHandle && bytes == patch)) {
                return "tessellation-evaluation kernel at " + Hex(kernel) +
                       " wrote an entry of handle " + Hex(handle) +
                       ", which is none of its thread's";
            }
        }
        for (uint32_t h = 0; h < n; ++h) {
            const std::vector<uint8_t>& bytes = eu.Entries()[kPointHandles[h]];
            if (bytes.size() < 32) {
                return "tessellation-evaluation kernel at " + Hex(kernel) +
                       " wrote no position for domain point " + std::to_string(first + h);
            }
            VertexEntry entry(bytes.size() / 16);
            for (size_t s = 0; s < entry.size(); ++s) entry[s] = SlotOf(bytes, s);
            vertices->push_back(std::move(entry));
        }
    }
    return "";
}

}  // namespace

std::string RunTessellationStages(const AddressSpace& memory, int32_t family,
                                  const TessellationStageState& state, uint32_t patchVertices,
                                  const std::vector<VertexEntry>& controlPoints,
                                  BatchResult* result, TessellatedPrimitives* out) {
    out->vertices.clear();
    out->patches.clear();
    if (family != 9 && family != 10) {
        return "tessellation stages on a device of core family " + std::to_string(family);
    }
    if (((state.control[2] >> 31) & 1) == 0) return "tessellation without a control stage";
    if ((state.evaluation[5] & 1) == 0) return "tessellation without an evaluation stage";
    TessellatorSettings settings;
    std::string fault = DecodeTessellator(state.tessellator, &settings);
    if (!fault.empty()) return fault;
    out->corners = settings.output == 0 ? 1 : settings.output == 1 ? 2 : 3;
    for (uint32_t p = 0; (p + 1) * uint64_t{patchVertices} <= controlPoints.size(); ++p) {
        std::vector<const VertexEntry*> points;
        for (uint32_t v = 0; v < patchVertices; ++v)
            points.push_back(&controlPoints[p * patchVertices + v]);
        std::vector<uint8_t> patch;
        const uint32_t id = state.firstPatch + p;
        fault = RunControl(memory, family, state, points, id, result, &patch);
        if (!fault.empty()) return fault;
        float outer[4], inner[2];
        Levels(patch, settings.domain, outer, inner);
        TessellatedPatch domain;
        Tessellate(settings, outer, inner, &domain);
        if (domain.indices.empty()) continue;
        std::vector<VertexEntry> evaluated;
        fault = RunEvaluation(memory, family, state, patch, id, domain.points, result, &evaluated);
        if (!fault.empty()) return fault;
        for (uint32_t index : domain.indices) out->vertices.push_back(evaluated[index]);
        out->patches.insert(out->patches.end(), domain.indices.size() / out->corners, id);
    }
    return "";
}

}  // namespace simgpu
