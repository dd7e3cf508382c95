// Ordered memory-access marking: the memory accesses after an ordering
// point (opcode 465), to the end of the enclosing block, get ordering field
// 12 in their token.
#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/ilopt/code_unit_rewrite.h"
#include "compiler/ilopt/il_optimizer.h"

namespace {

constexpr uint32_t kOrderingShift = 17;
constexpr uint32_t kOrderingMask = 0xFu << kOrderingShift;
constexpr uint32_t kOrdered = 12;
constexpr uint32_t kExtensionResource = 19;

bool IsMemoryAccess(uint32_t op) {
    return (op >= 307 && op <= 334) || (op >= 342 && op <= 353) || (op >= 454 && op <= 456);
}
bool OpensScope(uint32_t op) {
    return (op >= 224 && op <= 227) || op == 233 || op == 249 || op == 251 || op == 253 ||
           op == 245;
}
bool ClosesScope(uint32_t op) {
    return op == 229 || op == 234 || op == 250 || op == 252 || op == 254 || op == 248;
}

bool NamesResource(ILOperand w, int64_t resource) {
    return ILOperandType(w) == kExtensionResource && int64_t{ILOperandIndex(w)} == resource;
}

}  // namespace

CompilerStatus MarkMemoryAccessesInScope(ILInstructionList* list, uint32_t start, bool everyAccess,
                                         int64_t resource) {
    int32_t depth = 1;
    for (uint32_t i = start; i < list->Count() && depth > 0; ++i) {
        ILInstruction* in = nullptr;
        if (!list->At(i, &in)) return kStatusFailed;
        if ((in->Token() & kOrderingMask) != 0) continue;
        const uint32_t op = in->Opcode();
        if (OpensScope(op)) ++depth;
        if (ClosesScope(op)) --depth;
        if (!IsMemoryAccess(op)) continue;
        bool mark = everyAccess;
        for (uint32_t s = 0; !mark && s < in->SourceCount(); ++s)
            mark = NamesResource(in->GetSource(s), resource);
        for (uint32_t d = 0; !mark && d < in->DestinationCount() && d < 4; ++d)
            mark = NamesResource(in->GetDestination(d), resource);
        if (mark)
            in->MutableToken() = (in->Token() & ~kOrderingMask) | (kOrdered << kOrderingShift);
    }
    return kStatusOk;
}

CompilerStatus ILOptimizer::MarkOrderedMemoryAccesses(BackEndProgram* program) {
    return ForEachCodeUnit(program, [&](ILCodeUnit* unit) {
        ILInstructionList* list = unit->Instructions();
        if (list == nullptr) return kStatusFailed;
        for (uint32_t k = 0; k < list->Count(); ++k) {
            ILInstruction* in = nullptr;
            if (!list->At(k, &in)) return kStatusFailed;
            if (in->Opcode() != 465) continue;
            const CompilerStatus status = MarkMemoryAccessesInScope(list, k, true, -1);
            if (!StatusSucceeded(status)) return status;
        }
        return kStatusOk;
    });
}
