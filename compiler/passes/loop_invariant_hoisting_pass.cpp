#include "compiler/passes/loop_invariant_hoisting_pass.h"

#include <algorithm>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_root_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/conditional_sinking_pass.h"
#include "compiler/passes/dataflow/dataflow_sets.h"

namespace {

bool IsRegister(const IROperand& o) { return o.registerCount != 0 && !o.IsImmediate(); }

bool IsMessageOfInterest(uint32_t kind) { return kind == 19 || kind == 20 || kind == 26; }

// The header flag that says the header is its own first body block.
bool HeaderIsFirstBody(const IRBlock* b) { return b->thirdLoopFlag != 0; }

bool IsPlainMove(const IRInstruction* i) {
    return i->kindId == 0 && (i->opcode == kIROpcodeMove || i->opcode == kIROpcodeMoveAlt);
}

}  // namespace

int32_t LoopInvariantHoistingPass::PressureCost(IRInstruction* i, const HoistLoop* p) {
    int32_t cost = 0;
    for (uint32_t d = 0; d < i->destinationCount; ++d)
        if (IsRegister(i->Destination(d))) cost += i->Destination(d).registerCount;
    for (uint32_t s = i->sourceCount; s-- > 0;) {
        const IROperand& o = i->Source(s);
        if (!IsRegister(o) || LiveOutRegular(p->last).TestBit(o.value)) continue;
        bool usedLater = false;
        for (uint32_t u = 0; u < useDefTable->CountUses(o.value) && !usedLater; ++u) {
            IRInstruction* user = useDefTable->GetUse(o.value, u);
            usedLater = user != nullptr && user != i && user->block != nullptr &&
                        user->block->forwardOrder >= p->first->forwardOrder;
        }
        if (!usedLater) cost -= o.registerCount;
    }
    return cost;
}

CompilerStatus LoopInvariantHoistingPass::FindTarget(HoistLoop* l, IRInstruction* i, IRBlock* s,
                                                     uint8_t* movable, HoistLoop** target,
                                                     Work* work) {
    *movable = 0;
    *target = nullptr;
    const uint32_t kind = i->GetMessageParamA();
    const bool message = IsMessageOfInterest(kind);
    const uint32_t surface = message ? i->GetSurfaceIndex() : 0;
    uint32_t e = 0;
    if (message) {
        if (work->table == nullptr || !work->table->describesMessages) return kStatusOk;
        e = work->table->Lookup(l->first->id, kind, surface);
        if (work->table->Lookup(l->last->id, kind, surface) != e) return kStatusOk;
    }
    if (!i->IsPlainComputation()) return kStatusOk;
    const auto loopOf = [work](const IRBlock* b) -> HoistLoop* {
        return b != nullptr && b->id < work->loopOf.size() ? work->loopOf[b->id] : nullptr;
    };
    HoistLoop* inner = loopOf(s);
    const IRBlock* deepest = nullptr;
    const uint32_t declared = registerLayout != nullptr ? registerLayout->fixedRegisterCount : 0;
    for (uint32_t j = 0; j < i->AllSourceCount(); ++j) {
        const IROperand& o = i->Source(j);
        if (!IsRegister(o)) continue;
        if (work->registerMap.size() <= j) work->registerMap.resize(j + 1, 0);
        uint32_t r = o.value;
        IRInstruction* d = useDefTable->GetDefiningInstruction(r);
        while (d != nullptr && IsPlainMove(d) && d->AllSourceCount() != 0 &&
               IsRegister(d->Source(0))) {
            r = d->Source(0).value;
            d = useDefTable->GetDefiningInstruction(r);
        }
        work->registerMap[j] = r;
        if (d == nullptr) {
            if (r >= declared) return kStatusOk;
            continue;
        }
        if (d->block == nullptr) return kStatusOk;
        for (HoistLoop* x = loopOf(d->block); x != nullptr; x = x->parent)
            if (x == inner) return kStatusOk;
        if (deepest == nullptr || d->block->loopDepth > deepest->loopDepth) deepest = d->block;
    }
    const uint32_t g = deepest != nullptr ? deepest->loopDepth : 0;
    HoistLoop* p = l;
    int32_t sum = 0;
    for (;;) {
        sum += PressureCost(i, p);
        if (static_cast<int64_t>(budget) <
            static_cast<int64_t>(p->addedPressure) + sum + static_cast<int64_t>(p->maximumPressure)) {
            // Over budget at the loop itself: stay; further out: stop at the
            // last level that had room.
            if (p == l) return kStatusOk;
            HoistLoop* child = l;
            while (child->parent != p) child = child->parent;
            p = child;
            break;
        }
        if (p->depth >= 1 && p->depth - 1 < work->pressure.size())
            work->pressure[p->depth - 1] = static_cast<uint32_t>(sum);
        if (p->depth <= g + 1 || p->parent == nullptr) break;
        HoistLoop* parent = p->parent;
        if (message && (work->table->Lookup(parent->last->id, kind, surface) != e ||
                        work->table->Lookup(parent->first->id, kind, surface) != e))
            break;
        if (parent->marker != 0) break;
        p = parent;
    }
    *movable = 1;
    *target = p;
    return kStatusOk;
}

