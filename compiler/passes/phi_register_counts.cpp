// Phi register counts: a phi takes the register count of the definition of
// its first decided source, or, when none decides, the widest count with
// which its result is read. Counts only grow while the sweeps run; then a
// widened phi comes back down to its narrowest source, since copy folding
// can hand a phi the first register of a wider definition (a component of
// a load) while its other sources hold one register each.
#include <unordered_map>
#include <unordered_set>

#include "compiler/backend/ir_program.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/pooled_work_list.h"

namespace {

// The phis decided so far, newest first; a phi may appear more than once.
// The phis the sweeps widened keep the count they had before and their
// block's use-def table.
struct DecidedPhis {
    PooledWorkList<IRInstruction> list;
    std::unordered_set<const IRInstruction*> members;
    struct Widened {
        uint8_t before;
        IRUseDefTable* table;
    };
    std::unordered_map<IRInstruction*, Widened> widened;

    bool Contains(const IRInstruction* phi) const { return members.count(phi) != 0; }
    bool Add(IRInstruction* phi) {
        members.insert(phi);
        return list.PushFront(phi);
    }
};

bool IsPhi(const IRInstruction* i) {
    return i->opcode == kIROpcodeMergeA || i->opcode == kIROpcodeMergeB;
}

bool IsRegister(const IROperand& o) {
    return o.registerCount != 0 && !o.IsImmediate();
}

// The register count of the destination of d that writes register a.
uint8_t WrittenCount(IRInstruction* d, uint32_t a) {
    for (uint32_t k = 0; k < d->AllDestinationCount(); ++k) {
        const IROperand& o = d->Destination(k);
        if (IsRegister(o) && o.value == a) return o.registerCount;
    }
    return 0;
}

// Every operand of the phi takes the count; destination 0 is the extra one
// of an extra phi.
void SetCount(IRInstruction* phi, uint8_t count) {
    phi->SetOperandRegisterCounts(count);
    phi->Destination(0).registerCount = count;
}

void Widen(DecidedPhis* decided, IRInstruction* phi, IRUseDefTable* table, uint8_t count) {
    decided->widened.emplace(phi, DecidedPhis::Widened{phi->Destination(0).registerCount, table});
    SetCount(phi, count);
}

// The fewest registers a source of the phi holds: the count of each
// source's definition (phis at their current count), initial values and
// missing definitions aside; 0 when no source has one.
uint8_t NarrowestSource(IRInstruction* phi, IRUseDefTable* table) {
    uint8_t narrowest = 0;
    for (uint32_t s = 0; s < phi->AllSourceCount(); ++s) {
        const IROperand& source = phi->Source(s);
        if (!IsRegister(source)) continue;
        IRInstruction* d = table->GetDefiningInstruction(source.value);
        if (d == nullptr || d->kindId == 31) continue;
        const uint8_t count = WrittenCount(d, source.value);
        if (count != 0 && (narrowest == 0 || count < narrowest)) narrowest = count;
    }
    return narrowest;
}

// Brings every widened phi down to its narrowest source, never below the
// count it had before the sweeps, until nothing changes: a wider phi would
// read registers past the value of that source.
void NarrowWidenedPhis(DecidedPhis* decided) {
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& [phi, w] : decided->widened) {
            const uint8_t narrowest = NarrowestSource(phi, w.table);
            const uint8_t count = narrowest > w.before ? narrowest : w.before;
            if (narrowest == 0 || count >= phi->Destination(0).registerCount) continue;
            SetCount(phi, count);
            changed = true;
        }
    }
}

}  // namespace

CompilerStatus IRProgram::PropagateBlockPhiRegisterCounts(IRBlock* block, RegisterLayout*,
                                                          uint32_t* changes, void* decidedList) {
    auto* decided = static_cast<DecidedPhis*>(decidedList);
    IRUseDefTable* table = block->useDefTable;
    if (table == nullptr) return kStatusOk;
    for (IRPosition node = block->Begin(); node != block->End(); node = node->next) {
        IRInstruction* phi = node->instruction;
        if (!IsPhi(phi) || phi->AllDestinationCount() == 0 || phi->AllSourceCount() == 0) continue;
        bool sourceDecided = false;
        for (uint32_t s = 0; s < phi->AllSourceCount() && !sourceDecided; ++s) {
            const IROperand& source = phi->Source(s);
            if (!IsRegister(source)) continue;
            IRInstruction* d = table->GetDefiningInstruction(source.value);
            if (d == nullptr || d->kindId == 31 || (IsPhi(d) && !decided->Contains(d))) continue;
            const uint8_t count = WrittenCount(d, source.value);
            if (!decided->Add(phi)) return kStatusOutOfMemory;
            if (count > phi->Destination(0).registerCount) {
                Widen(decided, phi, table, count);
                ++*changes;
            }
            sourceDecided = true;
        }
        if (sourceDecided) continue;
        const uint32_t b = phi->Destination(0).value;
        for (uint32_t u = table->CountUses(b); u-- > 0;) {
            IRInstruction* user = table->GetUse(b, u);
            if (user == nullptr) continue;
            for (uint32_t s = user->AllSourceCount(); s-- > 0;) {
                const IROperand& o = user->Source(s);
                if (!IsRegister(o) || o.value != b ||
                    o.registerCount <= phi->Destination(0).registerCount)
                    continue;
                Widen(decided, phi, table, o.registerCount);
                if (!decided->Add(phi)) return kStatusOutOfMemory;
                ++*changes;
            }
        }
    }
    return kStatusOk;
}

CompilerStatus IRProgram::PropagatePhiRegisterCounts() {
    DecidedPhis decided;
    uint32_t changes = 1;
    while (changes != 0) {
        changes = 0;
        for (uint32_t f = FunctionCount(); f-- > 0;) {
            IRFunction* function = Function(f);
            ControlFlowGraph* graph = function != nullptr ? function->graph : nullptr;
            if (graph == nullptr) continue;
            for (uint32_t k = graph->forwardOrder.size; k-- > 0;) {
                IRBlock* block = graph->FindBlockById(graph->forwardOrder.data[k]);
                if (block == nullptr) continue;
                const CompilerStatus status =
                    PropagateBlockPhiRegisterCounts(block, registerLayout, &changes, &decided);
                if (!StatusSucceeded(status)) return status;
            }
        }
    }
    NarrowWidenedPhis(&decided);
    decided.list.Destroy();
    return kStatusOk;
}
