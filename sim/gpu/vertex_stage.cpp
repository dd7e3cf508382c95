#include "sim/gpu/vertex_stage.h"

#include <cstring>
#include <memory>

#include "sim/eu/eu_interpreter.h"
#include "sim/eu/thread_cache.h"
#include "sim/gpu/stages.h"

namespace simgpu {

namespace {

constexpr uint32_t kPositionSlot = 1;

// The entry a thread wrote for `handle`, in slots; false when it did not
// write the position.
bool ReadEntry(EuInterpreter& eu, uint32_t handle, VertexEntry* entry) {
    const std::vector<uint8_t>& bytes = eu.Entries()[handle];
    if (bytes.size() < 16 * (kPositionSlot + 1)) return false;
    entry->assign(bytes.size() / 16, ElementValue{});
    for (size_t s = 0; s < entry->size(); ++s) std::memcpy((*entry)[s].data(), &bytes[16 * s], 16);
    return true;
}

}  // namespace

std::vector<uint8_t> EntryBytes(const VertexEntry& entry) {
    std::vector<uint8_t> bytes(16 * entry.size());
    for (size_t s = 0; s < entry.size(); ++s) std::memcpy(&bytes[16 * s], entry[s].data(), 16);
    return bytes;
}

std::string RunVertexStage(const AddressSpace& memory, int32_t family,
                           const VertexStageState& state,
                           const std::vector<std::vector<ElementValue>>& inputs,
                           BatchResult* result, std::vector<VertexEntry>* entries) {
    // The entries are written over those `entries` holds, whose storage
    // a chunk of the draw before leaves.
    size_t made = 0;
    const auto next = [&]() -> VertexEntry& {
        if (made == entries->size()) entries->emplace_back();
        return (*entries)[made++];
    };
    struct Trim {
        std::vector<VertexEntry>* entries;
        const size_t& made;
        ~Trim() { entries->resize(made); }
    } trim{entries, made};
    const uint32_t* vs = state.command;
    if ((vs[5] & 1) == 0) {
        for (const std::vector<ElementValue>& v : inputs) next() = v;
        return "";
    }
    if (family < 9 || family > 12) {
        return "vertex stage on a device of core family " + std::to_string(family);
    }
    const uint32_t offset = 2 * ((vs[4] >> 4) & 0x3F);
    const uint32_t elements = 2 * ((vs[4] >> 11) & 0x3F);
    const uint32_t start = (vs[4] >> 20) & 0x1F;
    const uint32_t constants = static_cast<uint32_t>(state.constants.size() / 32);
    if (start == 0 || start + constants + elements > EuInterpreter::kRegisters) {
        return "vertex payload of " + std::to_string(constants) + " constant and " +
               std::to_string(elements) + " input registers from r" + std::to_string(start);
    }
    const uint64_t kernel = state.kernelBase + (vs[1] & ~0x3Fu);
    // One interpreter runs the threads in turn, each started anew; it is
    // kept for the stage's next draw (a draw of points runs the stage for
    // every primitive).
    struct KeptThread {
        std::unique_ptr<EuInterpreter> eu;
    };
    std::unique_ptr<EuInterpreter> own;
    KeptThread* kept = ThreadCache<KeptThread>();
    std::unique_ptr<EuInterpreter>& slot = kept != nullptr ? kept->eu : own;
    if (slot == nullptr || slot->Family() != family) slot = std::make_unique<EuInterpreter>(family);
    EuInterpreter& eu = *slot;
    for (size_t first = 0; first < inputs.size(); first += 2) {
        const uint32_t vertices = first + 1 < inputs.size() ? 2 : 1;
        eu.ResetThread(true);
        eu.SetVertexPairs(true);
        PrepareKernelThread(family, &eu);
        eu.SetSampler(state.sampler);
        const uint32_t handles[2] = {1, 2};
        eu.Write<uint32_t>(0, 0, handles[0]);
        eu.Write<uint32_t>(0, 1, handles[1]);
        if (constants != 0) {
            std::memcpy(eu.state().grf + start * EuInterpreter::kRegisterBytes,
                        state.constants.data(), constants * 32);
        }
        for (uint32_t v = 0; v < vertices; ++v) {
            const std::vector<ElementValue>& in = inputs[first + v];
            for (uint32_t j = 0; j < elements; ++j) {
                const ElementValue value = offset + j < in.size() ? in[offset + j] : ElementValue{};
                for (uint32_t k = 0; k < 4; ++k)
                    eu.Write<uint32_t>(start + constants + j, 4 * v + k, value[k]);
            }
        }
        if (state.surfaces != nullptr) eu.Surfaces().swap(*state.surfaces);
        const std::string fault =
            RunKernel(memory, "vertex", kernel, &eu, vertices == 2 ? 0xFFu : 0x0Fu, result);
        if (state.surfaces != nullptr) eu.Surfaces().swap(*state.surfaces);
        if (!fault.empty()) return fault;
        // Entries go only where the thread's header names them.
        for (const auto& [handle, bytes] : eu.Entries()) {
            if (handle != handles[0] && handle != handles[1]) {
                return "vertex kernel at " + Hex(kernel) + " wrote an entry of handle " +
                       Hex(handle) + ", which is none of its thread's";
            }
        }
        for (uint32_t v = 0; v < vertices; ++v) {
            if (!ReadEntry(eu, handles[v], &next())) {
                --made;
                return "vertex kernel at " + Hex(kernel) + " wrote no position for vertex " +
                       std::to_string(first + v);
            }
        }
    }
    return "";
}

}  // namespace simgpu
