#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_block.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/register_layout.h"
#include "compiler/regalloc/allocation_steps.h"
#include "compiler/regalloc/register_node.h"

#include <new>

namespace {

constexpr uint32_t kBlockSets = 5;

// Makes the availability set cover bit r; false when it cannot grow.
bool Cover(BitSet* set, uint32_t r) {
    if (r < set->Size()) return true;
    set->Resize(r + 1);
    return r < set->Size();
}

}  // namespace

void FreeRegisterSets(BitSet* sets, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) sets[k].Resize(0);
}

CompilerStatus EliminateMergeInstructions(IRBlock* block, const RegisterLayout* layout,
                                          RegisterNodeArray* nodes, BitSet* available) {
    const uint32_t fixed = layout->fixedRegisterCount;
    IRPosition n = block->merges.Begin();
    while (n != block->merges.End()) {
        IRInstruction* m = n->instruction;
        n = n->next;
        if (m->opcode != kIROpcodeMergeA && m->opcode != kIROpcodeMergeB) continue;
        if (m->AllSourceCount() == 0) continue;
        const uint32_t d = m->AllDestinationCount() != 0 ? m->Destination(0).value : 0;
        const uint8_t width = m->AllDestinationCount() != 0 ? m->Destination(0).registerCount : 1;
        CompilerStatus status = kStatusOk;
        const auto visit = [&](uint32_t s) {
            const uint32_t l = nodes->Value(d);
            const uint32_t h = nodes->Value(s);
            if (h == l) return;
            if (h < fixed && l < fixed) {
                // Two different hardware registers cannot become one: the
                // value is moved instead.
                IRInstruction* move = nullptr;
                const CompilerStatus made = block->InsertNewMove18(
                    m->simdWidth, width, OperandFormatDescriptor{}, d, s, block->Begin(), &move);
                if (!StatusSucceeded(made)) status = made;
                return;
            }
            if (h < fixed) {
                if (Cover(available, l)) available->ClearBit(l);
                nodes->Union(d, s);
            } else if (l < available->Size() && available->TestBit(l)) {
                if (Cover(available, h)) available->ClearBit(h);
                nodes->Union(s, d);
            } else {
                nodes->Union(d, s);
            }
        };
        for (uint32_t k = m->sourceCount; k-- > 0;) visit(m->Source(k).value);
        for (uint32_t k = m->extraSourceCount; k-- > 0;) visit(m->ExtraSource(k).value);
        if (!StatusSucceeded(status)) return status;
        // The instruction is in the block's list as well; find it there.
        for (IRPosition p = block->Begin(); p != block->End(); p = p->next)
            if (p->instruction == m) {
                block->EraseInstruction(p);
                break;
            }
    }
    return kStatusOk;
}

void RemapRegisterBitSet(RegisterNodeArray* nodes, BitSet* set, BitSet* scratch) {
    scratch->ClearAll();
    for (uint32_t i = set->FindNextSetBit(0); i < set->Size(); i = set->FindNextSetBit(i + 1))
        scratch->SetBit(nodes->Value(i));
    set->CopyFrom(*scratch);
}

CompilerStatus RewriteBlockRegisters(IRBlock* block, RegisterNodeArray* nodes, BitSet* scratch,
                                     bool keepLiveness) {
    for (IRPosition n = block->Begin(); n != block->End(); n = n->next) {
        IRInstruction* i = n->instruction;
        for (uint32_t d = i->AllDestinationCount(); d-- > 0;) {
            IROperand& o = i->Destination(d);
            if (o.registerCount != 0) o.value = nodes->Value(o.value);
        }
        for (uint32_t s = i->AllSourceCount(); s-- > 0;) {
            IROperand& o = i->Source(s);
            if (o.registerCount != 0 && !o.IsImmediate()) o.value = nodes->Value(o.value);
        }
    }
    for (uint32_t k = 0; k < kBlockSets; ++k) {
        BitSet& set = block->registerSets[k];
        if (!keepLiveness) {
            set.Resize(0);
        } else if (set.Size() != 0) {
            RemapRegisterBitSet(nodes, &set, scratch);
        }
    }
    return kStatusOk;
}

