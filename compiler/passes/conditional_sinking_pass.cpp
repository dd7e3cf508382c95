#include "compiler/passes/conditional_sinking_pass.h"

#include <algorithm>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/dataflow/dataflow_sets.h"

namespace {

bool IsRegister(const IROperand& o) { return o.registerCount != 0 && !o.IsImmediate(); }

bool IsMessageOfInterest(uint32_t kind) { return kind == 19 || kind == 20 || kind == 26; }

bool Contains(const ConditionalSinkingPass::InstructionList& list, const IRInstruction* i) {
    return std::find(list.begin(), list.end(), i) != list.end();
}

}  // namespace

uint32_t BlockMessageStateTable::Lookup(uint32_t block, uint32_t kind, uint32_t index) const {
    if (block >= blocks.size()) return 0;
    const uint32_t base = kind == 19 ? sectionBase[0] : kind == 20 ? sectionBase[1]
                          : kind == 26 ? sectionBase[2] : 0;
    const uint64_t at = kind == 19 || kind == 20 || kind == 26 ? uint64_t{base} + index : 0;
    return at < blocks[block].size() ? blocks[block][at] : 0;
}

bool ConditionalSinkingPass::DependsOnOpcode703Or704(IRInstruction* i, uint32_t depth) {
    if (i->opcode == 703 || i->opcode == 704) return true;
    if (depth == 0 || i->block == nullptr || i->block->divergenceRegion == 0) return false;
    for (uint32_t s = i->sourceCount; s-- > 0;) {
        const IROperand& o = i->Source(s);
        if (!IsRegister(o)) continue;
        IRInstruction* d = useDefTable->GetDefiningInstruction(o.value);
        if (d != nullptr && DependsOnOpcode703Or704(d, depth - 1)) return true;
    }
    return false;
}

CompilerStatus ConditionalSinkingPass::FindTarget(IRBlock* b, const BlockMessageStateTable* table,
                                                  IRInstruction* i, InstructionList* users,
                                                  BlockList* path, IRBlock** target) {
    *target = nullptr;
    const uint32_t kind = i->GetMessageParamA();
    const bool message = IsMessageOfInterest(kind);
    const uint32_t surface = message ? i->GetSurfaceIndex() : 0;
    uint32_t state = 0;
    if (message) {
        if (table == nullptr || !table->describesMessages) return kStatusOk;
        state = table->Lookup(b->id, kind, surface);
    }
    if (!i->IsPlainComputation() || (message && i->GetMessageParamB() != state)) return kStatusOk;

    BlockList handled;
    bool firstGroup9 = true;
    for (uint32_t d = 0; d < i->destinationCount; ++d) {
        const IROperand& o = i->Destination(d);
        if (!IsRegister(o) || i->IsFixedRegisterDestination(d)) continue;
        for (uint32_t u = 0; u < useDefTable->CountUses(o.value); ++u) {
            IRInstruction* user = useDefTable->GetUse(o.value, u);
            if (user == nullptr) return kStatusFailed;
            if (user->IsOpcodeGroup9() && firstGroup9) {
                firstGroup9 = false;
                if (DependsOnOpcode703Or704(i, 3)) return kStatusOk;
            }
            if (!Contains(*users, user)) users->push_back(user);
            IRBlock* w = user->block;
            if (w == nullptr || w == b || b->conditionalDepth >= w->conditionalDepth)
                return kStatusOk;
            if (std::find(handled.begin(), handled.end(), w) != handled.end()) continue;
            handled.push_back(w);
            BlockList chain;  // from w up to b's child
            IRBlock* x = w;
            while (x != nullptr && x != b) {
                chain.push_back(x);
                x = x->dominatorParent;
            }
            if (x == nullptr) return kStatusOk;
            std::reverse(chain.begin(), chain.end());
            if (handled.size() == 1) {
                *path = chain;
            } else {
                uint32_t k = 0;
                while (k < path->size() && k < chain.size() && (*path)[k] == chain[k]) ++k;
                path->resize(k);
            }
            if (path->empty()) return kStatusOk;
        }
    }
    if (path->empty()) return kStatusOk;
    uint32_t at = static_cast<uint32_t>(path->size() - 1);
    IRBlock* l = (*path)[at];
    if (l->conditionalDepth <= b->conditionalDepth) return kStatusOk;
    IRBlock* chosen = nullptr;
    if (l->loopDepth == b->loopDepth) {
        chosen = l;
    } else if (!message) {
        for (uint32_t k = at + 1; k-- > 0 && chosen == nullptr;)
            if ((*path)[k]->loopDepth == b->loopDepth) chosen = (*path)[k];
    } else {
        for (uint32_t k = at;; --k) {
            IRBlock* x = (*path)[k];
            if (table->Lookup(x->id, kind, surface) != state) {
                chosen = x;
                break;
            }
            if (k == 0) break;
            if ((*path)[k - 1]->loopDepth == b->loopDepth) {
                chosen = (*path)[k - 1];
                break;
            }
        }
    }
    if (chosen == nullptr || chosen->conditionalDepth <= b->conditionalDepth) return kStatusOk;
    *target = chosen;
    users->erase(std::remove_if(users->begin(), users->end(),
                                [chosen](IRInstruction* u) { return u->block != chosen; }),
                 users->end());
    // The path runs from b's child down to the target.
    path->resize(std::find(path->begin(), path->end(), chosen) - path->begin() + 1);
    return kStatusOk;
}

