#include "sim/gpu/fragment_stage.h"

#include <algorithm>

#include "sim/eu/eu_interpreter.h"
#include "sim/gpu/fragment_output.h"
#include "sim/gpu/fragment_payload.h"
#include "sim/gpu/instruction_decoder.h"
#include "sim/gpu/stages.h"

namespace simgpu {

std::string ShadeFragments(const AddressSpace& memory, int32_t family, const FragmentState& state,
                           uint32_t width, const WindowVertex triangle[3],
                           const std::vector<std::pair<int32_t, int32_t>>& pixels,
                           BatchResult* result) {
    FragmentPayloadLayout layout;
    const std::string fault = LayOutFragmentPayload(state.windower, state.fragment, width, &layout);
    if (!fault.empty()) return fault;
    const uint64_t kernel = state.instructionBase + layout.kernelOffset;
    const uint8_t* code = memory.Resolve(kernel, 16);
    if (code == nullptr) {
        return "fragment kernel at " + Hex(kernel) + ", outside the batch's objects";
    }
    const uint32_t size =
        static_cast<uint32_t>(std::min<uint64_t>(memory.Extent(kernel), 1u << 30));
    for (const FragmentDispatch& d : GroupFragments(pixels, width)) {
        EuInterpreter eu(family);
        ExpandCompactedInstructions(family, &eu);
        CheckDecoding(family, &eu);
        WriteFragmentPayload(layout, d, triangle, &eu);
        // Every channel of the thread's subspans runs, helpers included.
        const uint32_t channels = (1u << (4 * d.subspans)) - 1;
        const bool ran = eu.Run(code, size, channels);
        ++result->threads;
        result->instructions += eu.Executed();
        if (!ran) {
            return "fragment kernel at " + Hex(kernel) + ": " +
                   (eu.Error().empty() ? std::string("did not run") : eu.Error());
        }
        const std::string stored = StoreRenderTargetWrites(
            memory, state.surfaceBase, state.bindingTable, d, eu.RenderTargetWrites());
        if (!stored.empty()) return stored;
    }
    return "";
}

}  // namespace simgpu
