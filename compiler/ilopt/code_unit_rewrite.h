// The per-unit rewrite pattern of the IL steps: visit code-unit table 0, then
// table 1, each unit in index order; a unit's rewrite builds a fresh list that
// replaces the unit's list only when it succeeded.
#pragma once

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction_list.h"

// Runs visit on every unit, stopping at the first status without bit 0;
// 1 when there are no units.
template <typename Visit>
CompilerStatus ForEachCodeUnit(BackEndProgram* program, Visit&& visit) {
    CompilerStatus status = kStatusOk;
    for (uint32_t table = 0; table < 2; ++table) {
        for (uint32_t i = 0; i < program->GetCodeUnitCount(table); ++i) {
            ILCodeUnit* unit = program->GetCodeUnit(table, i);
            if (unit == nullptr) continue;
            status = visit(unit);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return status;
}

// With a successful status: the unit's old list is released (freeing what
// stayed in it), the fresh list installed and decoded. Otherwise the fresh
// list is released and the status passed on.
inline CompilerStatus InstallOrDiscard(ILCodeUnit* unit, ILInstructionList* fresh,
                                       CompilerStatus status) {
    if (!StatusSucceeded(status) || fresh == nullptr) {
        ILInstructionList::Release(&fresh);
        return status;
    }
    ILInstructionList::Release(&unit->instructions);
    unit->instructions = fresh;
    return fresh->EnsureDecoded();
}

// Rewrites one unit through rewrite (old list, fresh list, out changed): the
// fresh list replaces the unit's only when the rewrite succeeded and changed
// something.
template <typename Rewrite>
CompilerStatus RewriteUnit(ILCodeUnit* unit, Rewrite&& rewrite) {
    ILInstructionList* old = unit->Instructions();
    if (old == nullptr) return kStatusFailed;
    ILInstructionList* fresh = nullptr;
    CompilerStatus status = ILInstructionList::Create(&fresh);
    bool changed = false;
    if (StatusSucceeded(status)) status = rewrite(old, fresh, &changed);
    if (StatusSucceeded(status) && !changed) {
        ILInstructionList::Release(&fresh);
        return status;
    }
    return InstallOrDiscard(unit, fresh, status);
}

// Rewrites one unit through rewrite (old list, fresh list): the fresh list
// replaces the unit's whenever the rewrite succeeded.
template <typename Rewrite>
CompilerStatus ReplaceUnitList(ILCodeUnit* unit, Rewrite&& rewrite) {
    ILInstructionList* old = unit->Instructions();
    if (old == nullptr) return kStatusFailed;
    ILInstructionList* fresh = nullptr;
    CompilerStatus status = ILInstructionList::Create(&fresh);
    if (StatusSucceeded(status)) status = rewrite(old, fresh);
    return InstallOrDiscard(unit, fresh, status);
}
