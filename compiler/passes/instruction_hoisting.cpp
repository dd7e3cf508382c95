// Pressure-bounded hoisting: a backward pressure analysis per block, then
// a forward schedule in priority mode (float priorities) or pressure mode
// (every step of a move checked against the limit).
#include "compiler/passes/instruction_hoisting.h"

#include <new>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/register_layout.h"
#include "compiler/passes/dataflow/dataflow_sets.h"
#include "compiler/passes/register_units.h"
#include "compiler/passes/sparse_set.h"

namespace {

bool IsRegister(const IROperand& o) {
    return o.registerCount != 0 && !o.IsImmediate();
}

// Loads must not pass stores: an instruction with side effects stops the
// upward moves like a control-flow instruction.
bool IsBarrier(IRInstruction* i) {
    return i->IsFlowInstruction() || i->HasSideEffects();
}

bool IsCandidate(IRBlock* block, IRPosition node) {
    IRInstruction* x = node->instruction;
    return x->IsKindGroup104() && node != block->Begin() && x->extraDestinationCount == 0 &&
           x->extraSourceCount == 0 && x->tiedExtraSourceCount == 0 && !IsBarrier(x);
}

}  // namespace

CompilerStatus InstructionHoisting::AnalyzeBlock(IRBlock* block, SparseSet* live,
                                                 bool* pressureMode, bool* schedulable) {
    live->Clear();
    int64_t units = 0;
    const BitSet& out = LiveOutRegular(block);
    for (uint32_t r = out.FindNextSetBit(0); r < out.Size(); r = out.FindNextSetBit(r + 1)) {
        AddLiveRegister(live, r);
        units += RegisterUnits(useDefTable, r);
    }
    const uint32_t n = block->InstructionCount();
    records.assign(n + 1, Record{});
    positionOf.Clear();
    positionOf.Reserve(n);
    bool anyCandidate = false;
    int64_t positiveBirths = 0;
    uint32_t p = n;
    for (IRPosition node = block->instructions.sentinel.previous; node != block->End() && p > 0;
         node = node->previous, --p) {
        IRInstruction* x = node->instruction;
        positionOf.Set(x, p);
        x->block = block;
        anyCandidate = anyCandidate || x->IsKindGroup104();
        int64_t births = 0, dead = 0;
        if (!x->IsRedundantCopy(nullptr) && x->kindId != 32) {
            for (uint32_t d = x->destinationCount; d-- > 0;) {
                const IROperand& o = x->Destination(d);
                if (o.registerCount == 0) continue;
                if (live->Contains(o.value)) {
                    units -= o.registerCount;
                    births += o.registerCount;
                    live->Remove(o.value);
                } else {
                    dead += o.registerCount;
                }
            }
            for (uint32_t s = x->sourceCount; s-- > 0;) {
                const IROperand& o = x->Source(s);
                if (!IsRegister(o) || (o.value < live->Universe() && live->Contains(o.value)))
                    continue;
                units += o.registerCount;
                births -= o.registerCount;
                if (o.value >= lastUse.size()) lastUse.resize(o.value + 1, 0);
                lastUse[o.value] = p;
                if (units > int64_t{limit}) *schedulable = false;
                AddLiveRegister(live, o.value);
            }
        }
        records[p] = Record{p, units + dead, births, static_cast<float>(p), node};
        if (births > 0) positiveBirths += births;
        if (!*schedulable) return kStatusOk;
    }
    if (!anyCandidate || n == 0) {
        *schedulable = false;
        return kStatusOk;
    }
    records[0] = Record{0, units, 0, 0.0f, block->End()};
    *pressureMode = int64_t{limit} < units + positiveBirths;
    return kStatusOk;
}

void InstructionHoisting::FindLatestProducer(IRPosition cursor, uint32_t group, bool barrier,
                                             IRPosition* target) {
    const float px = RecordOf(cursor->instruction).priority;
    float floor = barrier ? RecordOf((*target)->instruction).priority : 0.0f;
    IRPosition member = cursor;
    for (uint32_t k = 0; k < group; ++k, member = member->next) {
        IRInstruction* x = member->instruction;
        for (uint32_t s = 0; s < x->AllSourceCount(); ++s) {
            if (!IsRegister(x->Source(s))) continue;
            IRInstruction* d = useDefTable->GetDefiningInstruction(x->Source(s).value);
            if (!InBlock(d)) continue;
            const float pd = RecordOf(d).priority;
            if (floor < pd && pd < px) {
                *target = RecordOf(d).node;
                floor = pd;
            }
        }
    }
}

