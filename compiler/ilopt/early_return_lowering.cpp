// Removes returns from inside control flow: a body that returns from inside
// an if, loop or switch, or returns conditionally, runs in a one-trip loop
// whose breaks stand for its returns; a return from inside a loop or switch
// also sets a flag that breaks every enclosing loop and switch on the way
// out.
#include "compiler/backend/back_end_program.h"
#include "compiler/ilopt/code_unit_rewrite.h"
#include "compiler/ilopt/il_instruction_builder.h"
#include "compiler/ilopt/il_optimizer.h"

namespace {

struct BodyOpcodes {
    uint32_t begin;
    uint32_t end;
    uint32_t conditionalReturn;
};
constexpr BodyOpcodes kBodyOpcodes[2] = {{242, 243, 244}, {256, 257, 258}};

bool IsLoopOrSwitchEnd(uint32_t op) {
    return op == 234 || op == 250 || op == 252 || op == 254 || op == 248;
}

class EarlyReturns {
  public:
    EarlyReturns(BackEndProgram* program, bool isMain, const BodyOpcodes& row,
                 ILInstructionList* from, ILInstructionList* to)
        : program_(program), isMain_(isMain), row_(row), from_(from), to_(to) {}

    CompilerStatus Run(bool* changed);

  private:
    CompilerStatus Scan(bool* changed);
    CompilerStatus Emit(ILInstruction& in) { return to_->Append(in); }
    CompilerStatus MoveFlag(uint32_t value) {
        ILInstruction& move = scratch_.Begin(1);
        move.SetDestination(0, TemporaryDestination(flag_, 0x1));
        SetImmediateSource(move, 0, value);
        return Emit(move);
    }
    CompilerStatus Prologue() {
        CompilerStatus status = needFlag_ ? MoveFlag(0) : kStatusOk;
        if (StatusSucceeded(status)) {
            ILInstruction& loop = scratch_.Begin(251);
            loop.SetScopeAttribute(1);
            status = Emit(loop);
        }
        return status;
    }
    // A conditional break: sense 1 when the source is zero, 2 when not.
    CompilerStatus BreakIf(uint32_t sense, const ILInstruction* copyFrom) {
        ILInstruction& branch = scratch_.Begin(238);
        branch.MutableToken() |= sense << 12;
        if (copyFrom != nullptr)
            branch.CopySource(*copyFrom, 0, 0);
        else
            branch.SetSource(0, TemporarySource(flag_, 0x00));
        return Emit(branch);
    }

    BackEndProgram* program_;
    bool isMain_;
    const BodyOpcodes& row_;
    ILInstructionList* from_;
    ILInstructionList* to_;
    bool needFlag_ = false;
    uint32_t flag_ = 0;
    ScratchInstruction scratch_;
};

CompilerStatus EarlyReturns::Scan(bool* changed) {
    int32_t loops = 0, ifs = 0, switches = 0;
    for (uint32_t i = 0; i < from_->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (!from_->At(i, &in)) return kStatusFailed;
        const uint32_t op = in->Opcode();
        UpdateILNestingCounts(op, loops, ifs, switches);
        if (op != row_.end && op != row_.conditionalReturn) continue;
        if (loops > 0) {
            *changed = needFlag_ = true;
        } else if (ifs > 0 || op == row_.conditionalReturn || switches > 0) {
            *changed = true;
            if (switches > 0) needFlag_ = true;
        }
    }
    return kStatusOk;
}

CompilerStatus EarlyReturns::Run(bool* changed) {
    *changed = false;
    CompilerStatus status = Scan(changed);
    if (!StatusSucceeded(status) || !*changed) return status;
    if (needFlag_) {
        const ILIndexRange* temporaries = program_->GetRegisterFileSet()->temporaries;
        flag_ = temporaries != nullptr ? temporaries->NextIndex(0) : 0;
        program_->DeclareTemporary(flag_);
    }
    if (isMain_) status = Prologue();
    int32_t loops = 0, ifs = 0, switches = 0;
    for (uint32_t i = 0; i < from_->Count() && StatusSucceeded(status); ++i) {
        ILInstruction* in = nullptr;
        if (!from_->At(i, &in)) return kStatusFailed;
        to_->SetCurrentId(in->GetId());
        const uint32_t op = in->Opcode();
        UpdateILNestingCounts(op, loops, ifs, switches);
        if (op == row_.end) {
            if (loops > 0 || ifs > 0 || switches > 0) {
                if (needFlag_) status = MoveFlag(1);
                if (StatusSucceeded(status)) status = Emit(scratch_.Begin(237));
            }
            continue;
        }
        if (op == row_.conditionalReturn) {
            const uint32_t sense = ILTokenConditionSelector(in->Token());
            if (needFlag_) {
                ILInstruction& select = scratch_.Begin(5);
                select.MutableToken() |= (sense == 1 ? 2u : 5u) << 9;
                select.SetDestination(0, TemporaryDestination(flag_, 0x1));
                select.CopySource(*in, 0, 0);
                SetImmediateSource(select, 1, 0);
                SetImmediateSource(select, 2, 1);
                select.SetSource(3, TemporarySource(flag_, 0x00));
                status = Emit(select);
            }
            if (StatusSucceeded(status)) status = BreakIf(sense, in);
            continue;
        }
        status = to_->MoveFrom(from_, i);
        if (StatusSucceeded(status) && op == row_.begin && !isMain_) status = Prologue();
        if (StatusSucceeded(status) && needFlag_ && IsLoopOrSwitchEnd(op))
            status = BreakIf(2, nullptr);
    }
    if (StatusSucceeded(status)) {
        ILInstruction& close = scratch_.Begin(252);
        close.MutableToken() |= 1u << 12;
        SetImmediateSource(close, 0, 0);
        status = Emit(close);
    }
    if (StatusSucceeded(status)) status = Emit(scratch_.Begin(row_.end));
    return status;
}

}  // namespace

CompilerStatus ILOptimizer::LowerEarlyReturns(BackEndProgram* program) {
    return ForEachCodeUnit(program, [&](ILCodeUnit* unit) {
        const bool isMain = unit->kind == ILCodeUnit::kMainBody;
        const BodyOpcodes& row = kBodyOpcodes[unit->kind == ILCodeUnit::kFunctionBody ? 1 : 0];
        return RewriteUnit(unit, [&](ILInstructionList* from, ILInstructionList* to,
                                     bool* changed) {
            return EarlyReturns(program, isMain, row, from, to).Run(changed);
        });
    });
}
