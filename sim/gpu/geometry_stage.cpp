#include "sim/gpu/geometry_stage.h"

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "sim/eu/eu_interpreter.h"
#include "sim/gpu/stages.h"

namespace simgpu {

namespace {

enum : uint32_t {
    kPoints = 1,
    kLines = 2,
    kLineStrip = 3,
    kTriangles = 4,
    kTriangleStrip = 5,
    kTriangleFan = 6,
    kLinesAdjacency = 9,
    kLineStripAdjacency = 10,
    kTrianglesAdjacency = 11,
    kTriangleStripAdjacency = 12,
    kLineLoop = 16,
};

// The vertices of triangle i of a triangle strip with adjacency of
// `triangles` triangles, 0-based, in gl_in order: vertex, adjacent, vertex,
// adjacent, vertex, adjacent (GL's table of the strip's first, middle and
// last triangles).
std::vector<uint32_t> StripAdjacencyTriangle(uint32_t i, uint32_t triangles) {
    if (triangles == 1) return {0, 1, 2, 5, 4, 3};
    if (i == 0) return {0, 1, 2, 6, 4, 3};
    const bool last = i + 1 == triangles;
    const uint32_t b = 2 * i;
    const uint32_t far = last ? b + 5 : b + 6;  // across the edge to the next triangle
    if (i % 2 == 1) return {b + 2, b - 2, b, b + 3, b + 4, far};
    return {b, b - 2, b + 2, far, b + 4, b + 3};
}

}  // namespace

bool AssembleGeometryInputs(uint32_t topology, uint32_t count,
                            const std::function<void(const std::vector<uint32_t>&)>& primitive) {
    switch (topology) {
        case kPoints:
            for (uint32_t i = 0; i < count; ++i) primitive({i});
            return true;
        case kLines:
            for (uint32_t i = 0; i + 2 <= count; i += 2) primitive({i, i + 1});
            return true;
        case kLineStrip:
        case kLineLoop:
            for (uint32_t i = 0; i + 2 <= count; ++i) primitive({i, i + 1});
            if (topology == kLineLoop && count >= 2) primitive({count - 1, 0});
            return true;
        case kTriangles:
            for (uint32_t i = 0; i + 3 <= count; i += 3) primitive({i, i + 1, i + 2});
            return true;
        case kTriangleStrip:
            for (uint32_t i = 0; i + 3 <= count; ++i) {
                if (i % 2 == 0)
                    primitive({i, i + 1, i + 2});
                else
                    primitive({i + 1, i, i + 2});
            }
            return true;
        case kTriangleFan:
            for (uint32_t i = 1; i + 2 <= count; ++i) primitive({0, i, i + 1});
            return true;
        case kLinesAdjacency:
            for (uint32_t i = 0; i + 4 <= count; i += 4) primitive({i, i + 1, i + 2, i + 3});
            return true;
        case kLineStripAdjacency:
            for (uint32_t i = 0; i + 4 <= count; ++i) primitive({i, i + 1, i + 2, i + 3});
            return true;
        case kTrianglesAdjacency:
            for (uint32_t i = 0; i + 6 <= count; i += 6)
                primitive({i, i + 1, i + 2, i + 3, i + 4, i + 5});
            return true;
        case kTriangleStripAdjacency: {
            const uint32_t triangles = count >= 6 ? (count - 4) / 2 : 0;
            for (uint32_t i = 0; i < triangles; ++i)
                primitive(StripAdjacencyTriangle(i, triangles));
            return true;
        }
        default:
            return false;
    }
}

namespace {

// The entry handles of the input vertices: vertex v of the primitive of
// channels 4h to 4h + 3 is kInputHandle + 64h + v.
constexpr uint32_t kInputHandle = 0x300;

struct Thread {
    // The inputs of channels 0-3 and 4-7 (the second null when off).
    const GeometryInput* input[2] = {};
    uint32_t instance[2] = {};
};

// The vertices of one output entry, assembled.
std::string Assemble(const GeometryStageState& state, const std::vector<uint8_t>& entry,
                     uint32_t count, std::vector<GeometryPrimitive>* out) {
    const uint32_t* gs = state.command;
    const uint32_t topology = gs[4] & 0xF;
    const uint32_t slots = ((gs[4] >> 23) & 0x3F) + 1;
    const uint32_t controlRows = (gs[5] >> 20) & 0xF;
    const bool streams = ((gs[5] >> 24) & 1) != 0;
    const uint64_t first = 32 * uint64_t{controlRows};
    // Slots past what the kernel wrote read the poison, as do control bits.
    auto vertex = [&](uint32_t k) {
        VertexEntry v(slots, kPoisonElement);
        const uint64_t at = first + 16 * uint64_t{slots} * k;
        for (uint32_t s = 0; s < slots; ++s)
            if (at + 16 * (s + 1) <= entry.size())
                std::memcpy(v[s].data(), &entry[at + 16 * s], 16);
        return v;
    };
    auto controlBits = [&](uint32_t bit, uint32_t width) {
        const uint32_t at = bit * width;
        if (at / 8 >= first) return 0u;
        const uint32_t byte =
            at / 8 < entry.size() ? entry[at / 8] : (kPoison >> (8 * (at / 8 % 4))) & 0xFF;
        return (byte >> (at % 8)) & ((1u << width) - 1);
    };
    if (topology == kPoints) {
        for (uint32_t k = 0; k < count; ++k)
            out->push_back({{vertex(k)}, streams ? controlBits(k, 2) : 0, false});
        return "";
    }
    if (topology != kLineStrip && topology != kTriangleStrip)
        return "geometry output topology " + std::to_string(topology) + " not modelled";
    if (streams) return "stream numbers for output topology " + std::to_string(topology);
    std::vector<VertexEntry> strip;
    auto flush = [&] {
        if (topology == kLineStrip) {
            for (size_t i = 0; i + 1 < strip.size(); ++i)
                out->push_back({{strip[i], strip[i + 1]}, 0, false});
        } else {
            for (size_t i = 0; i + 2 < strip.size(); ++i) {
                if (i % 2 == 0)
                    out->push_back({{strip[i], strip[i + 1], strip[i + 2]}, 0, false});
                else
                    out->push_back({{strip[i + 1], strip[i], strip[i + 2]}, 0, true});
            }
        }
        strip.clear();
    };
    for (uint32_t k = 0; k < count; ++k) {
        strip.push_back(vertex(k));
        if (controlRows != 0 && controlBits(k, 1) != 0) flush();
    }
    flush();
    return "";
}

}  // namespace

std::string RunGeometryStage(const AddressSpace& memory, int32_t family,
                             const GeometryStageState& state,
                             const std::vector<GeometryInput>& inputs, BatchResult* result,
                             std::vector<GeometryPrimitive>* out) {
    out->clear();
    const uint32_t* gs = state.command;
    if (family != 9 && family != 10) {
        return "geometry stage on a device of core family " + std::to_string(family);
    }
    // Dispatch modes: 0 one instance of one primitive a thread (channels
    // 0-3), 1 two instances of one primitive, 2 two primitives. Modes 0 and
    // 1 push the pairs of slots of a vertex in both halves of its
    // registers, mode 2 a slot per register in each primitive's half.
    const uint32_t mode = (gs[5] >> 11) & 3;
    if (mode == 3) return "geometry dispatch mode 3 not modelled";
    const uint32_t offset = 2 * ((gs[4] >> 4) & 0x3F);
    const uint32_t length = (gs[4] >> 11) & 0x3F;  // pairs of slots a vertex
    const uint32_t start = (gs[4] >> 17) & 0x3F;
    const bool primitiveId = ((gs[5] >> 2) & 1) != 0;
    const uint32_t instances = ((gs[5] >> 15) & 0x1F) + 1;
    const uint32_t slots = ((gs[4] >> 23) & 0x3F) + 1;
    const uint32_t controlRows = (gs[5] >> 20) & 0xF;
    const bool handles = ((gs[4] >> 10) & 1) != 0;
    const uint32_t constants = static_cast<uint32_t>(state.constants.size() / 32);
    const uint32_t vertices = inputs.empty() ? 0 : static_cast<uint32_t>(inputs[0].vertices.size());
    const uint32_t perVertex = handles ? 0 : mode == 2 ? 2 * length : length;
    const uint32_t firstInput = start + constants;
    // The handle registers follow the header and the primitive id.
    const uint32_t firstHandle = primitiveId ? 2 : 1;
    const uint32_t perHandleRegister = mode == 2 ? 4 : 8;
    const uint32_t handleRegisters =
        handles ? (vertices + perHandleRegister - 1) / perHandleRegister : 0;
    if (start < firstHandle + handleRegisters ||
        firstInput + uint64_t{perVertex} * vertices > EuInterpreter::kRegisters) {
        return "geometry payload of " + std::to_string(constants) + " constant and " +
               std::to_string(perVertex * vertices) + " input registers from r" +
               std::to_string(start);
    }
    // The threads: two primitives, or two instances of each primitive.
    std::vector<Thread> threads;
    if (mode == 2) {
        for (uint32_t i = 0; i < instances; ++i)
            for (size_t p = 0; p < inputs.size(); p += 2) {
                Thread t;
                t.input[0] = &inputs[p];
                t.input[1] = p + 1 < inputs.size() ? &inputs[p + 1] : nullptr;
                t.instance[0] = t.instance[1] = i;
                threads.push_back(t);
            }
    } else {
        const uint32_t step = mode == 0 ? 1 : 2;
        for (const GeometryInput& input : inputs)
            for (uint32_t i = 0; i < instances; i += step) {
                Thread t;
                t.input[0] = &input;
                t.input[1] = mode != 0 && i + 1 < instances ? &input : nullptr;
                t.instance[0] = i;
                t.instance[1] = i + 1;
                threads.push_back(t);
            }
    }
    const uint64_t kernel = state.kernelBase + (gs[1] & ~0x3Fu);
    // Each thread's primitives in input order: by primitive, then instance.
    std::vector<std::vector<GeometryPrimitive>> emitted(inputs.size() * instances);
    // The instances of a primitive share an arrival counter, named in bits
    // 24-31 of the header's dword 2 by the primitive's number, and its
    // input vertices: the entries read through their handles are released
    // once every instance has arrived, by the one whose arrival completes
    // them, and no thread reads them after.
    auto counters = std::make_shared<std::map<uint32_t, uint32_t>>();
    struct Inputs {
        uint32_t arrived = 0;
        bool released = false;
    };
    std::map<const GeometryInput*, Inputs> pulled;
    auto inputHandle = [](uint32_t h, uint32_t v) { return kInputHandle + 64 * h + v; };
    auto primitiveOf = [&](const GeometryInput* in) {
        return std::to_string(state.firstInput + static_cast<size_t>(in - inputs.data()));
    };
    for (const Thread& t : threads) {
        EuInterpreter eu(family);
        eu.SetVertexPairs(true);
        PrepareKernelThread(family, &eu);
        eu.SetSampler(state.sampler);
        eu.SetGeometryInstances(true);
        eu.ShareArrivalCounters(counters);
        const uint32_t outputs[2] = {1, 2};
        for (uint32_t h = 0; h < 2; ++h) {
            eu.Write<uint32_t>(0, h, outputs[h] | (t.instance[h] << 27));
            if (primitiveId && t.input[h] != nullptr)
                eu.Write<uint32_t>(1, 4 * h, t.input[h]->primitiveId);
        }
        const uint32_t counter =
            (state.firstInput + static_cast<uint32_t>(t.input[0] - inputs.data())) & 0xFF;
        eu.Write<uint32_t>(0, 2, (state.drawTopology & 0x3F) << 16 | counter << 24);
        // The primitive whose vertices the handles of half h name.
        auto owner = [&](uint32_t h) { return t.input[mode == 2 ? h : 0]; };
        for (uint32_t h = 0; handles && h < (mode == 2 ? 2u : 1u); ++h)
            if (owner(h) != nullptr && pulled[owner(h)].released)
                for (uint32_t v = 0; v < vertices; ++v)
                    eu.ReleasedEntries().insert(inputHandle(h, v));
        // The input vertices' entries, read through their handles.
        for (uint32_t v = 0; handles && v < vertices; ++v) {
            for (uint32_t h = 0; h < 2; ++h) {
                // Two instances share the primitive of channels 0-3.
                const uint32_t from = mode == 2 ? h : 0;
                if (t.input[from] == nullptr) continue;
                eu.Entries()[inputHandle(from, v)] = EntryBytes(*t.input[from]->vertices[v]);
                if (mode == 2)
                    eu.Write<uint32_t>(firstHandle + v / 4, 4 * h + v % 4, inputHandle(h, v));
                else if (h == 0)
                    eu.Write<uint32_t>(firstHandle + v / 8, v % 8, inputHandle(0, v));
            }
        }
        if (constants != 0) {
            std::memcpy(eu.state().grf + start * EuInterpreter::kRegisterBytes,
                        state.constants.data(), constants * 32);
        }
        for (uint32_t v = 0; !handles && v < vertices; ++v) {
            for (uint32_t h = 0; h < 2; ++h) {
                if (t.input[h] == nullptr) continue;
                // Family 9 hands over the triangles of a strip whose number
                // is odd turned by one vertex (by two with adjacency): the
                // leading vertex first, the kernel turns them back.
                const uint32_t turn =
                    family == 9 && (t.input[h]->primitiveId & 1) != 0
                        ? (state.drawTopology == kTriangleStrip && vertices == 3            ? 1
                           : state.drawTopology == kTriangleStripAdjacency && vertices == 6 ? 2
                                                                                            : 0)
                        : 0;
                const VertexEntry& in = *t.input[h]->vertices[(v + turn) % vertices];
                // Slots past what the previous stage wrote read the poison.
                auto slot = [&](uint32_t s) {
                    return offset + s < in.size() ? in[offset + s] : kPoisonElement;
                };
                for (uint32_t j = 0; j < perVertex; ++j) {
                    // Mode 2: slot j in this primitive's half; mode 1: the
                    // pair of slots 2j and 2j + 1 in the two halves.
                    const uint32_t reg = firstInput + v * perVertex + j;
                    if (mode == 2) {
                        const ElementValue value = slot(j);
                        for (uint32_t k = 0; k < 4; ++k)
                            eu.Write<uint32_t>(reg, 4 * h + k, value[k]);
                    } else if (h == 0) {
                        for (uint32_t half = 0; half < 2; ++half) {
                            const ElementValue value = slot(2 * j + half);
                            for (uint32_t k = 0; k < 4; ++k)
                                eu.Write<uint32_t>(reg, 4 * half + k, value[k]);
                        }
                    }
                }
            }
        }
        if (state.surfaces != nullptr) eu.Surfaces().swap(*state.surfaces);
        const std::string fault = RunKernel(memory, "geometry", kernel, &eu,
                                            t.input[1] != nullptr ? 0xFFu : 0x0Fu, result);
        if (state.surfaces != nullptr) eu.Surfaces().swap(*state.surfaces);
        if (!fault.empty()) return fault;
        if (handles) {
            const uint32_t ran = mode == 1 && t.input[1] != nullptr ? 2 : 1;
            for (uint32_t h = 0; h < (mode == 2 ? 2u : 1u); ++h)
                if (owner(h) != nullptr) pulled[owner(h)].arrived += ran;
            for (const uint32_t handle : eu.ReleasingEntries()) {
                if (handle < kInputHandle || handle >= kInputHandle + 128) continue;
                const uint32_t h = (handle - kInputHandle) / 64, v = (handle - kInputHandle) % 64;
                const GeometryInput* in = owner(mode == 2 ? h : 0);
                if (in == nullptr || v >= vertices) continue;
                Inputs& p = pulled[in];
                if (p.released) continue;
                p.released = true;
                if (p.arrived < instances) {
                    return "geometry kernel at " + Hex(kernel) +
                           " released the input vertices of primitive " + primitiveOf(in) +
                           " after " + std::to_string(p.arrived) + " of " +
                           std::to_string(instances) + " instances arrived";
                }
            }
            for (uint32_t h = 0; h < (mode == 2 ? 2u : 1u); ++h) {
                const GeometryInput* in = owner(h);
                if (in == nullptr || pulled[in].arrived < instances) continue;
                if (!pulled[in].released) {
                    return "geometry kernel at " + Hex(kernel) +
                           " left the input vertices of primitive " + primitiveOf(in) +
                           " unreleased";
                }
                const auto c = counters->find(counter);
                if (instances > 1 && c != counters->end() && c->second != 0) {
                    return "geometry kernel at " + Hex(kernel) +
                           " left the arrival counter of primitive " + primitiveOf(in) + " at " +
                           std::to_string(c->second);
                }
            }
        }
        for (const auto& [handle, bytes] : eu.Entries()) {
            const bool input = handle >= kInputHandle && handle < kInputHandle + 128;
            if (input) {
                const GeometryInput* in = t.input[(handle - kInputHandle) / 64];
                const uint32_t v = (handle - kInputHandle) % 64;
                if (in != nullptr && v < vertices && bytes == EntryBytes(*in->vertices[v])) continue;
                return "geometry kernel at " + Hex(kernel) + " wrote the entry of input vertex " +
                       std::to_string(v);
            }
            if (handle != outputs[0] && handle != outputs[1]) {
                return "geometry kernel at " + Hex(kernel) + " wrote an entry of handle " +
                       Hex(handle) + ", which is none of its thread's";
            }
        }
        const uint32_t counts = eu.EndOfThreadEntryHeader()[2];
        for (uint32_t h = 0; h < 2; ++h) {
            if (t.input[h] == nullptr) continue;
            const uint32_t count = (counts >> (16 * h)) & 0xFFFF;
            const std::vector<uint8_t>& entry = eu.Entries()[outputs[h]];
            if (count != 0 && 32 * uint64_t{controlRows} + 16 * uint64_t{slots} * count >
                                  entry.size() + 16 * uint64_t{slots}) {
                return "geometry kernel at " + Hex(kernel) + " counted " + std::to_string(count) +
                       " vertices in an entry of " + std::to_string(entry.size()) + " bytes";
            }
            const size_t p = static_cast<size_t>(t.input[h] - inputs.data());
            const std::string bad =
                Assemble(state, entry, count, &emitted[p * instances + t.instance[h]]);
            if (!bad.empty()) return bad;
        }
    }
    for (std::vector<GeometryPrimitive>& e : emitted)
        for (GeometryPrimitive& g : e) out->push_back(std::move(g));
    return "";
}

}  // namespace simgpu
