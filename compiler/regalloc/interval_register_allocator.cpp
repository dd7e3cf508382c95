#include "compiler/regalloc/interval_register_allocator.h"

#include <algorithm>
#include <new>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_block.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/register_layout.h"
#include "compiler/passes/dataflow/dataflow_sets.h"
#include "compiler/passes/dataflow/interference_graph.h"
#include "compiler/regalloc/allocation_steps.h"
#include "compiler/regalloc/copy_coalescer.h"
#include "compiler/regalloc/counted_object.h"
#include "compiler/regalloc/node_banks.h"
#include "compiler/regalloc/register_file_state.h"
#include "compiler/regalloc/register_node.h"
#include "compiler/regalloc/spill_code_inserter.h"

namespace {

constexpr uint32_t kNoVictim = UINT32_MAX;

void SetStart(IntervalInterferenceGraph* g, uint32_t r, int32_t v) {
    if (r < g->startCount) g->starts[r] = v;
}
void SetEnd(IntervalInterferenceGraph* g, uint32_t r, int32_t v) {
    if (r < g->endCount) g->ends[r] = v;
}

// Makes the source's registers live at position p.
void ExtendTo(IntervalInterferenceGraph* g, uint32_t r, uint32_t n, int32_t p) {
    for (uint32_t k = 0; k < n; ++k)
        if (g->End(r + k) < p) SetEnd(g, r + k, p);
}

template <typename F>
void ForEachMemberRecentFirst(const SparseSet& set, F&& f) {
    for (uint32_t k = set.Count(); k-- > 0;) f(set.dense[k]);
}

}  // namespace

bool InterferesStrictly(IntervalInterferenceGraph* graph, uint32_t a, uint32_t b) {
    if (a == b) return true;
    const uint32_t ra = a < graph->registerCount ? graph->Find(a) : a;
    const uint32_t rb = b < graph->registerCount ? graph->Find(b) : b;
    const int32_t sa = graph->Start(ra), ea = graph->End(ra);
    const int32_t sb = graph->Start(rb), eb = graph->End(rb);
    if (sa >= eb) return false;
    return sb < ea;
}

IntervalRegisterAllocator::IntervalRegisterAllocator(const RegisterLimits* limits,
                                                     IRProgram* program,
                                                     BackEndProgram* backEndProgram,
                                                     CompilerPlatformRecord platform)
    : program(program),
      layout(program->registerLayout),
      limits(limits),
      backEndProgram(backEndProgram),
      platform(platform) {}

IntervalRegisterAllocator::~IntervalRegisterAllocator() {
    InterferenceGraph* g = graph;
    ReleaseInterferenceGraph(&g);
    graph = nullptr;
    ReleaseRegisterIndexMap(&indexMap);
}

CompilerStatus CreateIntervalRegisterAllocator(const RegisterLimits* limits, IRProgram* program,
                                               BackEndProgram* backEndProgram,
                                               IntervalRegisterAllocator** out,
                                               CompilerPlatformRecord platform) {
    return CreateCounted(out, limits, program, backEndProgram, platform);
}

void ReleaseIntervalRegisterAllocator(IntervalRegisterAllocator** holder) {
    ReleaseCounted(holder);
}

uint8_t IntervalRegisterAllocator::Option(uint32_t byte) const {
    return CompileOption(backEndProgram, byte);
}

IRBlock* IntervalRegisterAllocator::AllocationBlock() const {
    IRFunction* main = program->GetMainFunction();
    if (main == nullptr || main->graph == nullptr) return nullptr;
    return main->graph->entry != nullptr
               ? main->graph->entry
               : (main->graph->BlockCount() != 0 ? main->graph->Block(0) : nullptr);
}

// ---- Intervals ----

