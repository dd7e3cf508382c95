#include "compiler/ilopt/indexed_declaration_trimming.h"

#include <new>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ilopt/code_unit_rewrite.h"

namespace {

struct Notes {
    bool inputRelative = false;
    bool inputSecondIndex = false;
    bool outputRelative = false;
};

uint32_t SelectedComponents(ILOperand w) {
    uint32_t mask = 0;
    for (uint32_t c = 0; c < 4; ++c) mask |= 1u << ILSwizzleSelector(ILOperandSwizzle(w), c);
    return mask;
}

}  // namespace

CompilerStatus TrimIndexedDeclarations(ILOptimizer* /*optimizer*/, BackEndProgram* program) {
    ILRegisterFileSet* set = program->GetRegisterFileSet();
    ILInputTable* inputs = set->inputTable;
    ILOutputTable* outputs = set->outputTable;
    ILIndexedTempTable* arrays = set->indexedTempArrays;
    const bool inputsIndexable = inputs != nullptr && inputs->IsIndexable();
    // No program type keeps an indexed-input flag of its own yet.
    const bool stageInputFlag = false;
    const bool arraysPresent = arrays != nullptr && arrays->GetCount() != 0;
    const bool outputsIndexable = outputs != nullptr && outputs->IsIndexable12() &&
                                  program->GetProgramType() != kProgramCompute;
    CompilerStatus status = kStatusOk;
    std::vector<int32_t> written;
    const uint32_t lowest = arraysPresent ? arrays->lowest : 0;
    if (arraysPresent) {
        try {
            written.assign(arrays->highest - lowest + 1, 0);
        } catch (const std::bad_alloc&) {
            status = kStatusOutOfMemory;
        }
    }
    Notes notes;
    if (StatusSucceeded(status) &&
        (inputsIndexable || stageInputFlag || arraysPresent || outputsIndexable))
        status = ForEachCodeUnit(program, [&](ILCodeUnit* unit) {
            ILInstructionList* list = unit->Instructions();
            if (list == nullptr) return kStatusFailed;
            for (uint32_t i = 0; i < list->Count(); ++i) {
                ILInstruction* in = nullptr;
                if (!list->At(i, &in)) return kStatusFailed;
                for (uint32_t s = 0; s < in->SourceCount(); ++s) {
                    const ILOperand w = in->GetSource(s);
                    const uint32_t type = ILOperandType(w);
                    const bool indexed = ILBit(w, kILSrcRelative) || ILBit(w, kILSrcSecondIndex);
                    if (indexed && type == kILRegInput) {
                        notes.inputRelative = true;
                        if (ILBit(w, kILSrcSecondIndex)) notes.inputSecondIndex = true;
                    } else if (indexed && type == kILRegOutput) {
                        notes.outputRelative = true;
                    } else if (type == kILRegTemporary &&
                               (ILBit(w, kILSrcRelative) || ILBit(w, kILSrcOffset))) {
                        program->AddTempArrayMask(ILOperandIndex(w), SelectedComponents(w));
                    }
                }
                if (!outputsIndexable && !arraysPresent) continue;
                for (uint32_t d = 0; d < in->DestinationCount() && d < 4; ++d) {
                    const ILOperand w = in->GetDestination(d);
                    const uint32_t type = ILOperandType(w);
                    if (type == kILRegOutput && ILBit(w, kILDstRelative))
                        notes.outputRelative = true;
                    if (type != kILRegTemporary) continue;
                    const uint32_t r = ILOperandIndex(w);
                    int32_t* entry = arraysPresent && r >= lowest && r - lowest < written.size()
                                         ? &written[r - lowest]
                                         : nullptr;
                    if (ILBit(w, kILDstRelative)) {
                        program->SetTempArrayFlag(r);
                        if (entry != nullptr) *entry = -1;
                    } else if (ILBit(w, kILDstOffset) && entry != nullptr && *entry != -1) {
                        const int64_t offset = in->GetDestinationOffset(d);
                        if (offset > *entry && offset <= INT32_MAX)
                            *entry = static_cast<int32_t>(offset);
                    }
                }
            }
            return kStatusOk;
        });
    if (StatusSucceeded(status)) {
        if (inputsIndexable && !notes.inputRelative)
            for (uint32_t r = 0; r <= inputs->highest; ++r) inputs->SetIndexedFlag(r, 0);
        if (outputsIndexable && !notes.outputRelative)
            for (uint32_t r = 0; r <= outputs->highest; ++r) outputs->SetIndexedFlag12(r, 0);
        if (arraysPresent)
            for (uint32_t i = lowest; i <= arrays->highest; ++i) {
                if (!arrays->Contains(i)) continue;
                const int32_t t = i - lowest < written.size() ? written[i - lowest] : 0;
                if (t >= 0 && static_cast<uint32_t>(t) + 1 < arrays->GetTempArrayWord(i))
                    program->SetTempArrayWord(i, static_cast<uint32_t>(t) + 1);
            }
    }
    if (outputsIndexable && outputs->IsIndexable12()) {
        int64_t first = -1, last = -1;
        for (uint32_t r = 0; r <= outputs->highest; ++r)
            if (outputs->IsIndexedRegister12(r)) {
                if (first < 0) first = r;
                last = r;
            }
        for (int64_t r = first; first >= 0 && r <= last; ++r)
            outputs->SetIndexedFlag12(static_cast<uint32_t>(r), 1);
    }
    return status;
}
