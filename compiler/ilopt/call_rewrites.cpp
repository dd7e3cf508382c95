// Rewrites of calls before inlining: conditional calls become if, call, end
// if; calls that may nest 32 deep are guarded by a depth counter.
#include "compiler/backend/back_end_program.h"
#include "compiler/ilopt/code_unit_rewrite.h"
#include "compiler/ilopt/il_instruction_builder.h"
#include "compiler/ilopt/il_optimizer.h"

namespace {

// An if that runs its body where the predicate's first selected component
// is on (off for an inverted predicate).
CompilerStatus AppendPredicateIf(ScratchInstruction& scratch, ILInstructionList* to,
                                 ILOperand predicate) {
    ILInstruction& branch = scratch.Begin(227);
    const bool inverted = ILBit(predicate, kILSrcNegate);
    branch.MutableToken() |= (inverted ? 1u : 2u) << 12;
    const uint32_t selector = ILSwizzleSelector(ILOperandSwizzle(predicate), 0);
    branch.SetSource(0, ILWithSwizzle(ILWithBit(predicate, kILSrcNegate, false), selector * 0x55));
    return to->Append(branch);
}

CompilerStatus ExpandConditionalCallsInList(ILInstructionList* from, ILInstructionList* to,
                                            bool* changed) {
    *changed = false;
    for (uint32_t i = 0; i < from->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (!from->At(i, &in)) return kStatusFailed;
        if (in->Opcode() == 241) *changed = true;
    }
    if (!*changed) return kStatusOk;
    ScratchInstruction scratch;
    CompilerStatus status = kStatusOk;
    for (uint32_t i = 0; i < from->Count() && StatusSucceeded(status); ++i) {
        ILInstruction* in = nullptr;
        if (!from->At(i, &in)) return kStatusFailed;
        to->SetCurrentId(in->GetId());
        if (in->Opcode() != 241) {
            status = to->MoveFrom(from, i);
            continue;
        }
        // A predicated call keeps its predicate as an if around the triple.
        const bool predicated = ILTokenBit(in->Token(), 15);
        if (predicated) status = AppendPredicateIf(scratch, to, in->GetPredicate());
        ILInstruction& branch = scratch.Begin(227);
        branch.MutableToken() |= in->Token() & (3u << 12);
        branch.CopySource(*in, 0, 0);
        if (StatusSucceeded(status)) status = to->Append(branch);
        if (StatusSucceeded(status)) {
            ILInstruction& call = scratch.Begin(240);
            call.SetTargetNumber(in->TargetNumber());
            status = to->Append(call);
        }
        if (StatusSucceeded(status)) status = to->Append(scratch.Begin(229));
        if (StatusSucceeded(status) && predicated) status = to->Append(scratch.Begin(229));
    }
    return status;
}

}  // namespace

CompilerStatus ILOptimizer::ExpandConditionalCalls(BackEndProgram* program) {
    return ForEachCodeUnit(program, [](ILCodeUnit* unit) {
        return RewriteUnit(unit, ExpandConditionalCallsInList);
    });
}

namespace {

constexpr uint32_t kCallDepthLimit = 32;

// counter.x = counter.x + value
CompilerStatus AppendCounterAdd(ScratchInstruction& scratch, ILInstructionList* to,
                                uint32_t counter, uint32_t value) {
    ILInstruction& add = scratch.Begin(82);
    add.SetDestination(0, TemporaryDestination(counter, 0x1));
    add.SetSource(0, TemporarySource(counter, 0x00));
    SetImmediateSource(add, 1, value);
    return to->Append(add);
}

CompilerStatus LimitCallDepthInList(BackEndProgram* program, bool isMain, uint32_t counter,
                                    ILInstructionList* from, ILInstructionList* to,
                                    bool* changed) {
    *changed = false;
    for (uint32_t i = 0; i < from->Count() && !*changed; ++i) {
        ILInstruction* in = nullptr;
        if (!from->At(i, &in)) return kStatusFailed;
        to->SetCurrentId(in->GetId());
        *changed = in->Opcode() == 240 || in->Opcode() == 255;
    }
    if (!*changed) return kStatusOk;
    ScratchInstruction scratch;
    CompilerStatus status = kStatusOk;
    if (isMain) {
        ILInstruction& init = scratch.Begin(1);
        init.SetDestination(0, TemporaryDestination(counter, 0x1));
        SetImmediateSource(init, 0, 0);
        status = to->Append(init);
    }
    for (uint32_t j = 0; j < from->Count() && StatusSucceeded(status); ++j) {
        ILInstruction* in = nullptr;
        if (!from->At(j, &in)) return kStatusFailed;
        bool guard = in->Opcode() == 255;
        if (in->Opcode() == 240) {
            const ILCodeUnit* target =
                program->FindCodeUnitById(0, static_cast<int32_t>(in->TargetNumber()));
            guard = target != nullptr && target->kind != ILCodeUnit::kOptimizerBody;
        }
        if (!guard) {
            status = to->MoveFrom(from, j);
            continue;
        }
        status = AppendCounterAdd(scratch, to, counter, 1);
        if (StatusSucceeded(status)) {
            ILInstruction& branch = scratch.Begin(225);
            branch.MutableToken() |= 6u << 9;
            branch.SetSource(0, TemporarySource(counter, 0x00));
            SetImmediateSource(branch, 1, kCallDepthLimit);
            status = to->Append(branch);
        }
        if (StatusSucceeded(status)) status = to->MoveFrom(from, j);
        if (StatusSucceeded(status)) status = to->Append(scratch.Begin(229));
        if (StatusSucceeded(status)) status = AppendCounterAdd(scratch, to, counter, 0xFFFFFFFFu);
    }
    return status;
}

}  // namespace

CompilerStatus ILOptimizer::LimitCallDepth(BackEndProgram* program) {
    const ILCodeUnit* main = program->GetFirstCodeUnit();
    if (main == nullptr || (main->reachesRecursion == 0 &&
                            static_cast<uint32_t>(main->depthBelow) < kCallDepthLimit))
        return kStatusOk;
    ILRegisterFileSet* set = program->GetRegisterFileSet();
    const uint32_t counter = set->temporaries != nullptr ? set->temporaries->NextIndex(0) : 0;
    program->DeclareTemporary(counter);
    const CompilerStatus status = ForEachCodeUnit(program, [&](ILCodeUnit* unit) {
        const bool isMain = unit->kind == ILCodeUnit::kMainBody;
        return RewriteUnit(unit, [&](ILInstructionList* from, ILInstructionList* to, bool* changed) {
            return LimitCallDepthInList(program, isMain, counter, from, to, changed);
        });
    });
    set->callDepthGuarded = 1;
    return status;
}