void IntervalRegisterAllocator::ComputeIntervals(IRBlock* block, RegisterNodeArray* nodes) {
    IntervalInterferenceGraph* g = graph;
    int32_t p = static_cast<int32_t>(block->InstructionCount());
    for (IRPosition n = block->End()->previous; n != block->End(); n = n->previous, --p) {
        IRInstruction* i = n->instruction;
        for (uint32_t d = i->AllDestinationCount(); d-- > 0;) {
            const IROperand& o = i->Destination(d);
            if (o.registerCount == 0) continue;
            const uint32_t r = nodes->Value(o.value);
            for (uint32_t k = 0; k < o.registerCount; ++k) {
                SetStart(g, r + k, p);
                if (g->End(r + k) == -1) SetEnd(g, r + k, p);
            }
        }
        for (uint32_t s = i->AllSourceCount(); s-- > 0;) {
            const IROperand& o = i->Source(s);
            if (o.registerCount == 0 || o.IsImmediate()) continue;
            const uint32_t r = nodes->Value(o.value);
            for (uint32_t k = 0; k < o.registerCount; ++k) {
                if (g->End(r + k) == -1) SetEnd(g, r + k, p - 1);
                // A fixed register that the instruction reads and rewrites
                // (a payload register split in place) holds its payload
                // value before it: live from the entry, unless an earlier
                // write (met later in this walk) starts it.
                if (r + k < layout->fixedRegisterCount && g->Start(r + k) == p)
                    SetStart(g, r + k, -1);
            }
        }
        // Sources that must not share the destinations' registers stay live
        // over the instruction.
        const uint32_t regular = i->FirstTiedSource();
        const uint32_t extraEnd = i->FirstTiedExtraSource();
        const auto extend = [&](uint32_t s) {
            const IROperand& o = i->Source(s);
            if (o.registerCount != 0 && !o.IsImmediate())
                ExtendTo(g, nodes->Value(o.value), o.registerCount, p);
        };
        if (i->HasSourceDestinationOverlap() || CheckOperandAlignment(g, i, nodes) != 0) {
            for (uint32_t s = 0; s < regular; ++s) extend(s);
            for (uint32_t s = i->sourceCount; s < extraEnd; ++s) extend(s);
            continue;
        }
        if (i->simdWidth == 16) {
            bool any = false;
            for (uint32_t s = 0; s < regular; ++s)
                any = any || (i->Source(s).flags & kOperandScalar) != 0;
            if (any)
                for (uint32_t s = 0; s < regular; ++s)
                    if ((i->Source(s).flags & kOperandScalar) != 0) extend(s);
        }
        if (!i->ReadsChannelOutsideWriteMask()) continue;
        uint32_t ordinary = 0;
        for (uint32_t d = 0; d < i->destinationCount; ++d)
            ordinary += i->IsFixedRegisterDestination(d) ? 0 : 1;
        for (uint32_t s = regular; s-- > 0;) {
            const IROperand& last = i->Source(i->sourceCount - 1);
            if (ordinary == 1 && i->tiedSourceCount == 1 && last.registerCount != 0 &&
                nodes->Value(last.value) == nodes->Value(i->Source(s).value))
                continue;
            extend(s);
        }
    }
}

// ---- Placement ----

CompilerStatus IntervalRegisterAllocator::Place(IntervalWalk* w, uint32_t v, Mode mode,
                                                bool* placed) {
    RegisterFileState* state = w->state;
    RegisterGroup* node = state->NodeOf(v);
    if (node == nullptr) return kStatusOk;
    const uint32_t g = node->firstRegister, n = node->length;
    uint32_t first = 0;
    bool found = false;
    CompilerStatus status = kStatusOk;
    if (mode == Mode::kGeneral) {
        bool banksNow = w->banks;
        status = state->FindGeneralRegisters(g, n, w->unit, &first, &found, w->cursor, banksNow);
        if (!found && StatusSucceeded(status) && banksNow)
            status = state->FindGeneralRegisters(g, n, w->unit, &first, &found, w->cursor, false);
        if (!found && StatusSucceeded(status)) {
            if (w->banks || (!state->compaction && state->mayCompact)) {
                *placed = false;
                return status;
            }
            if (!w->spillPermission) {
                *placed = false;
                *w->overBudget = 1;
                return status;
            }
            while (!found && StatusSucceeded(status)) {
                status = EvictLongestInterval(w, g, &found);
                w->generalEviction = 1;
                *w->overBudget = 1;
            }
        }
    } else {
        status = state->FindFlagRegisters(g, n, &first, &found);
        while (!found && StatusSucceeded(status)) {
            status = EvictLongestInterval(w, g, &found);
            w->flagEviction = 1;
        }
    }
    if (!StatusSucceeded(status) || !found) {
        *placed = false;
        return status;
    }
    if (mode == Mode::kGeneral) {
        const uint32_t at = state->Assigned(g);
        w->cursor = w->rotate && state->R != 0 ? (n + at) % state->R : 0;
    }
    return status;
}

