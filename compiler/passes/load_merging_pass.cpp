#include "compiler/passes/load_merging_pass.h"

#include <new>
#include <unordered_set>
#include <vector>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ilopt/backend_context.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/register_layout.h"
#include "compiler/passes/chunked_stack.h"
#include "compiler/passes/pass_fields.h"

namespace {

constexpr uint8_t kSubRegisterFlag = kOperandScalar;

bool SameKey(const LoadCandidate& a, const LoadCandidate& b) {
    return a.surface == b.surface && a.trailingFlag == b.trailingFlag &&
           a.trailingRegister == b.trailingRegister &&
           a.trailingSubRegister == b.trailingSubRegister && a.baseRegister == b.baseRegister &&
           a.baseSubRegister == b.baseSubRegister && a.subRegisterValid == b.subRegisterValid &&
           a.simdWidth == b.simdWidth && a.opcode == b.opcode;
}

void FreeGroup(LoadGroup* group) {
    for (auto* n = group->candidates.Begin(); n != group->candidates.End(); n = n->next)
        delete n->value;
    group->candidates.Clear();
    delete group;
}

void FreeGroups(PooledWorkList<LoadGroup>* list) {
    for (auto* n = list->Begin(); n != list->End(); n = n->next) FreeGroup(n->value);
    list->Clear();
}

void SetImmediate(IROperand* operand, uint32_t value) {
    operand->value = value;
    operand->registerCount = 0;
    operand->flags = static_cast<uint8_t>((operand->flags & ~(kOperandAbsolute | kOperandNegate)) |
                                          kOperandImmediate);
}

// Whether a merge (a join of values from several paths) is among the
// producers of i, transitively. The merged load reads its address in all
// channels, so every producer of the address would run without the channel
// mask; a merge's incoming copies sit on the paths into it, which the thread
// also passes with no channel on (after a loop's last break, say), and an
// unmasked copy there overwrites the value the other path left.
bool ProducersMeetAMerge(IRUseDefTable* table, IRInstruction* i) {
    std::vector<IRInstruction*> work = {i};
    std::unordered_set<IRInstruction*> seen;
    while (!work.empty()) {
        IRInstruction* x = work.back();
        work.pop_back();
        if (x == nullptr || !seen.insert(x).second) continue;
        if (x->opcode == kIROpcodeMergeA || x->opcode == kIROpcodeMergeB) return true;
        for (uint32_t k = 0; k < x->AllSourceCount(); ++k) {
            const IROperand& o = x->Source(k);
            if (o.IsPresent() && !o.IsImmediate())
                work.push_back(table->GetDefiningInstruction(o.value));
        }
    }
    return false;
}

}  // namespace

