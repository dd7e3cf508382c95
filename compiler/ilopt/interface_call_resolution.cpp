// Interface-call resolution: tails that every candidate body of a slot ends
// with move into the caller; a selection fixed by the program's constant data
// inlines the selected body; a slot called from several places with an open
// selection goes through one shared dispatch unit. The same walk replaces
// reads of the designated constant buffer at constant offsets by the known
// values.
#include <new>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ilopt/code_unit_rewrite.h"
#include "compiler/ilopt/il_instruction_builder.h"
#include "compiler/ilopt/il_optimizer.h"

// The unit bytes of this step: flagA is "resolve visited" (processed or
// queued), flagB "unselected" (a candidate body a fixed selection excludes).

namespace {

constexpr uint32_t kSelectionWordBase = 1013;

uint32_t Interface(const ILInstruction& in) {
    return in.TargetNumber();
}
uint32_t Slot(const ILInstruction& in) {
    return in.GetSourceLiteral(1, 0);
}

// Call records of an interface: per slot the call count (low half) and the
// dispatch unit id (high half).
uint32_t CallCount(const ILRangeEntry& e, uint32_t slot) {
    return e.rowWords[slot] & 0xFFFFu;
}
uint32_t DispatchUnit(const ILRangeEntry& e, uint32_t slot) {
    return e.rowWords[slot] >> 16;
}

class InterfaceWalk {
  public:
    InterfaceWalk(ILOptimizer* optimizer, BackEndProgram* program, bool analysis)
        : optimizer_(optimizer), program_(program), analysis_(analysis) {
        const int32_t type = program->GetProgramType();
        designated_ = type >= 0 && static_cast<uint32_t>(type) < ILOptimizer::kProgramTypes
                          ? optimizer->GetStageResourceLayouts()[type]
                                .words[ResourceLayoutRow::kExtraConstantTableEntry]
                          : 0xFFFFFFFFu;
    }
    CompilerStatus Walk(ILCodeUnit* unit);
    bool changed = false;

  private:
    struct UnitWalk {
        ILInstructionList* fresh = nullptr;
        int64_t scratch = -1;
    };
    CompilerStatus ResolveCall(UnitWalk& w, ILInstruction& call, bool* handled);
    CompilerStatus InlineConstantRead(UnitWalk& w, ILInstruction& in, uint32_t s, uint32_t d);
    CompilerStatus CreateDispatchUnit(const ILInstruction& call, uint32_t* id);
    bool SelectionWord(const ILInstruction& call, uint32_t slotOffset, uint32_t own,
                       uint32_t* word) const;