void InstructionHoisting::FindTargetAndLastUsers(IRBlock* block, IRPosition cursor, uint32_t group,
                                                 bool barrier, IRPosition* target,
                                                 LastUsers* users) {
    IRInstruction* first = cursor->instruction;
    const uint32_t px = RecordOf(first).position;
    const uint32_t xWord = positionOf.At(first);
    uint32_t floor = barrier ? RecordOf((*target)->instruction).position : 0;
    IRPosition member = cursor;
    for (uint32_t k = 0; k < group; ++k, member = member->next) {
        IRInstruction* x = member->instruction;
        for (uint32_t s = 0; s < x->AllSourceCount(); ++s) {
            if (!IsRegister(x->Source(s))) continue;
            const uint32_t r = x->Source(s).value;
            IRInstruction* d = useDefTable->GetDefiningInstruction(r);
            if (!InBlock(d)) continue;
            const uint32_t pd = RecordOf(d).position;
            if (floor < pd && pd < px) {
                *target = RecordOf(d).node;
                floor = pd;
            }
            if (r >= lastUse.size() || lastUse[r] != xWord || users->count(r) != 0) continue;
            IRInstruction* latest = nullptr;
            if (useDefTable->CountUses(r) >= 2) {
                uint32_t best = 0;
                for (uint32_t u = useDefTable->CountUses(r); u-- > 0;) {
                    IRInstruction* user = useDefTable->GetUse(r, u);
                    if (!InBlock(user) || user->block != block) continue;
                    const uint32_t pu = RecordOf(user).position;
                    if (floor < pu && pu < px && pu > best) {
                        best = pu;
                        latest = user;
                    }
                }
            }
            (*users)[r] = latest;
        }
    }
}

void InstructionHoisting::CheckMovePressure(IRBlock* block, IRPosition candidate, IRPosition target,
                                            LastUsers* users, bool* stop, uint32_t* passed) {
    *stop = false;
    *passed = 0;
    Record& rx = RecordOf(candidate->instruction);
    bool first = true;
    for (IRPosition z = candidate->previous; z != target && z != block->End(); z = z->previous) {
        Record& rz = RecordOf(z->instruction);
        rz.pressure += rx.births;
        rx.pressure -= rz.births;
        if (rz.pressure > int64_t{limit} || rx.pressure > int64_t{limit}) {
            *stop = true;
            return;
        }
        for (auto it = users->begin(); it != users->end();) {
            if (it->second == nullptr) {
                it = first ? users->erase(it) : std::next(it);
                continue;
            }
            if (it->second != z->instruction) {
                ++it;
                continue;
            }
            IRInstruction* zi = z->instruction;
            int64_t c = 1;
            for (uint32_t s = zi->AllSourceCount(); s-- > 0;) {
                if (IsRegister(zi->Source(s)) && zi->Source(s).value == it->first) {
                    c = zi->Source(s).registerCount;
                    break;
                }
            }
            rz.births -= c;
            rx.births += c;
            lastUse[it->first] = positionOf.At(zi);
            it = users->erase(it);
        }
        first = false;
        rz.position += 1;
        ++*passed;
    }
}

CompilerStatus InstructionHoisting::MoveGroup(IRBlock* block, IRPosition* cursor, IRPosition target,
                                              bool pressureMode, uint32_t group, uint32_t passed) {
    IRPosition after = target == block->End() ? block->Begin() : target->next;
    float pt = 0.0f, step = 0.0f;
    bool collapse = false;
    if (!pressureMode) {
        pt = target == block->End() ? records[0].priority : RecordOf(target->instruction).priority;
        step = (RecordOf(after->instruction).priority - pt) / static_cast<float>(group + 1);
        collapse = pt + step == pt;
    }
    if (*cursor == after) return kStatusOk;
    IRPosition insertAfter = target;
    for (uint32_t i = 1; i <= group; ++i) {
        IRPosition node = *cursor;
        IRPosition next = node->next;
        IRInstruction* y = block->instructions.Unlink(node);
        IRPosition before = insertAfter == block->End() ? block->Begin() : insertAfter->next;
        IRPosition placed = block->instructions.InsertBefore(before, y);
        if (placed == nullptr) return kStatusOutOfMemory;
        Record& ry = RecordOf(y);
        ry.node = placed;
        if (pressureMode)
            ry.position -= passed;
        else
            ry.priority = pt + static_cast<float>(i) * step;
        ++changeCount;
        insertAfter = placed;
        *cursor = next;
    }
    IRPosition m = *cursor;
    *cursor = (*cursor)->previous;
    if (collapse && m != block->End()) {
        float value = static_cast<float>(positionOf.At(m->instruction));
        for (IRPosition n = m->previous; n != block->End(); n = n->previous) {
            value -= 1.0f;
            RecordOf(n->instruction).priority = value;
        }
    }
    return kStatusOk;
}