CompilerStatus LoadMergingPass::CollectCandidates(IRBlock* block,
                                                  PooledWorkList<LoadCandidate>* candidates) {
    for (IRPosition node = block->Begin(); node != block->End(); node = node->next) {
        IRInstruction* load = node->instruction;
        if (load->kindId != 0 || (load->opcode != 3 && load->opcode != 4)) continue;
        auto* kind0 = static_cast<Kind0Instruction*>(load);
        const uint32_t k = load->GetLeadingRegisterCount();
        const uint32_t offsetIndex = load->opcode == 3 ? k : k + 1;
        if (offsetIndex >= load->sourceCount) continue;
        // The merged load takes the offsets as immediates: a load whose
        // offset is a register cannot join it.
        const IROperand& offset = load->Source(offsetIndex);
        if (!offset.IsImmediate()) continue;
        LoadCandidate c;
        c.block = block;
        c.load = load;
        c.simdWidth = load->simdWidth;
        c.surface = kind0->GetWordA();
        c.component = static_cast<uint8_t>(kind0->GetWordB());
        c.opcode = load->opcode;
        c.offset = offset.value;
        if (load->opcode == 4) {
            const IROperand& address = load->Source(k);
            IRInstruction* d = useDefTable->GetDefiningInstruction(address.value);
            // An address without a definition leaves the load alone, and so
            // does one that a merge produces.
            if (d == nullptr || ProducersMeetAMerge(useDefTable, d)) continue;
            if (d->kindId != 16 || d->IsImmediateLoad() || d->sourceCount != 2 ||
                !d->Source(1).IsImmediate())
                continue;
            const uint32_t immediate = d->Source(1).value;
            uint32_t step;
            if (d->opcode == 338)
                step = 1u << (immediate % 32);
            else if (d->opcode == 334 || d->opcode == 357)
                step = immediate;
            else
                continue;
            const IROperand& base = d->Source(0);
            c.baseRegister = base.value;
            c.subRegisterValid = (base.flags & kSubRegisterFlag) != 0;
            c.baseSubRegister = c.subRegisterValid ? base.subRegister : UINT32_MAX;
            for (uint32_t guard = 0; guard < 1024; ++guard) {
                IRInstruction* move = useDefTable->GetDefiningInstruction(c.baseRegister);
                if (move == nullptr || move->kindId != 0 || move->opcode != 18 ||
                    move->sourceCount == 0)
                    break;
                const IROperand& from = move->Source(0);
                c.baseRegister = from.value;
                c.subRegisterValid = (from.flags & kSubRegisterFlag) != 0;
                c.baseSubRegister = c.subRegisterValid ? from.subRegister : UINT32_MAX;
            }
            if (address.registerCount != 0 && d->destinationCount != 0 &&
                d->Destination(d->destinationCount - 1).registerCount != 0) {
                if (d->Destination(d->destinationCount - 1).value != address.value)
                    return kStatusOk;
                if ((step & 3) != 0) continue;
            } else {
                continue;
            }
        }
        if (load->HasTrailingParameterSource() != 0) {
            const uint32_t t = load->GetTrailingParameterSourceIndex();
            if (t < load->AllSourceCount()) {
                c.trailingFlag = 1;
                c.trailingRegister = load->Source(t).value;
                c.trailingSubRegister = load->Source(t).subRegister;
            }
        }
        LoadCandidate* record = new (std::nothrow) LoadCandidate(c);
        if (record == nullptr || candidates->PushBack(record) == nullptr) {
            delete record;
            return kStatusOutOfMemory;
        }
    }
    return kStatusOk;
}

LoadGroup* LoadMergingPass::FindGroup(PooledWorkList<LoadGroup>* available,
                                      const LoadCandidate& candidate, uint32_t inScope,
                                      uint32_t mode) {
    const bool blockOnly = mode == 1 || mode == 2;
    if (available->count == 0 || (blockOnly && inScope == 0)) return nullptr;
    const uint8_t bit = static_cast<uint8_t>(1u << (candidate.component & 7));
    for (auto* n = available->End()->previous; n != available->End(); n = n->previous) {
        LoadGroup* g = n->value;
        const bool scoped = inScope > 0;
        if (SameKey(g->key, candidate)) {
            if (g->pair == 0) {
                if (candidate.offset == g->firstOffset) {
                    g->secondWord |= bit;
                    return g;
                }
                if (mode == 5 || (scoped && mode != 1)) {
                    g->pairMask = static_cast<uint8_t>((0x10u << (candidate.component & 3)) |
                                                       (g->secondWord & 0xFF));
                    g->secondWord = candidate.offset;
                    g->pair = 1;
                    return g;
                }
            } else if (scoped || mode == 4 || mode == 5) {
                if (candidate.offset == g->firstOffset) {
                    g->pairMask |= static_cast<uint8_t>(1u << (candidate.component & 3));
                    return g;
                }
                if (candidate.offset == g->secondWord) {
                    g->pairMask |= static_cast<uint8_t>(1u << ((candidate.component & 3) + 4));
                    return g;
                }
            }
        }
        if (inScope > 0) {
            --inScope;
            if (blockOnly && inScope == 0) break;
        }
    }
    return nullptr;
}

bool LoadMergingPass::InsertGroup(PooledWorkList<LoadGroup>* available,
                                  PooledWorkList<LoadGroup>::Node* position, LoadGroup* group) {
    return available->InsertBefore(position, group) != nullptr;
}

