#include "compiler/passes/entry_block_sinking.h"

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

}  // namespace

CompilerStatus EntryBlockSinking::Run(uint32_t relaxed) {
    for (uint32_t i = 0; i < FunctionCount(); ++i) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(i, &graph) || graph == nullptr) continue;
        PooledWorkList targets;
        MovedInstructionList moved;
        for (uint32_t b = graph->BlockCount(); b-- > 0;) graph->Block(b)->ClaimInstructions();
        CollectTargetBlocks(graph->entry, &targets);
        for (auto* n = targets.Begin(); n != targets.End(); n = n->next)
            SinkIntoBlock(n->value, relaxed, &moved);
    }
    return kStatusOk;
}

CompilerStatus EntryBlockSinking::CollectTargetBlocks(IRBlock* entry, PooledWorkList* targets) {
    if (entry == nullptr) return kStatusOk;
    for (IRPosition n = entry->Begin(); n != entry->End(); n = n->next) {
        IRInstruction* x = n->instruction;
        if (!IsSinkable(x) || x->AllDestinationCount() == 0) continue;
        const uint32_t r = x->Destination(0).value;
        const uint32_t uses = useDefTable->CountUses(r);
        IRInstruction* first = uses == 0 ? nullptr : useDefTable->GetUse(r, 0);
        if (first == nullptr || first->block == nullptr) continue;
        bool oneBlock = true;
        for (uint32_t k = uses; k-- > 0 && oneBlock;) {
            IRInstruction* user = useDefTable->GetUse(r, k);
            oneBlock =
                user != nullptr && user->block != nullptr && user->block->id == first->block->id;
        }
        if (oneBlock && !Holds(*targets, first->block)) targets->PushBack(first->block);
    }
    return kStatusOk;
}

CompilerStatus EntryBlockSinking::SinkIntoBlock(IRBlock* block, uint32_t relaxed,
                                                MovedInstructionList* moved) {
    for (IRPosition n = block->Begin(); n != block->End(); n = n->next) {
        IRInstruction* x = n->instruction;
        for (uint32_t s = 0; s < x->sourceCount; ++s) {
            const IROperand& source = x->Source(s);
            if (source.IsImmediate() || source.registerCount == 0) continue;
            IRInstruction* d = useDefTable->GetDefiningInstruction(source.value);
            if (!IsSinkable(d)) continue;
            const uint32_t uses = useDefTable->CountUses(source.value);
            IRInstruction* first = uses == 0 ? nullptr : useDefTable->GetUse(source.value, 0);
            if (first == nullptr || first->block == nullptr) continue;
            const uint32_t id = first->block->id;
            bool readersOk = true;
            for (uint32_t k = uses; k-- > 0 && readersOk;) {
                IRInstruction* user = useDefTable->GetUse(source.value, k);
                readersOk = user != nullptr && user->block != nullptr && user->block->id == id &&
                            user->opcode != kIROpcodeMergeA && user->opcode != kIROpcodeMergeB;
                if (readersOk && (relaxed == 0 || RegionWord(user->block) != 0) &&
                    user->IsOpcodeGroup9())
                    readersOk = false;
            }
            if (!readersOk || Holds(*moved, d)) continue;
            IRBlock* home = d->block;
            IRPosition node = home == nullptr ? nullptr : home->Begin();
            while (node != nullptr && node != home->End() && node->instruction != d)
                node = node->next;
            if (node == nullptr || node == home->End()) break;
            home->instructions.Unlink(node);
            if (!StatusSucceeded(block->InsertInstructionBefore(n, d))) return kStatusOk;
            moved->PushBack(d);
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