CompilerStatus IntervalRegisterAllocator::PlaceSources(IntervalWalk* w, SparseSet& defs,
                                                       SparseSet& uses, Mode mode, bool* placed) {
    RegisterFileState* state = w->state;
    for (uint32_t k = uses.Count(); k-- > 0;) {
        const uint32_t v = uses.dense[k];
        if (defs.Contains(v)) continue;
        RegisterGroup* node = state->NodeOf(v);
        if (node == nullptr) continue;
        if (w->spillSet->TestBit(node->firstRegister)) {
            if (mode == Mode::kGeneral) *w->overBudget = 1;
            continue;
        }
        if (state->IsGroupAssigned(node->firstRegister, node->length)) continue;
        const CompilerStatus status = Place(w, v, mode, placed);
        if (!StatusSucceeded(status) || !*placed) return status;
    }
    return kStatusOk;
}

CompilerStatus IntervalRegisterAllocator::PlaceDestinations(IntervalWalk* w, SparseSet& defs,
                                                            Mode mode, bool* placed) {
    RegisterFileState* state = w->state;
    for (uint32_t k = defs.Count(); k-- > 0;) {
        const uint32_t v = defs.dense[k];
        if (state->Assigned(v) != state->R && mode == Mode::kGeneral) continue;
        if (mode == Mode::kFlag && state->Assigned(v) != state->R) continue;
        RegisterGroup* node = state->NodeOf(v);
        if (node == nullptr) continue;
        if (w->spillSet->TestBit(node->firstRegister)) {
            if (mode == Mode::kGeneral) *w->overBudget = 1;
            continue;
        }
        const CompilerStatus status = Place(w, v, mode, placed);
        if (!StatusSucceeded(status) || !*placed) return status;
    }
    return kStatusOk;
}

void IntervalRegisterAllocator::FreeStartingDestinations(IntervalWalk* w, SparseSet& defs,
                                                         SparseSet& uses, Mode mode,
                                                         int32_t position) {
    ForEachMemberRecentFirst(defs, [&](uint32_t v) {
        if (uses.Contains(v) || w->state->Start(v) != position) return;
        if (mode == Mode::kFlag)
            w->state->FreeFlagRegisters(v, 1);
        else
            w->state->RemoveFirstIntervals(v, 1);
    });
}

CompilerStatus IntervalRegisterAllocator::PlaceDestinationsAndFree(IntervalWalk* w, SparseSet& defs,
                                                                   SparseSet& uses, Mode mode,
                                                                   int32_t position, bool* placed) {
    RegisterFileState* state = w->state;
    for (uint32_t k = defs.Count(); k-- > 0;) {
        const uint32_t v = defs.dense[k];
        if (w->spillSet->TestBit(v)) {
            if (mode == Mode::kGeneral) *w->overBudget = 1;
            continue;
        }
        if (state->Assigned(v) != state->R) continue;
        const CompilerStatus status = Place(w, v, mode, placed);
        if (!StatusSucceeded(status) || !*placed) return status;
    }
    FreeStartingDestinations(w, defs, uses, mode, position);
    return kStatusOk;
}

// The candidate of the longest interval, the highest register among equals:
// a register of the class at or above the fixed registers that has a
// register and is not pinned. Candidates enter the per-class heaps as they
// get registers; an evicted one (length 0) leaves when it reaches the top.
uint32_t IntervalRegisterAllocator::ChooseVictim(bool general, const BitSet* pinned,
                                                 RegisterFileState* state) {
    const uint32_t F = layout->fixedRegisterCount;
    const auto length = [&](uint32_t j) {
        return static_cast<uint32_t>(state->End(j) - state->Start(j));
    };
    for (; state->candidatesTaken < state->assignedOrder.size(); ++state->candidatesTaken) {
        const uint32_t j = state->assignedOrder[state->candidatesTaken];
        RegisterGroup* node = state->NodeOf(j);
        if (node == nullptr || (node->accessTag != 1 && node->accessTag != 2)) continue;
        if (j < F || pinned->TestBit(j) || length(j) == 0) continue;
        auto& heap = state->victimCandidates[node->accessTag == 1 ? 0 : 1];
        heap.emplace_back(length(j), j);
        std::push_heap(heap.begin(), heap.end());
    }
    auto& heap = state->victimCandidates[general ? 0 : 1];
    while (!heap.empty()) {
        const auto [l, j] = heap.front();
        if (length(j) == l && !pinned->TestBit(j)) return j;
        std::pop_heap(heap.begin(), heap.end());
        heap.pop_back();
    }
    return kNoVictim;
}