CompilerStatus LoopInvariantHoistingPass::MoveInstruction(IRBlock* s, IRPosition* cursor,
                                                          HoistLoop* p, Work* work) {
    IRPosition node = *cursor;
    IRInstruction* i = node->instruction;
    bool liveOut = false;
    for (uint32_t d = 0; d < i->destinationCount; ++d) {
        const IROperand& o = i->Destination(d);
        if (IsRegister(o) && !i->IsFixedRegisterDestination(d) &&
            LiveOutRegular(p->last).TestBit(o.value))
            liveOut = true;
    }
    CompilerStatus status = i->UnregisterFromUseDefTable(useDefTable);
    if (!StatusSucceeded(status)) return status;
    // The node before the instruction, or the block's end when it was first.
    IRPosition before = node->previous;
    s->instructions.Unlink(node);
    status = p->preHeader->InsertInstructionBefore(p->insertion, i);
    if (!StatusSucceeded(status)) return status;
    if (liveOut) {
        for (uint32_t d = 0; d < i->destinationCount; ++d) {
            IROperand& o = i->Destination(d);
            if (!IsRegister(o) || i->IsFixedRegisterDestination(d)) continue;
            IRInstruction* copy = nullptr;
            status = CreateKind0Instruction(arena, kIROpcodeMove,
                                            static_cast<uint8_t>(std::max<uint32_t>(i->simdWidth, 4)),
                                            o.registerCount, &copy, platform);
            if (!StatusSucceeded(status)) return status;
            copy->flags = i->flags;
            copy->channelGroup = i->channelGroup;
            const uint8_t bits = o.flags & 0xE0;
            copy->Destination(0).flags = static_cast<uint8_t>((copy->Destination(0).flags & 0x1F) | bits);
            copy->Source(0).flags = static_cast<uint8_t>((copy->Source(0).flags & 0x1F) | bits);
            const uint32_t fresh = TakeFreshRegister(registerLayout, 1);
            // The kind leaves the operands bare; the copy moves the whole
            // value, or the liveness run after the pass would take it for dead.
            copy->Destination(0).value = o.value;
            copy->Destination(0).channel = kFullWriteMask;
            copy->Source(0).value = fresh;
            copy->Source(0).channel = kIdentitySwizzle;
            o.value = fresh;
            // The copy takes the instruction's old place.
            status = s->InsertInstructionBefore(before == s->End() ? s->Begin() : before->next, copy);
            if (!StatusSucceeded(status)) return status;
            before = before == s->End() ? s->Begin() : before->next;
        }
    }
    status = i->UnregisterFromUseDefTable(useDefTable);
    for (uint32_t j = 0; j < i->AllSourceCount() && StatusSucceeded(status); ++j) {
        IROperand& o = i->Source(j);
        if (IsRegister(o) && j < work->registerMap.size()) o.value = work->registerMap[j];
    }
    if (StatusSucceeded(status)) status = i->RegisterInUseDefTable(useDefTable);
    changeCount += 1 + s->loopDepth - p->depth;
    *cursor = before == s->End() ? s->Begin() : before->next;
    return status;
}

CompilerStatus LoopInvariantHoistingPass::HoistFromLoop(HoistLoop* l, Work* work) {
    for (IRBlock* s : l->blocks) {
        for (IRPosition cursor = s->Begin(); cursor != s->End();) {
            std::fill(work->pressure.begin(), work->pressure.end(), 0);
            uint8_t movable = 0;
            HoistLoop* target = nullptr;
            CompilerStatus status = FindTarget(l, cursor->instruction, s, &movable, &target, work);
            if (!StatusSucceeded(status)) return status;
            if (!movable) {
                cursor = cursor->next;
                continue;
            }
            status = MoveInstruction(s, &cursor, target, work);
            if (!StatusSucceeded(status)) return status;
            for (HoistLoop* x = l; x != nullptr; x = x->parent)
                if (x->depth >= 1 && x->depth - 1 < work->pressure.size())
                    x->addedPressure += work->pressure[x->depth - 1];
        }
    }
    return kStatusOk;
}