CompilerStatus RewriteRegisters(IRProgram* program, uint32_t registerCount,
                                RegisterNodeArray* nodes, bool keepLiveness) {
    BitSet scratch;
    scratch.Resize(registerCount);
    if (scratch.Size() != registerCount) return kStatusOutOfMemory;
    for (uint32_t f = 0; f < program->FunctionCount(); ++f) {
        IRFunction* function = program->Function(f);
        if (function == nullptr || function->graph == nullptr) continue;
        ControlFlowGraph* graph = function->graph;
        for (uint32_t b = graph->BlockCount(); b-- > 0;) {
            const CompilerStatus status =
                RewriteBlockRegisters(graph->Block(b), nodes, &scratch, keepLiveness);
            if (!StatusSucceeded(status)) return status;
        }
        BitSet* sets[13];
        for (uint32_t k = 0; k < IRFunction::kAnalysisSets; ++k) sets[k] = &function->analysisSets[k];
        sets[12] = &function->thirteenthSet;
        for (BitSet* set : sets) {
            if (!keepLiveness) {
                set->Resize(0);
            } else if (set->Size() != 0) {
                RemapRegisterBitSet(nodes, set, &scratch);
            }
        }
    }
    return kStatusOk;
}

namespace {

// The largest register count with which a regular source reads register r,
// at least count.
uint32_t WidestRegularRead(const IRUseDefTable* table, uint32_t r, uint32_t count) {
    for (uint32_t u = table->CountUses(r); u-- > 0;) {
        IRInstruction* use = table->GetUse(r, u);
        if (use == nullptr) continue;
        for (uint32_t s = 0; s < use->sourceCount; ++s) {
            const IROperand& o = use->Source(s);
            if (o.value == r && !o.IsImmediate() && o.registerCount > count)
                count = o.registerCount;
        }
    }
    return count;
}

}  // namespace

CompilerStatus RenumberVirtualRegisters(IRProgram* program, RegisterNodeArray** nodesSlot,
                                        RegisterIndexMap** mapSlot, IRUseDefTable* table) {
    RegisterLayout* layout = program->registerLayout;
    RegisterNodeArray* nodes = *nodesSlot;
    const uint32_t fixed = layout->fixedRegisterCount;
    const uint32_t n = fixed + layout->VirtualRegisterCount();
    BitSet available;
    available.Resize(n);
    if (available.Size() != n || nodes == nullptr) return kStatusOutOfMemory;
    available.SetAll();
    for (uint32_t j = 0; j < fixed; ++j) {
        nodes->SetRootValue(j, j);
        layout->TakeRegisterNumber();
    }
    for (uint32_t i = fixed; i < n; ++i) {
        IRInstruction* d = table != nullptr ? table->GetDefiningInstruction(i) : nullptr;
        if (d == nullptr) {
            nodes->SetRootValue(i, 0);
            continue;
        }
        uint32_t l = 0;
        for (uint32_t k = 0; k < d->AllDestinationCount(); ++k) {
            IROperand& o = d->Destination(k);
            if (o.registerCount != 0 && o.value == i) {
                // A value defined without being computed is given one
                // register per operand; it takes as many registers as its
                // widest reader reads, so that the readers' registers stay
                // apart from the next value's.
                if (d->kindId == 31 && k < d->destinationCount)
                    o.registerCount =
                        static_cast<uint8_t>(WidestRegularRead(table, i, o.registerCount));
                l = o.registerCount;
                break;
            }
        }
        // A removed definition, or one that names no destination i, leaves
        // nothing to number.
        if (d->removed != 0 || l == 0) {
            nodes->SetRootValue(i, 0);
            continue;
        }
        nodes->SetRootValue(i, layout->RunningRegisterCount());
        layout->RunningRegisterCount() += l;
    }
    for (uint32_t f = program->FunctionCount(); f-- > 0;) {
        IRFunction* function = program->Function(f);
        if (function == nullptr || function->graph == nullptr) continue;
        for (uint32_t b = function->graph->BlockCount(); b-- > 0;) {
            const CompilerStatus merged =
                EliminateMergeInstructions(function->graph->Block(b), layout, nodes, &available);
            if (!StatusSucceeded(merged)) return merged;
        }
    }
    CompilerStatus status = RewriteRegisters(program, layout->RunningRegisterCount(), nodes, false);
    RegisterNodeArray::Destroy(nodesSlot);
    const uint32_t count = layout->RunningRegisterCount();
    ResetRegisterLayoutCounts(layout);
    *nodesSlot = RegisterNodeArray::Create(count);
    RegisterIndexMap* map = new (std::nothrow) RegisterIndexMap();
    if (map != nullptr) {
        map->referenceCount = 1;
        map->entries = static_cast<uint32_t*>(calloc(count == 0 ? 1 : count, sizeof(uint32_t)));
        if (map->entries != nullptr) map->count = count;
    }
    *mapSlot = map;
    if (*nodesSlot == nullptr || map == nullptr) return kStatusOutOfMemory;
    for (uint32_t k = 0; k < count; ++k) {
        layout->TakeRegisterNumber();
        (*nodesSlot)->SetRootValue(k, k);
        if (k < map->count) map->entries[k] = k;
    }
    return status;
}