CompilerStatus IntervalRegisterAllocator::EvictLongestInterval(IntervalWalk* w, uint32_t g,
                                                               bool* found) {
    RegisterFileState* state = w->state;
    RegisterGroup* target = state->NodeOf(g);
    const bool general = target != nullptr && target->accessTag == 1;
    const uint32_t victim = ChooseVictim(general, w->pinned, state);
    // With nothing to evict the node has no place: no allocation.
    if (victim == kNoVictim || target == nullptr) {
        *found = false;
        if (general) *w->overBudget = 1;
        return kStatusOutOfMemory;
    }
    RegisterGroup* node = state->NodeOf(victim);
    const uint32_t vs = node->firstRegister, vn = node->length;
    uint32_t first = 0;
    CompilerStatus status;
    if (node->accessTag == 1) {
        state->RemoveIntervals(vs, vn, true);
        for (uint32_t k = 0; k < vn; ++k) {
            SetStart(graph, vs + k, -1);
            SetEnd(graph, vs + k, -1);
        }
        status = state->FindGeneralRegisters(target->firstRegister, target->length, 1, &first,
                                             found, w->cursor, false);
    } else {
        state->FreeFlagRegisters(vs, vn);
        for (uint32_t k = 0; k < vn; ++k) {
            SetStart(graph, vs + k, -1);
            SetEnd(graph, vs + k, -1);
        }
        status = state->FindFlagRegisters(target->firstRegister, target->length, &first, found);
    }
    if (StatusSucceeded(status))
        for (uint32_t k = 0; k < vn; ++k) w->spillSet->SetBit(vs + k);
    return status;
}

CompilerStatus IntervalRegisterAllocator::AllocateBlock(IRBlock* block, IntervalWalk* w) {
    RegisterFileState* state = w->state;
    const uint32_t n = state->N;
    SparseSet D, U, XD, XU;
    D.Resize(n);
    U.Resize(n);
    XD.Resize(n);
    XU.Resize(n);
    if (D.Universe() != n || U.Universe() != n || XD.Universe() != n || XU.Universe() != n)
        return kStatusOutOfMemory;
    CompilerStatus status = kStatusOk;
    for (uint32_t g = n; g-- > 0 && StatusSucceeded(status);)
        if (g < layout->fixedRegisterCount) status = state->AssignFixed(g, g, 1);
    if (StatusSucceeded(status) && graph->unusedWord != -1) {
        RegisterGroup* t = graph->Group(static_cast<uint32_t>(graph->unusedWord));
        if (t != nullptr) {
            if (t->length == 0) return kStatusFailed;
            const uint32_t top = std::max(w->limit, w->flagRegisterCount);
            if (t->length > top) return kStatusOutOfMemory;
            status = state->AssignFixed(t->firstRegister, top - t->length, t->length);
        }
    }
    w->complete = 1;
    int32_t p = static_cast<int32_t>(block->InstructionCount());
    for (IRPosition node = block->End()->previous;
         node != block->End() && w->complete != 0 && StatusSucceeded(status);
         node = node->previous, --p) {
        IRInstruction* i = node->instruction;
        if (i->IsRedundantCopy(nullptr)) continue;
        const auto fill = [&](SparseSet& set, const IROperand& o) {
            if (o.registerCount == 0 || o.IsImmediate()) return;
            for (uint32_t k = 0; k < o.registerCount; ++k) set.Add(o.value + k);
        };
        for (uint32_t d = i->destinationCount; d-- > 0;) fill(D, i->Destination(d));
        for (uint32_t d = i->extraDestinationCount; d-- > 0;) fill(XD, i->ExtraDestination(d));
        for (uint32_t s = i->sourceCount; s-- > 0;) fill(U, i->Source(s));
        for (uint32_t s = i->extraSourceCount; s-- > 0;) fill(XU, i->ExtraSource(s));
        bool scalar = false;
        for (uint32_t s = 0; s < i->FirstTiedSource(); ++s)
            scalar = scalar || (i->Source(s).flags & kOperandScalar) != 0;
        bool placed = true;
        const auto run = [&](CompilerStatus s) {
            if (StatusSucceeded(status)) status = s;
        };
        if (!scalar && !i->HasSourceDestinationOverlap()) {
            if (D.Count() != 0) run(PlaceDestinationsAndFree(w, D, U, Mode::kGeneral, p, &placed));
            if (XD.Count() != 0 && placed)
                run(PlaceDestinationsAndFree(w, XD, XU, Mode::kFlag, p, &placed));
            if (U.Count() != 0 && placed) run(PlaceSources(w, D, U, Mode::kGeneral, &placed));
            if (XU.Count() != 0 && placed) run(PlaceSources(w, XD, XU, Mode::kFlag, &placed));
        } else {
            if (D.Count() != 0) run(PlaceDestinations(w, D, Mode::kGeneral, &placed));
            if (XD.Count() != 0 && placed) run(PlaceDestinations(w, XD, Mode::kFlag, &placed));
            if (U.Count() != 0 && placed) run(PlaceSources(w, D, U, Mode::kGeneral, &placed));
            if (XU.Count() != 0 && placed) run(PlaceSources(w, XD, XU, Mode::kFlag, &placed));
            if (placed && i->destinationCount != 0)
                FreeStartingDestinations(w, D, U, Mode::kGeneral, p);
            if (placed && i->extraDestinationCount != 0)
                FreeStartingDestinations(w, XD, XU, Mode::kFlag, p);
        }
        if (!placed) w->complete = 0;
        D.Clear();
        U.Clear();
        XD.Clear();
        XU.Clear();
    }
    return status;
}

