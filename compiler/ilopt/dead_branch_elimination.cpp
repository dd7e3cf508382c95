// Removes from every code unit what the nesting-scope walker marks as
// dropped: decided ifs with their dead bodies and unreachable switch code.
#include "compiler/backend/back_end_program.h"
#include "compiler/ilopt/code_unit_rewrite.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ilopt/nesting_scope_walker.h"

namespace {

CompilerStatus CopyLiveInstructions(ILInstructionList* from, ILInstructionList* to,
                                    NestingScopeWalker* walker, uint8_t* changed) {
    for (uint32_t i = 0; i < from->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (!from->At(i, &in)) return kStatusFailed;
        to->SetCurrentId(in->GetId());
        uint8_t drop = 0;
        CompilerStatus status = walker->Visit(*in, &drop);
        if (!StatusSucceeded(status)) return status;
        if (drop) {
            *changed = 1;
            continue;
        }
        status = to->MoveFrom(from, i);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus EliminateDeadBranchesInUnit(ILCodeUnit* unit, NestingScopeWalker* walker,
                                           uint8_t* changed) {
    ILInstructionList* old = unit->Instructions();
    if (old == nullptr) return kStatusFailed;
    CompilerStatus status = walker->Reset();
    if (!StatusSucceeded(status)) return status;
    ILInstructionList* fresh = nullptr;
    status = ILInstructionList::Create(&fresh);
    if (StatusSucceeded(status)) status = CopyLiveInstructions(old, fresh, walker, changed);
    return InstallOrDiscard(unit, fresh, status);
}

}  // namespace

CompilerStatus ILOptimizer::EliminateDeadBranches(BackEndProgram* program,
                                                  NestingScopeWalker* walker, uint8_t* changed) {
    if (walker == nullptr) return kStatusFailed;
    return ForEachCodeUnit(program, [&](ILCodeUnit* unit) {
        return EliminateDeadBranchesInUnit(unit, walker, changed);
    });
}
