#include <algorithm>

#include "sim/gpu/instruction_decoder.h"
#include "sim/gpu/stages.h"

namespace simgpu {

void PrepareKernelThread(int32_t family, EuInterpreter* eu) {
    ExpandCompactedInstructions(family, eu);
    CheckDecoding(family, eu);
}

std::string RunKernel(const AddressSpace& memory, const char* stage, uint64_t kernel,
                      const std::vector<EuInterpreter*>& threads,
                      const std::vector<uint32_t>& masks, BatchResult* result) {
    const std::string name = std::string(stage) + " kernel at " + Hex(kernel);
    const uint8_t* code = memory.Resolve(kernel, 16);
    if (code == nullptr) return name + ", outside the batch's objects";
    const uint32_t size =
        static_cast<uint32_t>(std::min<uint64_t>(memory.Extent(kernel), 1u << 30));
    const bool ran = RunGroup(threads, code, size, masks);
    result->threads += threads.size();
    for (const EuInterpreter* eu : threads) result->instructions += eu->Executed();
    if (ran) return "";
    for (const EuInterpreter* eu : threads) {
        if (!eu->Error().empty()) return name + ": " + eu->Error();
    }
    return name + " did not run";
}

}  // namespace simgpu