// ---- Spill-iteration sets ----

CompilerStatus IntervalRegisterAllocator::ComputeSpillSets(uint32_t n, BitSet* pinned,
                                                           BitSet* wide) {
    wide->ClearAll();
    SparseSet A, B, C, D;
    BitSet E;
    A.Resize(n);
    B.Resize(n);
    C.Resize(n);
    D.Resize(n);
    E.Resize(n);
    if (A.Universe() != n || B.Universe() != n || C.Universe() != n || D.Universe() != n ||
        E.Size() != n)
        return kStatusOutOfMemory;
    IRFunction* main = program->GetMainFunction();
    IRBlock* block = main != nullptr && main->graph != nullptr ? main->graph->entry : nullptr;
    if (block == nullptr) return kStatusOk;
    const bool clientMode3 = backEndProgram != nullptr && backEndProgram->GetParent() != nullptr &&
                             backEndProgram->GetParent()->GetClientMode() == 3;
    for (IRPosition p = block->End()->previous; p != block->End(); p = p->previous) {
        IRInstruction* i = p->instruction;
        PinSpillCodeOperands(graph, i, pinned);
        const bool redundant = i->IsRedundantCopy(nullptr);
        if (i->kindId != 31 && !redundant) {
            for (uint32_t d = i->destinationCount; d-- > 0;) {
                const IROperand& o = i->Destination(d);
                for (uint32_t k = o.registerCount; k-- > 0;) {
                    const uint32_t x = o.value + k;
                    if (i->IsFixedRegisterDestination(d)) {
                        if (FixedDestinationComponentIsPinned(i, d, k)) pinned->SetBit(x);
                        continue;
                    }
                    if (clientMode3 && o.HasHalfFlag()) pinned->SetBit(x);
                    if (!A.Contains(x) || (C.Contains(x) && !E.TestBit(x))) pinned->SetBit(x);
                }
            }
            for (uint32_t d = 0; d < i->extraDestinationCount; ++d) {
                const IROperand& o = i->ExtraDestination(d);
                for (uint32_t k = 0; k < o.registerCount; ++k) {
                    const uint32_t x = o.value + k;
                    if (!B.Contains(x) || (D.Contains(x) && !E.TestBit(x))) pinned->SetBit(x);
                }
            }
        }
        if (!redundant) {
            bool flushC = false, flushD = false;
            for (uint32_t s = 0; s < i->sourceCount; ++s) {
                const IROperand& o = i->Source(s);
                if (o.registerCount == 0 || o.IsImmediate()) continue;
                for (uint32_t k = 0; k < o.registerCount; ++k)
                    flushC = flushC || !A.Contains(o.value + k);
            }
            for (uint32_t s = 0; s < i->extraSourceCount; ++s) {
                const IROperand& o = i->ExtraSource(s);
                if (o.registerCount == 0 || o.IsImmediate()) continue;
                for (uint32_t k = 0; k < o.registerCount; ++k)
                    flushD = flushD || !B.Contains(o.value + k);
            }
            if (C.Count() != 0 && flushC) {
                for (uint32_t k = 0; k < C.Count(); ++k) E.SetBit(C.dense[k]);
                C.Clear();
            }
            if (D.Count() != 0 && flushD) {
                for (uint32_t k = 0; k < D.Count(); ++k) E.SetBit(D.dense[k]);
                D.Clear();
            }
        }
        const auto drop = [](SparseSet& s, uint32_t x) {
            if (s.Contains(x)) s.Remove(x);
        };
        for (uint32_t d = 0; d < i->destinationCount; ++d)
            for (uint32_t k = 0; k < i->Destination(d).registerCount; ++k) {
                drop(C, i->Destination(d).value + k);
                drop(A, i->Destination(d).value + k);
            }
        for (uint32_t d = 0; d < i->extraDestinationCount; ++d)
            for (uint32_t k = 0; k < i->ExtraDestination(d).registerCount; ++k) {
                drop(D, i->ExtraDestination(d).value + k);
                drop(B, i->ExtraDestination(d).value + k);
            }
        for (uint32_t s = 0; s < i->sourceCount; ++s) {
            const IROperand& o = i->Source(s);
            if (o.registerCount == 0 || o.IsImmediate()) continue;
            for (uint32_t k = 0; k < o.registerCount; ++k) {
                A.Add(o.value + k);
                C.Add(o.value + k);
            }
        }
        for (uint32_t s = 0; s < i->extraSourceCount; ++s) {
            const IROperand& o = i->ExtraSource(s);
            if (o.registerCount == 0 || o.IsImmediate()) continue;
            for (uint32_t k = 0; k < o.registerCount; ++k) {
                B.Add(o.value + k);
                D.Add(o.value + k);
            }
        }
        for (uint32_t d = 0; d < i->destinationCount; ++d) {
            const IROperand& o = i->Destination(d);
            for (uint32_t k = 0; k < o.registerCount; ++k) {
                const uint32_t c = i->GetDestinationRegisterClass(d, k);
                if (c == 10 || c == 11 || (i->simdWidth > 8 && o.HasHalfFlag()))
                    wide->SetBit(o.value + k);
            }
        }
    }
    return kStatusOk;
}

