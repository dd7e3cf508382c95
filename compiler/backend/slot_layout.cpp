#include "compiler/backend/slot_layout.h"

#include <new>

#include "compiler/backend/back_end_program.h"
#include "compiler/ir/register_layout.h"

namespace {

// The common layout mode of the four-component program types.
constexpr uint32_t kSlotLayoutMode = 1;

uint32_t TableSpan(const ILIndexRange* table) {
    return table != nullptr && table->GetCount() != 0 ? table->highest + 1 : 0;
}

}  // namespace

CompilerStatus CreateSlotLayoutObject(const BackEndProgram* program, RegisterLayout** out) {
    if (out == nullptr) return kStatusFailed;
    *out = nullptr;
    if (program == nullptr) return kStatusFailed;
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    const uint32_t temporaries = set != nullptr ? TableSpan(set->temporaries) : 0;
    const uint32_t inputs = set != nullptr ? TableSpan(set->inputTable) : 0;
    const uint32_t outputs = set != nullptr ? TableSpan(set->outputTable) : 0;
    const uint32_t indexed = set != nullptr ? TableSpan(set->indexedTempArrays) : 0;
    RegisterLayout* layout =
        new (std::nothrow) RegisterLayout(kSlotLayoutMode, temporaries, inputs, outputs, indexed);
    if (layout == nullptr) return kStatusOutOfMemory;
    layout->referenceCount = 1;
    const CompilerStatus status = layout->Init();
    if (!StatusSucceeded(status)) {
        ReleaseRegisterLayout(&layout);
        return status;
    }
    *out = layout;
    return kStatusOk;
}
