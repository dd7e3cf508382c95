// Register units of a register for the pressure counts: the register
// count of the operand that defines it, else of the last source of its
// first reader that reads it.
#pragma once

#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/sparse_set.h"

inline uint32_t RegisterUnits(IRUseDefTable* table, uint32_t r) {
    if (IRInstruction* d = table->GetDefiningInstruction(r)) {
        for (uint32_t k = 0; k < d->AllDestinationCount(); ++k) {
            const IROperand& o = d->Destination(k);
            if (o.registerCount != 0 && o.value == r) return o.registerCount;
        }
        return 0;
    }
    if (table->CountUses(r) == 0) return 0;
    IRInstruction* user = table->GetUse(r, 0);
    if (user == nullptr) return 0;
    for (uint32_t s = user->AllSourceCount(); s-- > 0;) {
        const IROperand& o = user->Source(s);
        if (o.registerCount != 0 && !o.IsImmediate() && o.value == r) return o.registerCount;
    }
    return 0;
}

// Adds r, growing the set when r lies beyond it.
inline bool AddLiveRegister(SparseSet* live, uint32_t r) {
    if (r >= live->Universe()) live->Resize(r + 1);
    return live->Add(r);
}