void IntervalRegisterAllocator::RewriteOperands(IRBlock* block, const RegisterFileState* state) {
    const auto assign = [&](IROperand& o) {
        if (o.registerCount == 0 || o.IsImmediate()) return;
        o.value = o.value < state->assignment.size() ? state->assignment[o.value] : 0;
    };
    for (IRPosition n = block->Begin(); n != block->End(); n = n->next) {
        IRInstruction* i = n->instruction;
        for (uint32_t d = 0; d < i->AllDestinationCount(); ++d) assign(i->Destination(d));
        for (uint32_t s = 0; s < i->AllSourceCount(); ++s) assign(i->Source(s));
    }
    if (IRFunction* main = program->GetMainFunction()) {
        FreeRegisterSets(main->analysisSets, IRFunction::kAnalysisSets);
        main->thirteenthSet.Resize(0);
    }
    FreeRegisterSets(block->registerSets, 6);
}

// ---- Driver ----

CompilerStatus IntervalRegisterAllocator::Run(const AllocationRunArguments& args) {
    IRBlock* block = AllocationBlock();
    if (block == nullptr) return kStatusFailed;
    const bool coalesce = Option(kOptionCoalescePartialWrites) != 0;
    const bool rotate = Option(kOptionRotateRegisterChoice) != 0;
    bool banksOption = Option(kOptionAssignRegisterBanks) != 0;
    const bool spillFlagsAtOnce = args.one != 0;
    const bool permission = args.spillPermission != 0;
    const bool plainType = args.programType != 1 && args.programType != 3;
    const uint32_t unit =
        limits != nullptr && args.registerBudget > limits->HardwareRegisterCount() ? 2 : 1;
    const uint32_t granule = args.granule == 0 ? 1 : args.granule;
    uint8_t localOverBudget = 0;
    uint8_t* overBudget = args.overBudget != nullptr ? args.overBudget : &localOverBudget;

    RegisterNodeArray* nodes =
        RegisterNodeArray::Create(layout->fixedRegisterCount + layout->VirtualRegisterCount());
    if (nodes == nullptr) return kStatusOutOfMemory;
    CompilerStatus status = RenumberVirtualRegisters(program, &nodes, &indexMap, args.useDefTable);
    RunIRDebugHook(nullptr, 0, 4, debugByte);
    bool firstIteration = true;
    bool spillInserted = false;
    SpillCodeInserter* inserter = nullptr;
    IRInstructionList recomputed;
    RegisterFileState* state = nullptr;
    constexpr uint32_t kIterationLimit = 64;
    for (uint32_t iteration = 0; StatusSucceeded(status); ++iteration) {
        if (iteration >= kIterationLimit) {
            status = kStatusOutOfMemory;
            break;
        }
        const uint32_t F = layout->fixedRegisterCount;
        const uint32_t N = layout->RunningRegisterCount();
        status = CreateIntervalInterferenceGraph(N, &graph, platform);
        if (!StatusSucceeded(status)) break;
        for (uint32_t r = N; r-- > 0;) {
            SetStart(graph, r, -1);
            SetEnd(graph, r, -1);
        }
        BitSet spillSet, pinned, wide;
        std::vector<uint8_t> classTable;
        try {
            classTable.assign(N, 0);
        } catch (const std::bad_alloc&) {
            status = kStatusOutOfMemory;
        }
        spillSet.Resize(N);
        pinned.Resize(N);
        wide.Resize(N);
        if (spillSet.Size() != N || pinned.Size() != N || wide.Size() != N)
            status = kStatusOutOfMemory;
        if (StatusSucceeded(status))
            status = BuildInterferenceNodes(program, nodes, indexMap, false, args.familyByte != 0,
                                            classTable.data(), N, graph);
        if (StatusSucceeded(status)) ComputeIntervals(block, nodes);
        if (StatusSucceeded(status) && iteration == 0 && coalesce) {
            IntervalCopyCoalescer* coalescer = nullptr;
            status = CreateIntervalCopyCoalescer(graph, nodes, indexMap, layout, classTable.data(),
                                                 N, 0, &coalescer);
            if (StatusSucceeded(status)) {
                const uint8_t options[4] = {Option(10), Option(11), Option(12), Option(13)};
                coalescer->SetOptions(options);
            }
            for (IRPosition n = block->End()->previous;
                 n != block->End() && StatusSucceeded(status); n = n->previous) {
                uint8_t changed = 0;
                if (n->instruction->ReadsOldDestinationValue())
                    status = coalescer->CoalesceInstruction(n->instruction, &changed);
                if (StatusSucceeded(status)) coalescer->NoteReads(n->instruction);
            }
            CopyCoalescer* held = coalescer;
            ReleaseCopyCoalescer(&held);
        }
        ReleaseRegisterIndexMap(&indexMap);
        uint32_t start = std::max(granule, F);
        const uint32_t limit = std::min(args.registerBudget, RoundUpToGranule(start, granule));
        if (args.registerCount != nullptr) *args.registerCount = limit;
        if (args.flagRegisterCountOut != nullptr)
            *args.flagRegisterCountOut = args.flagRegisterCount;
        const uint32_t R = std::max(args.flagRegisterCount, limit);
        if (StatusSucceeded(status)) status = RewriteRegisters(program, N, nodes, true);
        RunIRDebugHook(nullptr, 0, 4, debugByte);
        RegisterNodeArray::Destroy(&nodes);
        if (StatusSucceeded(status) && permission && !firstIteration)
            status = ComputeSpillSets(N, &pinned, &wide);
        bool banks = banksOption;
        if (StatusSucceeded(status) && banksOption) {
            if (plainType) {
                status = AssignNodeBanks(program, layout, backEndProgram, graph, unit, platform);
            } else {
                banksOption = banks = false;
            }
        }
        const uint32_t threshold = R * 45 / 100;
        IntervalWalk walk;
        walk.limit = limit;
        walk.flagRegisterCount = args.flagRegisterCount;
        walk.unit = unit;
        walk.spillSet = &spillSet;
        walk.pinned = &pinned;
        walk.spillPermission = permission;
        walk.rotate = rotate;
        walk.overBudget = overBudget;
        // Attempts: (banks, compaction) from the first that fits the
        // options, each later one only after an incomplete walk. Each
        // attempt walks the iteration's intervals: an eviction clears its
        // victim's interval in the graph, which a later attempt must not
        // inherit (its registers would never be freed nor evicted).
        std::vector<int32_t> starts, ends;
        try {
            starts.assign(graph->starts, graph->starts + graph->startCount);
            ends.assign(graph->ends, graph->ends + graph->endCount);
        } catch (const std::bad_alloc&) {
            status = kStatusOutOfMemory;
        }
        bool compaction = false;
        bool bankRetry = true;
        while (StatusSucceeded(status)) {
            std::copy(starts.begin(), starts.end(), graph->starts);
            std::copy(ends.begin(), ends.end(), graph->ends);
            ReleaseRegisterFileState(&state);
            status = CreateRegisterFileState(graph, N, R, args.flagRegisterCount, compaction,
                                             plainType, threshold, &state);
            if (!StatusSucceeded(status)) break;
            spillSet.ClearAll();
            walk.state = state;
            walk.banks = banks;
            walk.cursor = 0;
            walk.complete = 0;
            status = AllocateBlock(block, &walk);
            if (!StatusSucceeded(status) || walk.complete != 0) break;
            if (banks && plainType) {
                banks = bankRetry;
                bankRetry = false;
                if (compaction) banks = false;
                compaction = true;
                continue;
            }
            if (!banks && !compaction && plainType) {
                compaction = true;
                continue;
            }
            break;
        }
        if (!StatusSucceeded(status)) break;
        bool spill = false;
        if (walk.complete != 0) {
            const bool G = walk.generalEviction != 0, L = walk.flagEviction != 0;
            if (!G && !L) {
                RewriteOperands(block, state);
                RunIRDebugHook(nullptr, 0, 4, debugByte);
                if (spillInserted)
                    status =
                        inserter->RemoveRedundantFills(args.flagRegisterCount, args.registerBudget);
                break;
            }
            if (L && !G && spillFlagsAtOnce) {
                spill = true;
            } else if (firstIteration) {
                spill = false;
            } else if (L && !spillFlagsAtOnce) {
                *overBudget = 1;
                break;
            } else {
                spill = true;
            }
        }
        if (spill) {
            bool skip = false;
            if (*overBudget != 0) {
                firstIteration = false;
                skip = !permission;
            }
            if (!skip) {
                if (inserter == nullptr)
                    status = CreateSpillCodeInserter(program, backEndProgram, &inserter, platform);
                firstIteration = false;
                if (StatusSucceeded(status))
                    status = inserter->InsertSpillCode(graph, &spillSet, &pinned, &wide,
                                                       args.option51, nullptr, &recomputed);
                RunIRDebugHook(nullptr, 0, 4, debugByte);
                spillInserted = true;
            }
        }
        if (!StatusSucceeded(status)) break;
        if (*overBudget != 0 && !permission && !firstIteration) break;
        if (firstIteration) {
            *overBudget = 0;
            for (IRPosition n = block->End()->previous; n != block->End(); n = n->previous)
                n->instruction->NumberFixedDestinations(&layout->RunningRegisterCount());
        }
        const uint32_t next = layout->RunningRegisterCount();
        ResetRegisterLayoutCounts(layout);
        ReleaseRegisterFileState(&state);
        InterferenceGraph* g = graph;
        ReleaseInterferenceGraph(&g);
        graph = nullptr;
        firstIteration = false;
        nodes = RegisterNodeArray::Create(next);
        if (nodes == nullptr) {
            status = kStatusOutOfMemory;
            break;
        }
        for (uint32_t i = 0; i < next; ++i) nodes->SetRootValue(i, layout->TakeRegisterNumber());
    }
    RegisterNodeArray::Destroy(&nodes);
    ReleaseRegisterFileState(&state);
    InterferenceGraph* g = graph;
    ReleaseInterferenceGraph(&g);
    graph = nullptr;
    ReleaseRegisterIndexMap(&indexMap);
    ReleaseSpillCodeInserter(&inserter);
    recomputed.Clear();
    return status;
}