CompilerStatus LoadMergingPass::GroupFunction(ControlFlowGraph* graph, uint32_t mode,
                                              PooledWorkList<LoadGroup>* result) {
    if (graph->entry == nullptr) return kStatusOk;
    ChunkedStack<IRBlock*> blocks;
    ChunkedStack<uint32_t> nextChild;
    ChunkedStack<uint32_t> scopeCounts;
    PooledWorkList<LoadGroup> available;
    PooledWorkList<LoadCandidate> candidates;
    CompilerStatus status = kStatusOk;
    const auto enter = [&](IRBlock* block) -> CompilerStatus {
        if (!blocks.Push(block) || !nextChild.Push(block->dominatorChildren.count) ||
            !scopeCounts.Push(0))
            return kStatusOutOfMemory;
        CompilerStatus collected = CollectCandidates(block, &candidates);
        for (auto* n = candidates.Begin(); n != candidates.End(); n = n->next) {
            LoadCandidate* c = n->value;
            n->value = nullptr;
            if (!StatusSucceeded(collected)) {
                delete c;
                continue;
            }
            uint32_t scope = scopeCounts.Pop();
            LoadGroup* g = FindGroup(&available, *c, scope, mode);
            if (g != nullptr) {
                if (g->candidates.PushBack(c) == nullptr) {
                    delete c;
                    collected = kStatusOutOfMemory;
                }
            } else if (c->load->uniformityValue != 0) {
                delete c;
            } else {
                g = new (std::nothrow) LoadGroup();
                if (g == nullptr || g->candidates.PushBack(c) == nullptr ||
                    !InsertGroup(&available, available.End(), g)) {
                    if (g != nullptr) g->candidates.Clear();
                    delete g;
                    delete c;
                    collected = kStatusOutOfMemory;
                } else {
                    g->key = *c;
                    g->firstOffset = c->offset;
                    g->secondWord = 1u << (c->component & 7);
                    ++scope;
                }
            }
            scopeCounts.Push(scope);
        }
        candidates.Clear();
        return collected;
    };
    status = enter(graph->entry);
    while (StatusSucceeded(status) && !blocks.Empty()) {
        IRBlock* top = blocks.Top();
        const uint32_t left = nextChild.Pop();
        if (left != 0) {
            if (!nextChild.Push(left - 1)) {
                status = kStatusOutOfMemory;
                break;
            }
            status = enter(top->dominatorChildren.data[left - 1]);
            continue;
        }
        blocks.Pop();
        // The block's groups leave the scope, most recent first.
        for (uint32_t g = scopeCounts.Pop(); g > 0 && available.count != 0; --g) {
            if (result->PushBack(available.PopBack()) == nullptr) {
                status = kStatusOutOfMemory;
                break;
            }
        }
    }
    // What a failure left on the walk is freed here.
    FreeGroups(&available);
    return status;
}

CompilerStatus LoadMergingPass::CreateMergedLoad(LoadGroup* group, uint32_t* opcode,
                                                 IRInstruction** out) {
    const BackendContext* context = program->backendContext;
    const bool pair = group->pair != 0;
    if (pair)
        *opcode = group->key.opcode == 3                                  ? 5
                  : (context != nullptr && context->CapabilityBit(35, 4)) ? 104
                                                                          : 6;
    else
        *opcode = group->key.opcode == 3 ? 7 : 9;
    const uint8_t width = pair ? 8 : 1;
    IRInstruction* load = nullptr;
    CompilerStatus status = CreateKind0InstructionWithParam(
        arena, *opcode, width, 1, group->key.trailingFlag, 0, 0, &load, platform);
    if (!StatusSucceeded(status)) return status;
    FixedRegisterNumbering numbering{registerLayout->PayloadRegisterLimit(), 0};
    load->NumberFixedDestinationsFromBase(&numbering);
    registerLayout->registersAfterPayload += numbering.counter;
    // The loaded register is written whole: with no write mask the
    // liveness analyses would take the load for dead and drop it.
    if (load->destinationCount != 0) load->Destination(0).channel = kFullWriteMask;
    auto* merged = static_cast<Kind0Instruction*>(load);
    merged->combiningExcluded = 1;
    const uint32_t first = load->GetLeadingRegisterCount() + (*opcode == 5 || *opcode == 7 ? 0 : 1);
    if (first + (pair ? 2 : 1) > load->sourceCount) {
        ReleaseInstructionReference(&load);
        return kStatusFailed;
    }
    SetImmediate(&load->Source(first), group->firstOffset);
    if (pair) {
        SetImmediate(&load->Source(first + 1), group->secondWord);
        merged->dualOffset = 1;
        merged->componentMask = group->pairMask;
    } else {
        merged->componentMask = static_cast<uint8_t>(group->secondWord);
    }
    *out = load;
    return kStatusOk;
}

