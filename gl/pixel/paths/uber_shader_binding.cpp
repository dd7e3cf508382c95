// The uber shader's constant block: its parameter registers and the
// subroutine call-site entries of the run's six body selections.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "compiler/backend/compiled_kernel.h"
#include "compiler/backend/subroutine_layout.h"
#include "compiler/backend/variant_compile.h"
#include "gl/meta/kernels/internal_kernel_table.h"
#include "gl/pixel/paths/uber_shader_parameters.h"

void BindUberShaderParameters(GLContext* context, const UberShaderParameters& parameters,
                              uint32_t block[kUberShaderConstantBlockWords]) {
    std::memset(block, 0, sizeof(uint32_t) * kUberShaderConstantBlockWords);
    BuildUberShaderConstants(parameters, block);
    FragmentKernel* kernel = nullptr;
    FragmentVariantResult* compiled = nullptr;
    FragmentVariantRecord* state = nullptr;
    if (GetInternalKernel(context, 76, &kernel, &compiled, &state) == 0 || compiled == nullptr ||
        compiled->kernel == nullptr)
        return;
    // Sixteen 16-byte entries, as many as the kernel's storage can name.
    constexpr uint32_t kEntries = 16;
    uint32_t resolved[kEntries * 4] = {};
    constexpr uint32_t kInterfaces = std::size(UberShaderParameters{}.selections);
    ResolveSubroutineSelections(compiled->subroutineLayout, resolved, kEntries * 4, kInterfaces,
                                parameters.selections);
    // Subroutine constant slot i holds the resolved entry the slot map
    // names in its high byte (the kernel's push-constant list).
    const auto* header = reinterpret_cast<const CompiledKernelHeader*>(compiled->kernel);
    constexpr uint32_t kRegisters = kUberShaderConstantBlockWords / 4;
    const auto* map = reinterpret_cast<const uint8_t*>(header->slotMap);
    for (uint32_t i = 0; map != nullptr && i < header->slotMapCount; ++i) {
        const uint32_t r = kUberShaderFirstSubroutineRegister + i;
        const uint32_t entry = map[2 * i + 1];
        if (r >= kRegisters) break;
        if (entry < kEntries) std::memcpy(block + 4 * r, resolved + 4 * entry, 16);
    }
}
