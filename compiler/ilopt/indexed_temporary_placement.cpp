// Placement of indexed temporary arrays (each placement kind takes the
// arrays its family allows, in index order, within a budget of 40) and the
// register budget of constant-buffer promotion.
#include <algorithm>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/back_end_program.h"
#include "compiler/backend/device_limits.h"
#include "compiler/il/il_index_set.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ilopt/il_optimizer.h"

namespace {

constexpr uint32_t kPlacementBudget = 40;

constexpr uint8_t kWorkGroupRegisters[6][15] = {
#include "compiler/ilopt/work_group_register_table.inc"
};

// (a - b) * 2, or 0 when b is above a.
uint32_t TwiceDifference(uint32_t a, uint32_t b) { return a > b ? (a - b) * 2 : 0; }

uint32_t CeilDiv(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// Registers of a compute-only client: the thread-id inputs, the type-20
// resources in groups of eight and the type-7 register pairs.
uint32_t ComputeClientRegisters(BackEndProgram* program, const ComputeStageProperties* stage) {
    const uint32_t count = stage != nullptr ? stage->usage47Mask : 0;
    const uint32_t a = stage != nullptr ? stage->usage43Mask : 0;
    uint32_t used = count == 0 ? 1 : 5;
    for (uint32_t bit = 0; bit < 3; ++bit) used += ((a >> bit) & 1) * 4;
    if (const ILResourceTable* table = program->GetRegisterType20Table();
        table != nullptr && table->GetCount() != 0) {
        uint32_t n = 0;
        for (uint32_t r = table->lowest; r <= table->highest; ++r)
            if (table->Contains(r) && table->IsEntryFlagB2Clear(r) == 0) ++n;
        used += CeilDiv(std::max(1u, CeilDiv(n, 8)), 8);
    }
    if (const ILIndexSet* pairs = program->GetRegisterType7Table();
        pairs != nullptr && pairs->GetCount() != 0) {
        for (uint32_t i = 0; 2 * i <= pairs->highest; ++i)
            if (pairs->Contains(2 * i) || pairs->Contains(2 * i + 1)) ++used;
    }
    return used;
}

}  // namespace

uint32_t ILOptimizer9::GetPromotionRegisterBudget(BackEndProgram* program) {
    static const DeviceLimits kNoLimits;
    const DeviceLimits& limits = GetDeviceLimits() != nullptr ? *GetDeviceLimits() : kNoLimits;
    const bool compute = program->GetProgramType() == kProgramCompute;
    const ComputeStageProperties* stage =
        compute ? static_cast<BackEndComputeProgram*>(program)->GetStageProperties() : nullptr;
    if (GetClientMode() == 3)
        return TwiceDifference(limits[32], ComputeClientRegisters(program, stage));
    const uint32_t family = CoreFamily();
    if (!compute || stage == nullptr || (family != 9 && family != 10 && family != 11 &&
                                         family != kNextCoreFamily))
        return 96;
    const uint32_t registers = limits[19];
    uint32_t budget = limits[32] * 2;
    const uint32_t capacity = limits[38] * limits[42] * 16;
    const uint32_t group = stage->sizeX * stage->sizeY * stage->sizeZ;
    uint32_t width = group <= capacity / 2 ? 8 : group <= capacity ? 16 : 32;
    if (stage->flag0 == 0) width = 8;
    // Which thread ids the payload carries: bit 0 x, bits 1-2 y and z, bit 3
    // the flattened index.
    const uint32_t a = stage->usage43Mask, b = stage->usage45Mask;
    uint32_t index = ((a | b) & 1) | ((b & 2) != 0 ? 6 : (a & 6));
    if (stage->usage47Mask != 0) index |= 8;
    uint32_t row = width == 8 ? 0 : width == 16 ? 1 : 2;
    if (GetBackendContext() == nullptr || !GetBackendContext()->CapabilityBit(32, 5)) row += 3;
    for (; width <= 32; width *= 2, ++row) {
        // Index 0 (no id at all) is charged as index 1.
        const uint32_t payload = kWorkGroupRegisters[row][index == 0 ? 0 : index - 1];
        budget = std::min(budget, TwiceDifference(registers / ((group + width) / width), payload));
    }
    return budget;
}

bool ILOptimizer9::CanPlaceIndexedTemporary(uint32_t kind, bool relative) const {
    return kind == 3 || (kind == 0 && !relative);
}

bool ILOptimizer11::CanPlaceIndexedTemporary(uint32_t kind, bool /*relative*/) const {
    return kind == 0 || kind == 3;
}

CompilerStatus ILOptimizer9::PlaceIndexedTemporaries(BackEndProgram* program) {
    const ILIndexedTempTable* arrays = program->GetRegisterFileSet()->indexedTempArrays;
    if (arrays == nullptr || arrays->GetCount() == 0) return kStatusOk;
    for (uint32_t kind = 0; kind < 4; ++kind) {
        uint64_t budget = kPlacementBudget;
        for (uint32_t j = arrays->lowest; j <= arrays->highest && budget != 0; ++j) {
            if (!arrays->Contains(j)) continue;
            const uint64_t elements = arrays->GetTempArrayWord(j);
            const uint64_t components = arrays->CountTempArrayComponents(j);
            const uint64_t cost = kind == 3 ? elements : (elements * components) << kind;
            if (CanPlaceIndexedTemporary(kind, arrays->GetTempArrayFlag9(j) != 0) &&
                arrays->GetTempArrayByte(j, kind) == 0 && cost <= budget) {
                budget -= cost;
                program->MarkTempArrayComponent(j, kind);
            }
        }
    }
    return kStatusOk;
}