CompilerStatus LoadMergingPass::SplitAddress(LoadGroup* group, uint32_t registerCount,
                                             LoadCandidate* first, uint32_t* address) {
    IRInstruction* split = nullptr;
    // n destinations of one register each.
    CompilerStatus status =
        CreateKind2Instruction(arena, 50, group->key.simdWidth, registerCount, 1, &split, platform);
    if (!StatusSucceeded(status)) return status;
    if (split->sourceCount == 0 || split->destinationCount < registerCount) {
        ReleaseInstructionReference(&split);
        return kStatusFailed;
    }
    split->Source(0).value = *address;
    split->Source(0).channel = kIdentitySwizzle;
    const uint32_t fresh = TakeFreshRegister(registerLayout, registerCount);
    // Each part is written whole: with no write mask the liveness analyses
    // would take the split for dead and drop it, leaving the merged load's
    // address unwritten.
    for (uint32_t d = 0; d < registerCount; ++d) {
        split->Destination(d).value = fresh + d;
        split->Destination(d).channel = kFullWriteMask;
    }
    split->flags |= 0x20;
    IRPosition at = PositionOf(first->block, first->load);
    if (at == first->block->End()) {
        ReleaseInstructionReference(&split);
        return kStatusFailed;
    }
    status = first->block->InsertInstructionBefore(at, split);
    if (!StatusSucceeded(status)) return status;
    *address = fresh;
    return kStatusOk;
}

CompilerStatus LoadMergingPass::ReplaceLoad(LoadCandidate* candidate, IRInstruction* replacement) {
    IRBlock* block = candidate->block;
    const IRPosition at = PositionOf(block, candidate->load);
    if (at == block->End()) {
        ReleaseInstructionReference(&replacement);
        return kStatusFailed;
    }
    const CompilerStatus status = block->InsertInstructionBefore(at, replacement);
    if (!StatusSucceeded(status)) return status;
    candidate->load = nullptr;
    return block->EraseInstruction(at);
}