CompilerStatus InstructionHoisting::ScheduleBlock(IRBlock* block, bool pressureMode) {
    IRPosition barrier = nullptr;
    CompilerStatus status = kStatusOk;
    for (IRPosition cursor = block->Begin(); cursor != block->End() && StatusSucceeded(status);
         cursor = cursor->next) {
        IRInstruction* x = cursor->instruction;
        if (IsBarrier(x)) {
            barrier = cursor;
            continue;
        }
        if (!IsCandidate(block, cursor)) continue;
        uint32_t group = 1;
        const uint32_t word = x->GetAuxWord();
        if (grouping && word != 0) {
            for (IRPosition n = cursor->next; n != block->End() && !IsBarrier(n->instruction) &&
                                              n->instruction->GetAuxWord() == word;
                 n = n->next)
                ++group;
        }
        IRPosition target = barrier != nullptr ? barrier : block->End();
        bool moves;
        uint32_t passed = 0;
        if (!pressureMode) {
            FindLatestProducer(cursor, group, barrier != nullptr, &target);
            moves = target == block->End() || target->next != cursor;
        } else {
            LastUsers users;
            FindTargetAndLastUsers(block, cursor, group, barrier != nullptr, &target, &users);
            bool stop = false;
            CheckMovePressure(block, cursor, target, &users, &stop, &passed);
            if (stop) break;
            moves = passed != 0;
        }
        if (moves && grouping && target != block->End()) {
            // Not into the middle of another group, and never past the
            // candidate's own group.
            const uint32_t w = target->instruction->GetAuxWord();
            while (w != 0 && target->next != cursor && target->next != block->End() &&
                   target->next->instruction->GetAuxWord() == w) {
                target = target->next;
                if (passed != 0) --passed;
            }
            if (target->next == cursor) moves = false;
        }
        if (moves) {
            status = MoveGroup(block, &cursor, target, pressureMode, group, passed);
        } else {
            for (uint32_t k = 1; k < group && cursor->next != block->End(); ++k)
                cursor = cursor->next;
        }
    }
    return status;
}

CompilerStatus InstructionHoisting::Run() {
    try {
        const uint32_t count =
            registerLayout->fixedRegisterCount + registerLayout->registersAfterPayload;
        for (uint32_t f = FunctionCount(); f-- > 0;) {
            ControlFlowGraph* graph = nullptr;
            if (!FunctionGraph(f, &graph) || graph == nullptr) continue;
            SparseSet live;
            live.Resize(count);
            if (live.Universe() != count) return kStatusOutOfMemory;
            for (uint32_t b = graph->BlockCount(); b-- > 0;) {
                IRBlock* block = graph->Block(b);
                std::fill(lastUse.begin(), lastUse.end(), 0);
                bool pressureMode = true, schedulable = true;
                CompilerStatus status = AnalyzeBlock(block, &live, &pressureMode, &schedulable);
                if (StatusSucceeded(status) && schedulable)
                    status = ScheduleBlock(block, pressureMode);
                records.clear();
                positionOf.Clear();
                if (!StatusSucceeded(status)) return status;
            }
        }
        return kStatusOk;
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
}

CompilerStatus CreateInstructionHoisting(IRProgram* program, uint32_t grouping, uint32_t limit,
                                         InstructionHoisting** out) {
    const CompilerStatus status = CreateBackEndPass(out, program, grouping, limit);
    if (!StatusSucceeded(status)) return status;
    try {
        (*out)->lastUse.assign((*out)->registerLayout->fixedRegisterCount +
                                   (*out)->registerLayout->registersAfterPayload,
                               0);
    } catch (const std::bad_alloc&) {
        ReleaseBackEndPass(out);
        return kStatusOutOfMemory;
    }
    return status;
}

void ReleaseInstructionHoisting(InstructionHoisting** holder) {
    ReleaseBackEndPass(holder);
}