void ConditionalSinkingPass::UpdatePathLiveness(IRInstruction* i, const BlockList& path,
                                                std::vector<uint32_t>* pressure) {
    if (path.size() < 2) return;
    const auto adjust = [&](IRBlock* x, bool liveOut) {
        for (uint32_t d = 0; d < i->destinationCount; ++d) {
            const IROperand& o = i->Destination(d);
            if (!IsRegister(o)) continue;
            if (LiveInRegular(x).TestBit(o.value)) {
                (*pressure)[x->id] -= o.registerCount;
                LiveInRegular(x).ClearBit(o.value);
            }
            if (liveOut) LiveOutRegular(x).ClearBit(o.value);
        }
        for (uint32_t s = 0; s < i->sourceCount; ++s) {
            const IROperand& o = i->Source(s);
            if (!IsRegister(o)) continue;
            if (!LiveInRegular(x).TestBit(o.value)) {
                (*pressure)[x->id] += o.registerCount;
                LiveInRegular(x).SetBit(o.value);
            }
            if (liveOut) LiveOutRegular(x).SetBit(o.value);
        }
    };
    IRBlock* b = path.front();
    for (uint32_t d = 0; d < i->destinationCount; ++d)
        if (IsRegister(i->Destination(d))) LiveOutRegular(b).ClearBit(i->Destination(d).value);
    for (uint32_t s = 0; s < i->sourceCount; ++s)
        if (IsRegister(i->Source(s))) LiveOutRegular(b).SetBit(i->Source(s).value);
    for (uint32_t k = 1; k + 1 < path.size(); ++k) adjust(path[k], true);
    adjust(path.back(), false);
}

CompilerStatus ConditionalSinkingPass::SinkBlock(IRBlock* b, const BlockMessageStateTable* table,
                                                 std::vector<uint32_t>* pressure) {
    InstructionList users;
    BlockList path;
    for (IRPosition node = b->End()->previous; node != b->End();) {
        IRPosition previous = node->previous;
        IRInstruction* i = node->instruction;
        users.clear();
        path.clear();
        IRBlock* target = nullptr;
        CompilerStatus status = FindTarget(b, table, i, &users, &path, &target);
        if (!StatusSucceeded(status)) return status;
        if (target != nullptr) {
            IRPosition stop = target->End();
            for (IRPosition t = target->End()->previous; t != target->End(); t = t->previous) {
                IRInstruction* x = t->instruction;
                users.erase(std::remove(users.begin(), users.end(), x), users.end());
                if (x->kindId == 32 ||
                    (x->kindId == 3 && x->IsControlFlowInstruction() && x->opcode == 53)) {
                    stop = t;
                    break;
                }
            }
            bool inserted = false;
            if (stop != target->End() && users.empty()) {
                status = target->InsertInstructionAfter(&stop, i);
                inserted = true;
            } else if (stop == target->End()) {
                status = target->InsertInstructionBefore(target->Begin(), i);
                inserted = true;
            }
            if (!StatusSucceeded(status)) return status;
            if (inserted) {
                path.insert(path.begin(), b);
                UpdatePathLiveness(i, path, pressure);
                b->instructions.Unlink(node);
                ++changeCount;
            }
        }
        node = previous;
    }
    return kStatusOk;
}

CompilerStatus ConditionalSinkingPass::Run(BlockMessageStateTable* const* tables) {
    for (uint32_t f = 0; f < FunctionCount(); ++f) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(f, &graph) || graph == nullptr) continue;
        std::vector<uint32_t> pressure(graph->BlockCount(), 0);
        uint32_t oldPeak = 0;
        for (uint32_t b = 0; b < graph->BlockCount(); ++b) {
            IRBlock* block = graph->Block(b);
            const BitSet& in = LiveInRegular(block);
            uint32_t sum = 0;
            for (uint32_t v = in.FindNextSetBit(0); v < in.Size(); v = in.FindNextSetBit(v + 1)) {
                IRInstruction* d = useDefTable->GetDefiningInstruction(v);
                uint32_t count = 1;
                for (uint32_t k = 0; d != nullptr && k < d->AllDestinationCount(); ++k)
                    if (IsRegister(d->Destination(k)) && d->Destination(k).value == v)
                        count = d->Destination(k).registerCount;
                sum += count;
            }
            if (block->id < pressure.size()) pressure[block->id] = sum;
            oldPeak = std::max(oldPeak, sum);
        }
        const uint32_t before = changeCount;
        const BlockMessageStateTable* table = tables != nullptr ? tables[f] : nullptr;
        for (uint32_t k = graph->backwardOrder.size; k-- > 0;) {
            IRBlock* block = graph->FindBlockById(graph->backwardOrder.data[k]);
            if (block == nullptr || block->InstructionCount() == 0) continue;
            const CompilerStatus status = SinkBlock(block, table, &pressure);
            if (!StatusSucceeded(status)) return status;
        }
        if (changeCount != before) {
            const uint32_t newPeak =
                pressure.empty() ? 0 : *std::max_element(pressure.begin(), pressure.end());
            pressureIncrease = std::max(pressureIncrease, static_cast<int32_t>(newPeak - oldPeak));
        }
    }
    return kStatusOk;
}

CompilerStatus CreateConditionalSinkingPass(IRProgram* program, ConditionalSinkingPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseConditionalSinkingPass(ConditionalSinkingPass** holder) { ReleaseBackEndPass(holder); }

CompilerStatus RunConditionalSinking(IRProgram* program, BlockMessageStateTable* const* tables,
                                     uint8_t* moved, uint32_t* increase) {
    return RunBackEndPass<ConditionalSinkingPass>(program, [&](ConditionalSinkingPass* p) {
        const CompilerStatus status = p->Run(tables);
        *moved = p->changeCount != 0 ? 1 : 0;
        *increase = *moved && p->pressureIncrease > 0 ? static_cast<uint32_t>(p->pressureIncrease)
                                                      : 0;
        return status;
    });
}