CompilerStatus LoadMergingPass::RewriteGroups(ControlFlowGraph*,
                                              PooledWorkList<LoadGroup>* result) {
    CompilerStatus status = kStatusOk;
    for (auto* n = result->Begin(); n != result->End() && StatusSucceeded(status); n = n->next) {
        LoadGroup* group = n->value;
        uint32_t opcode = 0;
        IRInstruction* merged = nullptr;
        status = CreateMergedLoad(group, &opcode, &merged);
        ++changeCount;
        if (!StatusSucceeded(status)) break;
        const uint32_t r = TakeFreshRegister(registerLayout, 1);
        LoadCandidate* first = group->candidates.Begin()->value;
        IRInstruction* f = first->load;
        static_cast<Kind0Instruction*>(merged)->SetWordA(group->key.surface);
        merged->Destination(0).value = r;
        merged->scalarFlag = f->scalarFlag;
        if (group->key.trailingFlag != 0) {
            const uint32_t t = merged->GetTrailingParameterSourceIndex();
            if (t < merged->AllSourceCount()) {
                IROperand& p = merged->Source(t);
                p.value = group->key.trailingRegister;
                p.flags |= kSubRegisterFlag;
                p.subRegister = static_cast<uint8_t>(group->key.trailingSubRegister);
            }
        }
        const uint32_t leading = merged->GetLeadingRegisterCount();
        if (leading != 0) {
            const uint32_t total = registerLayout->PayloadRegisterLimit();
            const uint32_t header = registerLayout->headerRegister;
            merged->Source(0).value = f->GetLeadingRegisterCount() != 0 ? f->Source(0).value
                                      : header < total                  ? header
                                                                        : 0;
        }
        if (opcode == 6 || opcode == 9 || opcode == 104) {
            const IROperand& fAddress = f->Source(f->GetLeadingRegisterCount());
            IRInstruction* d = useDefTable->GetDefiningInstruction(fAddress.value);
            if (d != nullptr && d->uniformityValue == 0) {
                status = d->MarkTransitiveProducers(useDefTable);
                if (!StatusSucceeded(status)) break;
            }
            uint32_t address = group->key.baseRegister;
            if (fAddress.registerCount > 1 && group->key.subRegisterValid == 0) {
                status = SplitAddress(group, fAddress.registerCount, first, &address);
                if (!StatusSucceeded(status)) break;
            }
            IROperand& a = merged->Source(leading);
            a.value = address;
            if (group->key.subRegisterValid != 0) {
                a.flags |= kSubRegisterFlag;
                a.subRegister = static_cast<uint8_t>(group->key.baseSubRegister);
            }
        }
        // Each load becomes a component move from the merged result; the
        // merged load takes the first load's place.
        bool placed = false;
        for (auto* c = group->candidates.Begin();
             c != group->candidates.End() && StatusSucceeded(status); c = c->next) {
            LoadCandidate* candidate = c->value;
            IRInstruction* load = candidate->load;
            IRInstruction* move = nullptr;
            status = CreateKind0Instruction(arena, 28, group->key.simdWidth,
                                            load->Destination(0).registerCount, &move, platform);
            if (!StatusSucceeded(status)) break;
            move->Destination(0) = load->Destination(0);
            IROperand& s = move->Source(0);
            s.value = r;
            s.subRegister = candidate->component;
            if (group->pair != 0 && candidate->offset == group->secondWord &&
                candidate->offset != group->firstOffset)
                s.subRegister = static_cast<uint8_t>(s.subRegister + 4);
            s.flags |= kSubRegisterFlag;
            move->scalarFlag = load->scalarFlag;
            if (!placed) {
                IRBlock* block = candidate->block;
                IRPosition at = PositionOf(block, load);
                if (at == block->End()) {
                    ReleaseInstructionReference(&move);
                    status = kStatusFailed;
                    break;
                }
                status = block->InsertInstructionBefore(at, merged);
                merged = nullptr;
                placed = true;
                if (!StatusSucceeded(status)) {
                    ReleaseInstructionReference(&move);
                    break;
                }
            }
            status = ReplaceLoad(candidate, move);
            if (StatusSucceeded(status)) ++resultCount;
        }
        if (merged != nullptr) ReleaseInstructionReference(&merged);
    }
    FreeGroups(result);
    return status;
}

CompilerStatus LoadMergingPass::Run(uint32_t mode) {
    if (mode > 5) return kStatusFailed;
    PooledWorkList<LoadGroup> result;
    for (uint32_t f = 0; f < FunctionCount(); ++f) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(f, &graph) || graph == nullptr) continue;
        CompilerStatus status = GroupFunction(graph, mode, &result);
        if (StatusSucceeded(status)) status = RewriteGroups(graph, &result);
        FreeGroups(&result);
        if (!StatusSucceeded(status)) return status;
    }
    return changeCount != 0 ? RemoveDeadCode() : kStatusOk;
}

CompilerStatus CreateLoadMergingPass(IRProgram* program, LoadMergingPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseLoadMergingPass(LoadMergingPass** holder) {
    ReleaseBackEndPass(holder);
}

CompilerStatus RunLoadMerging(IRProgram* program, uint32_t mode, uint32_t* replaced) {
    return RunBackEndPass<LoadMergingPass>(program, [mode, replaced](LoadMergingPass* p) {
        const CompilerStatus status = p->Run(mode);
        *replaced = p->resultCount;
        return status;
    });
}
