#include "compiler/passes/entry_block_sinking.h"

#include <algorithm>
#include <functional>
#include <new>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/pass_fields.h"

namespace {

bool IsSinkable(const IRInstruction* i) {
    return i != nullptr && i->kindId == 16 && (i->opcode == 703 || i->opcode == 704);
}

template <typename T>
bool Holds(const PooledList<T>& list, T value) {
    for (auto* n = list.Begin(); n != list.End(); n = n->next)
        if (n->value == value) return true;
    return false;
}

// The block of r's first reader when every reader lies in that block and
// passes `accept`; null otherwise (no readers included). One walk of the
// chain.
template <typename Accept>
IRBlock* SoleReaderBlock(const IRUseDefTable* table, uint32_t r, Accept accept) {
    IRUseIterator it = table->BeginUses(r);
    IRInstruction* first = it.Get();
    if (first == nullptr || first->block == nullptr) return nullptr;
    IRBlock* home = first->block;
    for (; it.NotEqual(table->EndUses()); it.Next()) {
        IRInstruction* user = it.Get();
        if (user == nullptr || user->block == nullptr || user->block->id != home->id ||
            !accept(user))
            return nullptr;
    }
    return home;
}

}  // namespace

CompilerStatus EntryBlockSinking::Run(uint32_t relaxed) {
    try {
        for (uint32_t i = 0; i < FunctionCount(); ++i) {
            ControlFlowGraph* graph = nullptr;
            if (!FunctionGraph(i, &graph) || graph == nullptr) continue;
            PooledWorkList targets;
            SinkingState state;
            for (uint32_t b = graph->BlockCount(); b-- > 0;) graph->Block(b)->ClaimInstructions();
            CollectTargetBlocks(graph->entry, &targets);
            for (auto* n = targets.Begin(); n != targets.End(); n = n->next)
                SinkIntoBlock(n->value, relaxed, &state);
        }
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    return kStatusOk;
}

CompilerStatus EntryBlockSinking::CollectTargetBlocks(IRBlock* entry, PooledWorkList* targets) {
    if (entry == nullptr) return kStatusOk;
    for (IRPosition n = entry->Begin(); n != entry->End(); n = n->next) {
        IRInstruction* x = n->instruction;
        if (!IsSinkable(x) || x->AllDestinationCount() == 0) continue;
        IRBlock* home = SoleReaderBlock(useDefTable, x->Destination(0).value,
                                        [](IRInstruction*) { return true; });
        if (home != nullptr && !Holds(*targets, home)) targets->PushBack(home);
    }
    return kStatusOk;
}

bool EntryBlockSinking::ReadersAllowSinking(uint32_t r, uint32_t relaxed, SinkingState* state) {
    if (r >= state->verdicts.size()) state->verdicts.resize(r + 1, kVerdictUnknown);
    uint8_t& verdict = state->verdicts[r];
    if (verdict == kVerdictUnknown) {
        const bool ok =
            SoleReaderBlock(useDefTable, r, [relaxed](IRInstruction* user) {
                if (user->opcode == kIROpcodeMergeA || user->opcode == kIROpcodeMergeB)
                    return false;
                return !((relaxed == 0 || RegionWord(user->block) != 0) && user->IsOpcodeGroup9());
            }) != nullptr;
        verdict = ok ? kVerdictSinks : kVerdictStays;
    }
    return verdict == kVerdictSinks;
}

IRPosition EntryBlockSinking::PositionIn(IRBlock* home, const IRInstruction* d,
                                         SinkingState* state) {
    auto [index, fresh] = state->positions.try_emplace(home);
    std::vector<PositionEntry>& entries = index->second;
    if (fresh) {
        // Only loads are asked about. The first node of each, as a walk from
        // the head finds it: a stable sort keeps equal instructions in block
        // order.
        for (IRPosition p = home->Begin(); p != home->End(); p = p->next)
            if (IsSinkable(p->instruction)) entries.push_back({p->instruction, p});
        std::stable_sort(entries.begin(), entries.end(),
                         [](const PositionEntry& a, const PositionEntry& b) {
                             return std::less<const IRInstruction*>()(a.instruction, b.instruction);
                         });
        entries.erase(std::unique(entries.begin(), entries.end(),
                                  [](const PositionEntry& a, const PositionEntry& b) {
                                      return a.instruction == b.instruction;
                                  }),
                      entries.end());
    }
    const auto found = std::lower_bound(
        entries.begin(), entries.end(), d, [](const PositionEntry& e, const IRInstruction* x) {
            return std::less<const IRInstruction*>()(e.instruction, x);
        });
    if (found == entries.end() || found->instruction != d) return nullptr;
    const IRPosition node = found->node;
    found->node = nullptr;
    return node;
}

CompilerStatus EntryBlockSinking::SinkIntoBlock(IRBlock* block, uint32_t relaxed,
                                                SinkingState* state) {
    for (IRPosition n = block->Begin(); n != block->End(); n = n->next) {
        IRInstruction* x = n->instruction;
        // Every source, the extra ones included: the first reader of a load
        // may read it through any of them.
        for (uint32_t s = 0; s < x->AllSourceCount(); ++s) {
            const IROperand& source = x->Source(s);
            if (source.IsImmediate() || source.registerCount == 0) continue;
            IRInstruction* d = useDefTable->GetDefiningInstruction(source.value);
            // An instruction reading its own result has nowhere to move.
            if (!IsSinkable(d) || d == x) continue;
            if (state->moved.count(d) != 0 || !ReadersAllowSinking(source.value, relaxed, state))
                continue;
            IRBlock* home = d->block;
            const IRPosition node = home == nullptr ? nullptr : PositionIn(home, d, state);
            if (node == nullptr) break;
            home->instructions.Unlink(node);
            if (!StatusSucceeded(block->InsertInstructionBefore(n, d))) return kStatusOk;
            state->moved.insert(d);
            // d now lies in `block`: the verdicts on the registers it reads
            // looked at its old block.
            for (uint32_t k = 0; k < d->AllSourceCount(); ++k) {
                const IROperand& read = d->sources[k];
                if (read.IsPresent() && !read.IsImmediate() && read.value < state->verdicts.size())
                    state->verdicts[read.value] = kVerdictUnknown;
            }
        }
    }
    return kStatusOk;
}

CompilerStatus CreateEntryBlockSinking(IRProgram* program, EntryBlockSinking** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseEntryBlockSinking(EntryBlockSinking** holder) {
    ReleaseBackEndPass(holder);
}
