// Placement of indexed temporary arrays: each placement kind takes the
// arrays its family allows, in index order, within a budget of 40.
#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ilopt/il_optimizer.h"

namespace {

constexpr uint32_t kPlacementBudget = 40;

}  // namespace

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