    ILOptimizer* optimizer_;
    BackEndProgram* program_;
    bool analysis_;
    uint32_t designated_;
};

bool InterfaceWalk::SelectionWord(const ILInstruction& call, uint32_t slotOffset, uint32_t own,
                                  uint32_t* word) const {
    const uint32_t* data = program_->GetConstantData();
    if (data == nullptr || ILBit(call.GetSource(0), kILSrcRelative)) return false;
    const int64_t position =
        int64_t{kSelectionWordBase} + call.GetSourceOffset(0) - int64_t{slotOffset} + own;
    // A position outside the block leaves the selection open.
    if (position < 0 || position >= 1 + 4 * int64_t{program_->GetConstantDataCount()}) return false;
    *word = data[position];
    return true;
}

CompilerStatus InterfaceWalk::CreateDispatchUnit(const ILInstruction& call, uint32_t* id) {
    const uint32_t next = program_->GetCodeUnitIdLimit(0) > program_->GetCodeUnitIdLimit(1)
                              ? program_->GetCodeUnitIdLimit(0)
                              : program_->GetCodeUnitIdLimit(1);
    ILCodeUnit* unit = nullptr;
    CompilerStatus status =
        ILCodeUnit::Create(ILCodeUnit::kOptimizerBody, static_cast<int32_t>(next), &unit);
    if (!StatusSucceeded(status)) return status;
    ILInstructionList* list = unit->Instructions();
    ScratchInstruction scratch;
    ILInstruction& begin = scratch.Begin(242);
    begin.SetTargetNumber(next);
    status = list != nullptr ? list->Append(begin) : kStatusOutOfMemory;
    if (StatusSucceeded(status)) status = list->Append(call);
    if (StatusSucceeded(status)) status = list->Append(scratch.Begin(243));
    if (StatusSucceeded(status)) status = program_->AddCodeUnit(unit);
    if (StatusSucceeded(status)) {
        unit->flagA = 1;
        *id = next;
    }
    ILCodeUnit::Release(&unit);
    return status;
}

CompilerStatus InterfaceWalk::InlineConstantRead(UnitWalk& w, ILInstruction& in, uint32_t s,
                                                 uint32_t d) {
    const uint32_t* v = program_->GetConstantData() + 1 + 4 * uint64_t{d};
    const uint32_t swizzle = ILOperandSwizzle(in.GetSource(s));
    if (in.Opcode() == 1) {
        in.SetSource(s, ILWithType(ILWithIndex(kILDefaultSource, 4), kILRegImmediate));
        for (uint32_t c = 0; c < 4; ++c)
            in.SetSourceLiteral(s, c, v[ILSwizzleSelector(swizzle, c)]);
        in.SetSourceOffset(s, 0);
        return kStatusOk;
    }
    if (w.scratch < 0) {
        const ILIndexRange* temporaries = program_->GetRegisterFileSet()->temporaries;
        w.scratch = temporaries != nullptr ? temporaries->NextIndex(0) : 0;
        program_->DeclareTemporary(static_cast<uint32_t>(w.scratch));
    }
    ScratchInstruction scratch;
    ILInstruction& move = scratch.Begin(1);
    move.SetDestination(0, TemporaryDestination(static_cast<uint32_t>(w.scratch), 0xF));
    move.SetSource(0, ILWithType(ILWithIndex(kILDefaultSource, 4), kILRegImmediate));
    for (uint32_t c = 0; c < 4; ++c) move.SetSourceLiteral(0, c, v[c]);
    const CompilerStatus status = w.fresh->Append(move);
    // The element's value keeps the source's modifiers.
    const ILOperand modifiers =
        in.GetSource(s) & ((uint64_t{1} << kILSrcNegate) | (uint64_t{1} << kILSrcAbsolute));
    in.SetSource(s, TemporarySource(static_cast<uint32_t>(w.scratch), swizzle) | modifiers);
    in.SetSourceOffset(s, 0);
    return status;
}

CompilerStatus InterfaceWalk::ResolveCall(UnitWalk& w, ILInstruction& call, bool* handled) {
    *handled = false;
    const ILRangeTable* interfaces = program_->GetRangeTable();
    const ILListTable* functionTables = program_->GetListTable();
    const uint32_t t = Interface(call);
    const uint32_t s = Slot(call);
    ILRangeEntry entry{};
    uint32_t slotOffset = 0;
    if (interfaces == nullptr || !interfaces->GetEntry48(t, &entry) ||
        !program_->GetSubroutineSlot(t, s, &slotOffset) || entry.rowWords == nullptr)
        return kStatusFailed;
    uint32_t selected = 0;
    const bool fixed = SelectionWord(call, slotOffset, entry.firstRegister, &selected);
    CompilerStatus status = kStatusOk;
    if (!fixed) {
        if (!analysis_ && entry.firstRegister != t) call.SetTargetNumber(entry.firstRegister);
        if (analysis_) {
            if (CallCount(entry, s) < 0xFFFFu) entry.rowWords[s] += 1;
        } else if (CallCount(entry, s) <= 1) {
            if (entry.firstRegister != t) {
                status = w.fresh->Append(call);
                *handled = true;
            }
        } else {
            const bool existed = DispatchUnit(entry, s) != 0;
            if (!existed) {
                uint32_t id = 0;
                status = CreateDispatchUnit(call, &id);
                if (!StatusSucceeded(status)) return status;
                entry.rowWords[s] = (entry.rowWords[s] & 0xFFFFu) | (id << 16);
            }
            ScratchInstruction scratch;
            ILInstruction& dispatch = scratch.Begin(240);
            dispatch.SetTargetNumber(DispatchUnit(entry, s));
            status = w.fresh->Append(dispatch);
            *handled = true;
            changed = true;
            if (existed || !StatusSucceeded(status)) return status;
        }
        if (!StatusSucceeded(status)) return status;
    }
    for (uint32_t k = 0; k < entry.elementCount && StatusSucceeded(status); ++k) {
        ILListEntry table{};
        if (functionTables == nullptr || entry.elements == nullptr ||
            !functionTables->GetEntry32(entry.elements[k], &table) || table.elements == nullptr ||
            s >= table.elementCount)
            return kStatusFailed;
        ILCodeUnit* body = program_->FindCodeUnitById(1, static_cast<int32_t>(table.elements[s]));
        if (body == nullptr) return kStatusFailed;
        if (!analysis_ && body->flagA != 0) return kStatusFailed;
        if (fixed && entry.elements[k] == selected) {
            status = Walk(body);
            if (!analysis_ && StatusSucceeded(status)) {
                ILInstructionList* list = body->Instructions();
                ScratchInstruction scratch;
                for (uint32_t i = 1;
                     list != nullptr && i + 1 < list->Count() && StatusSucceeded(status); ++i) {
                    ILInstruction& in = scratch.Begin(0);
                    if (list->CopyAt(i, &in) == 0) continue;
                    status = w.fresh->Append(in);
                }
                *handled = true;
            }
        } else if (fixed) {
            if (!analysis_) {
                body->flagA = 1;
                body->flagB = 1;
            }
        } else {
            status = Walk(body);
        }
    }
    return status;
}

CompilerStatus InterfaceWalk::Walk(ILCodeUnit* unit) {
    if (unit->kind == ILCodeUnit::kFunctionBody) unit->visited = 1;
    // Marked on entry as well, so that a recursive call is not walked again.
    unit->flagA = 1;
    ILInstructionList* list = unit->Instructions();
    if (list == nullptr) return kStatusOk;
    UnitWalk w;
    CompilerStatus status = kStatusOk;
    if (!analysis_) {
        status = ILInstructionList::Create(&w.fresh);
        if (!StatusSucceeded(status)) return status;
    }
    bool unitChanged = false;
    const uint32_t* data = program_->GetConstantData();
    ScratchInstruction scratch;
    for (uint32_t i = 0; i < list->Count() && StatusSucceeded(status); ++i) {
        ILInstruction& q = scratch.Begin(0);
        if (list->CopyAt(i, &q) == 0) continue;
        if (w.fresh != nullptr) w.fresh->SetCurrentId(q.GetId());
        bool handled = false;
        const uint32_t op = q.Opcode();
        if (op == 255) {
            status = ResolveCall(w, q, &handled);
        } else if (op == 240 || op == 241) {
            ILCodeUnit* callee =
                program_->FindCodeUnitById(0, static_cast<int32_t>(q.TargetNumber()));
            if (callee != nullptr && callee->flagA == 0) {
                status = Walk(callee);
                callee->flagA = 1;
            }
        } else if (!analysis_ && data != nullptr) {
            for (uint32_t s = 0; s < q.SourceCount() && StatusSucceeded(status); ++s) {
                const ILOperand src = q.GetSource(s);
                if (ILOperandType(src) != kILRegConstantBuffer ||
                    ILOperandIndex(src) != designated_ || !ILBit(src, kILSrcOffset) ||
                    ILBit(src, kILSrcRelative) || ILBit(src, kILSrcSecondIndex))
                    continue;
                const int64_t d = q.GetSourceOffset(s);
                if (d < 0 || d >= int64_t{program_->GetConstantDataCount()}) continue;
                status = InlineConstantRead(w, q, s, static_cast<uint32_t>(d));
                handled = true;
            }
            // A handled read appends the instruction itself after its moves.
            if (handled && StatusSucceeded(status)) status = w.fresh->Append(q);
        }
        if (!StatusSucceeded(status)) break;
        if (!analysis_) {
            if (handled)
                unitChanged = true;
            else
                status = w.fresh->Append(q);
        }
    }
    unit->flagA = 1;
    if (unitChanged && StatusSucceeded(status)) {
        changed = true;
        return InstallOrDiscard(unit, w.fresh, status);
    }
    ILInstructionList::Release(&w.fresh);
    return status;
}

// The tail every candidate of a slot may end with, and its length.
bool MatchTail(const BackEndProgram* program, ILCodeUnit* unit, uint32_t* interface, uint32_t* slot,
               uint32_t* length) {
    static constexpr uint32_t kShort[] = {255, 257};
    static constexpr uint32_t kGuarded[] = {82, 225, 255, 229, 82, 257};
    const bool guarded = program->GetRegisterFileSet()->callDepthGuarded != 0;
    const uint32_t* pattern = guarded ? kGuarded : kShort;
    const uint32_t n = guarded ? 6 : 2;
    ILInstructionList* list = unit->Instructions();
    if (list == nullptr || list->Count() < n) return false;
    const uint32_t base = list->Count() - n;
    for (uint32_t k = 0; k < n; ++k) {
        ILInstruction* in = nullptr;
        if (!list->At(base + k, &in) || in->Opcode() != pattern[k]) return false;
    }
    ILInstruction* call = nullptr;
    list->At(base + (guarded ? 2 : 0), &call);
    *interface = Interface(*call);
    *slot = Slot(*call);
    *length = n - 1;
    return true;
}

// Moves the tail of length L out of every candidate into the caller after
// position p.
CompilerStatus MoveTailToCaller(ILCodeUnit* caller, uint32_t p, ILCodeUnit* const* candidates,
                                uint32_t count, uint32_t length) {
    ILInstructionList* tail = nullptr;
    CompilerStatus status = ILInstructionList::Create(&tail);
    for (uint32_t k = 0; k < count && StatusSucceeded(status); ++k) {
        ILInstructionList* list = candidates[k]->Instructions();
        const uint32_t n = list->Count();
        status = RewriteUnit(candidates[k],
                             [&](ILInstructionList* from, ILInstructionList* to, bool* changed) {
                                 *changed = true;
                                 CompilerStatus s = kStatusOk;
                                 for (uint32_t i = 0; i < n && StatusSucceeded(s); ++i) {
                                     const bool inTail = i >= n - 1 - length && i + 1 < n;
                                     if (inTail && k == 0) {
                                         ILInstruction* in = nullptr;
                                         if (from->At(i, &in)) s = tail->Append(*in);
                                     }
                                     if (!inTail && StatusSucceeded(s)) s = to->MoveFrom(from, i);
                                 }
                                 return s;
                             });
    }
    if (StatusSucceeded(status))
        status =
            RewriteUnit(caller, [&](ILInstructionList* from, ILInstructionList* to, bool* changed) {
                *changed = true;
                CompilerStatus s = kStatusOk;
                for (uint32_t i = 0; i < from->Count() && StatusSucceeded(s); ++i) {
                    s = to->MoveFrom(from, i);
                    for (uint32_t j = 0; i == p && j < tail->Count() && StatusSucceeded(s); ++j) {
                        ILInstruction* in = nullptr;
                        if (tail->At(j, &in)) s = to->Append(*in);
                    }
                }
                return s;
            });
    ILInstructionList::Release(&tail);
    return status;
}

CompilerStatus HoistCommonTails(BackEndProgram* program, bool* changed) {
    const ILRangeTable* interfaces = program->GetRangeTable();
    const ILListTable* functionTables = program->GetListTable();
    for (uint32_t i = 0; i < program->GetCodeUnitCount(1); ++i)
        if (ILCodeUnit* u = program->GetCodeUnit(1, i)) u->flagA = 0;
    std::vector<ILCodeUnit*> work;
    std::vector<ILCodeUnit*> candidates;
    try {
        for (uint32_t i = 0; i < program->GetCodeUnitCount(0); ++i)
            if (ILCodeUnit* u = program->GetCodeUnit(0, i)) work.push_back(u);
        for (size_t w = 0; w < work.size(); ++w) {
            ILCodeUnit* unit = work[w];
            for (uint32_t i = 0;
                 unit->Instructions() != nullptr && i < unit->Instructions()->Count(); ++i) {
                ILInstruction* in = nullptr;
                if (!unit->Instructions()->At(i, &in) || in->Opcode() != 255) continue;
                ILRangeEntry entry{};
                if (interfaces == nullptr || !interfaces->GetEntry48(Interface(*in), &entry))
                    return kStatusFailed;
                const uint32_t s = Slot(*in);
                candidates.clear();
                for (uint32_t k = 0; k < entry.elementCount; ++k) {
                    ILListEntry table{};
                    if (functionTables == nullptr || entry.elements == nullptr ||
                        !functionTables->GetEntry32(entry.elements[k], &table) ||
                        table.elements == nullptr || s >= table.elementCount)
                        return kStatusFailed;
                    ILCodeUnit* body =
                        program->FindCodeUnitById(1, static_cast<int32_t>(table.elements[s]));
                    if (body == nullptr) return kStatusFailed;
                    candidates.push_back(body);
                }
                if (candidates.empty()) continue;
                if (candidates[0]->flagA == 0) {
                    candidates[0]->flagA = 1;
                    work.push_back(candidates[0]);
                }
                uint32_t t0 = 0, s0 = 0, length = 0;
                if (!MatchTail(program, candidates[0], &t0, &s0, &length)) continue;
                uint32_t matching = 1;
                for (size_t k = 1; k < candidates.size(); ++k) {
                    uint32_t t = 0, sl = 0, l = 0;
                    if (MatchTail(program, candidates[k], &t, &sl, &l) && t == t0 && sl == s0)
                        ++matching;
                }
                // Candidates that end differently keep their tails.
                if (matching != candidates.size()) continue;
                const CompilerStatus status = MoveTailToCaller(
                    unit, i, candidates.data(), static_cast<uint32_t>(candidates.size()), length);
                if (!StatusSucceeded(status)) return status;
                *changed = true;
            }
        }
    } catch (const std::bad_alloc&) {
        return kStatusFailed;
    }
    return kStatusOk;
}

}  // namespace

CompilerStatus ILOptimizer9::ResolveInterfaceCalls(BackEndProgram* program) {
    const ILRangeTable* interfaces = program->GetRangeTable();
    if (interfaces == nullptr || interfaces->GetCount() == 0) return kStatusOk;
    bool changed = false;
    CompilerStatus status = HoistCommonTails(program, &changed);
    if (StatusSucceeded(status) && changed) status = BuildCallGraph(program);
    for (bool analysis : {true, false}) {
        if (!StatusSucceeded(status)) break;
        for (uint32_t i = 0; i < program->GetCodeUnitCount(1); ++i)
            if (ILCodeUnit* u = program->GetCodeUnit(1, i)) u->visited = u->flagA = 0;
        for (uint32_t i = 0; i < program->GetCodeUnitCount(0); ++i)
            if (ILCodeUnit* u = program->GetCodeUnit(0, i)) u->flagA = 0;
        ILCodeUnit* first = program->GetFirstCodeUnit();
        if (first == nullptr) break;
        InterfaceWalk walk(this, program, analysis);
        status = walk.Walk(first);
        changed = changed || walk.changed;
    }
    if (StatusSucceeded(status) && changed) status = BuildCallGraph(program);
    return status;
}