CompilerStatus LoopInvariantHoistingPass::HoistFunction(ControlFlowGraph* graph,
                                                        const BlockMessageStateTable* table) {
    std::vector<std::unique_ptr<HoistLoop>> loops;
    Work work{table, std::vector<HoistLoop*>(graph->BlockCount(), nullptr), {},
              std::vector<uint32_t>(16, 0)};
    std::vector<HoistLoop*> open;
    HoistLoop* current = nullptr;
    uint32_t deepest = 0;
    for (uint32_t k = 0; k < graph->BlockCount(); ++k) {
        IRBlock* b = graph->Block(k);
        if (b->InstructionCount() == 0) continue;
        if (b->loopHeader) {
            auto loop = std::make_unique<HoistLoop>();
            loop->parent = current;
            open.push_back(current);
            loop->depth = static_cast<uint32_t>(open.size());
            deepest = std::max(deepest, loop->depth);
            if (!HeaderIsFirstBody(b)) {
                loop->preHeader = b;
                for (uint32_t c = 0; c < b->dominatorChildren.count && loop->first == nullptr; ++c)
                    if (b->dominatorChildren.data[c]->loopDepth == loop->depth)
                        loop->first = b->dominatorChildren.data[c];
                if (loop->first == nullptr) return kStatusFailed;
                for (IRPosition n = b->End()->previous; n != b->End(); n = n->previous) {
                    if (n->instruction->kindId == 3 && n->instruction->opcode == 54) {
                        loop->insertion = n;
                        loop->marker = static_cast<Kind3Instruction*>(n->instruction)->modeByte;
                        break;
                    }
                }
                if (loop->insertion == nullptr) return kStatusFailed;
            } else {
                if (b->predecessors.count == 0) return kStatusFailed;
                loop->preHeader = b->predecessors.data[0];
                loop->first = b;
                loop->insertion = loop->preHeader->End();
            }
            current = loop.get();
            loops.push_back(std::move(loop));
        } else if (b->loopEnd && current != nullptr) {
            HoistLoop* l = current;
            l->last = b;
            const uint32_t w = b->loopDepth;
            std::vector<bool> visited(graph->BlockCount(), false);
            std::vector<IRBlock*> stack{l->first};
            while (!stack.empty()) {
                IRBlock* x = stack.back();
                stack.pop_back();
                if (x->loopDepth == w &&
                    std::find(l->blocks.begin(), l->blocks.end(), x) == l->blocks.end()) {
                    if (x->id < work.loopOf.size()) work.loopOf[x->id] = l;
                    l->maximumPressure = std::max(l->maximumPressure, Pressure(x));
                    if (x->group13 && !l->barrier)
                        for (HoistLoop* a = l; a != nullptr; a = a->parent) a->barrier = 1;
                    l->blocks.push_back(x);
                }
                if (x->id < visited.size()) visited[x->id] = true;
                if (x == b) continue;
                for (uint32_t c = 0; c < x->dominatorChildren.count; ++c) {
                    IRBlock* child = x->dominatorChildren.data[c];
                    if (child->loopDepth >= w && child->id < visited.size() && !visited[child->id])
                        stack.push_back(child);
                }
            }
            if (open.empty()) return kStatusFailed;
            current = open.back();
            open.pop_back();
        }
    }
    work.pressure.assign(deepest, 0);
    for (auto& loop : loops) {
        if (loop->marker != 0 || loop->barrier || loop->last == nullptr) continue;
        const CompilerStatus status = HoistFromLoop(loop.get(), &work);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus LoopInvariantHoistingPass::Run(BlockMessageStateTable* const* tables) {
    if (tables == nullptr) return kStatusOk;
    for (uint32_t f = 0; f < FunctionCount(); ++f) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(f, &graph) || graph == nullptr || tables[f] == nullptr ||
            !graph->hasLoops)
            continue;
        const CompilerStatus status = HoistFunction(graph, tables[f]);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus CreateLoopInvariantHoistingPass(IRProgram* program, int32_t budget,
                                               LoopInvariantHoistingPass** out) {
    return CreateBackEndPass(out, program, budget);
}

void ReleaseLoopInvariantHoistingPass(LoopInvariantHoistingPass** holder) {
    ReleaseBackEndPass(holder);
}

CompilerStatus RunLoopInvariantHoisting(IRProgram* program, int32_t budget,
                                        BlockMessageStateTable* const* tables, uint8_t* changed) {
    return RunBackEndPass<LoopInvariantHoistingPass>(
        program,
        [&](LoopInvariantHoistingPass* p) {
            const CompilerStatus status = p->Run(tables);
            *changed = p->changeCount != 0 ? 1 : 0;
            return status;
        },
        budget);
}
