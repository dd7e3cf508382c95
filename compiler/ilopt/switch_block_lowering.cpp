// Removes switch blocks: each becomes a one-trip loop (a break in a case
// still leaves it) of one if block per case and one for the default, driven
// by a match flag M that carries fall-through and a default flag D. A continue
// of a loop around the switch would continue the one-trip loop instead: it
// sets a flag C and leaves the one-trip loop, and `if (C) continue` follows
// the loop. If blocks left empty are dropped afterwards.
#include "compiler/backend/back_end_program.h"
#include "compiler/ilopt/code_unit_rewrite.h"
#include "compiler/ilopt/il_instruction_builder.h"
#include "compiler/ilopt/il_optimizer.h"

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

class SwitchLowering {
  public:
    SwitchLowering(BackEndProgram* program, ILInstructionList* from, ILInstructionList* to)
        : program_(program), from_(from), to_(to) {}

    // Copies the list, lowering every switch that can be lowered.
    CompilerStatus Run() {
        while (position_ < from_->Count()) {
            ILInstruction* in = nullptr;
            if (!from_->At(position_, &in)) return kStatusFailed;
            to_->SetCurrentId(in->GetId());
            CompilerStatus status;
            bool continues = false;
            if (in->Opcode() == 245 && Lowerable(position_, &continues)) {
                status = LowerSwitch();
            } else {
                status = to_->MoveFrom(from_, position_);
                ++position_;
            }
            if (!StatusSucceeded(status)) return status;
        }
        return kStatusOk;
    }

  private:
    // A switch is lowered when it closes; `continues` tells whether it holds
    // a continue of a loop around it.
    bool Lowerable(uint32_t at, bool* continues) const {
        int32_t switches = 0, loops = 0;
        *continues = false;
        for (uint32_t k = at; k < from_->Count(); ++k) {
            ILInstruction* in = nullptr;
            if (!from_->At(k, &in)) return false;
            const uint32_t op = in->Opcode();
            if (op == 245) ++switches;
            if (op == 248 && --switches == 0) return true;
            if (ILOpcodeIsLoopBegin(op)) ++loops;
            if (ILOpcodeIsLoopEnd(op)) --loops;
            if ((op == 235 || op == 236) && loops == 0) *continues = true;
        }
        return false;
    }

    ILOperand M(uint32_t swizzle = kILIdentitySwizzle) const {
        return TemporarySource(m_, swizzle);
    }
    CompilerStatus Move(uint32_t target, ILOperand source, uint32_t literal, bool immediate) {
        ILInstruction& move = scratch_.Begin(1);
        move.SetDestination(0, TemporaryDestination(target, 0xF));
        if (immediate)
            SetImmediateSource(move, 0, literal);
        else
            move.SetSource(0, source);
        return to_->Append(move);
    }
    // target = (selector == value) ? match : target
    CompilerStatus Select(const ILInstruction& sw, uint32_t target, uint32_t value,
                          uint32_t match) {
        ILInstruction& select = scratch_.Begin(6);
        select.MutableToken() |= 2u << 9;
        select.SetDestination(0, TemporaryDestination(target, 0xF));
        select.CopySource(sw, 0, 0);
        SetImmediateSource(select, 1, value);
        SetImmediateSource(select, 2, match);
        select.SetSource(3, TemporarySource(target, kILIdentitySwizzle));
        return to_->Append(select);
    }
    CompilerStatus IfOn(uint32_t sense, bool onM) {
        ILInstruction& branch = scratch_.Begin(227);
        branch.MutableToken() |= sense << 12;
        if (onM)
            branch.SetSource(0, M(0x00));
        else
            SetImmediateSource(branch, 0, 0);
        return to_->Append(branch);
    }
    CompilerStatus Token(uint32_t opcode) { return to_->Append(scratch_.Begin(opcode)); }
    // A continue of the loop around the innermost switch being lowered: it
    // sets that switch's C and leaves its one-trip loop; outside every
    // switch, or inside a loop of the switch, it stays a continue.
    CompilerStatus Continue() {
        if (c_ == 0 || loops_ != 0) return Token(235);
        CompilerStatus status = Move(c_, 0, kAllOnes, true);
        if (StatusSucceeded(status)) status = Token(237);
        return status;
    }
    // A conditional continue keeps its condition in an if block.
    CompilerStatus ConditionalContinue(const ILInstruction& in) {
        ILInstruction& branch = scratch_.Begin(227);
        branch.MutableToken() |= ILTokenConditionSelector(in.Token()) << 12;
        branch.CopySource(in, 0, 0);
        CompilerStatus status = to_->Append(branch);
        if (StatusSucceeded(status)) status = Continue();
        if (StatusSucceeded(status)) status = Token(229);
        return status;
    }

    uint32_t Opcode(uint32_t k) const {
        ILInstruction* in = nullptr;
        return k < from_->Count() && from_->At(k, &in) ? in->Opcode() : 0;
    }

    CompilerStatus LowerSwitch();

    BackEndProgram* program_;
    ILInstructionList* from_;
    ILInstructionList* to_;
    uint32_t position_ = 0;
    uint32_t d_ = 0;
    uint32_t m_ = 0;
    uint32_t c_ = 0;
    // Loops opened since the innermost switch being lowered.
    int32_t loops_ = 0;
    ScratchInstruction scratch_;
};

CompilerStatus SwitchLowering::LowerSwitch() {
    ILInstruction* sw = nullptr;
    if (!from_->At(position_, &sw)) return kStatusFailed;
    const uint32_t begin = position_;
    ILRegisterFileSet* set = program_->GetRegisterFileSet();
    const uint32_t d = set->temporaries->NextIndex(0);
    const uint32_t m = set->temporaries->NextIndex(d + 1);
    program_->DeclareTemporary(d);
    program_->DeclareTemporary(m);
    bool continues = false;
    Lowerable(begin, &continues);
    uint32_t c = 0;
    if (continues) {
        c = set->temporaries->NextIndex(m + 1);
        program_->DeclareTemporary(c);
    }
    const uint32_t outerD = d_, outerM = m_, outerC = c_;
    const int32_t outerLoops = loops_;
    d_ = d;
    m_ = m;
    c_ = c;
    loops_ = 0;
    CompilerStatus status = Move(m_, 0, 0, true);
    if (StatusSucceeded(status)) status = Move(d_, 0, kAllOnes, true);
    if (StatusSucceeded(status) && c_ != 0) status = Move(c_, 0, 0, true);
    // Cases after the default clear D before the loop when they match.
    int32_t depth = 0;
    bool defaultSeen = false;
    for (uint32_t k = begin + 1; k < from_->Count() && StatusSucceeded(status); ++k) {
        ILInstruction* in = nullptr;
        if (!from_->At(k, &in)) return kStatusFailed;
        const uint32_t op = in->Opcode();
        if (op == 245) ++depth;
        if (op == 248 && depth-- == 0) break;
        if (depth != 0) continue;
        if (op == 247) defaultSeen = true;
        if (op == 246 && defaultSeen) status = Select(*sw, d_, in->GetSourceLiteral(0, 0), 0);
    }
    if (StatusSucceeded(status)) {
        ILInstruction& loop = scratch_.Begin(251);
        loop.SetScopeAttribute(1);
        status = to_->Append(loop);
    }
    if (StatusSucceeded(status)) status = IfOn(1, false);
    // The switch token stays in the old list and goes with it.
    position_ = begin + 1;
    defaultSeen = false;
    uint32_t previous = 245;
    while (StatusSucceeded(status) && position_ < from_->Count()) {
        ILInstruction* in = nullptr;
        if (!from_->At(position_, &in)) return kStatusFailed;
        to_->SetCurrentId(in->GetId());
        const uint32_t op = in->Opcode();
        if (op == 245) {
            // Nested switches are lowerable whenever this one is.
            status = LowerSwitch();
            previous = 248;
            continue;
        }
        ++position_;
        if (op == 246) {
            status = Token(229);
            if (StatusSucceeded(status))
                status = Select(*sw, m_, in->GetSourceLiteral(0, 0), kAllOnes);
            if (StatusSucceeded(status)) status = IfOn(2, true);
            if (StatusSucceeded(status) && !defaultSeen && Opcode(position_) != 246)
                status = Move(d_, 0, 0, true);
        } else if (op == 247) {
            defaultSeen = true;
            status = Token(229);
            if (StatusSucceeded(status)) {
                if (previous == 237 || previous == 245) {
                    status = Move(m_, TemporarySource(d_, kILIdentitySwizzle), 0, false);
                } else {
                    ILInstruction& merge = scratch_.Begin(211);
                    merge.SetDestination(0, TemporaryDestination(m_, 0xF));
                    merge.SetSource(0, M());
                    merge.SetSource(1, TemporarySource(d_, kILIdentitySwizzle));
                    status = to_->Append(merge);
                }
            }
            if (StatusSucceeded(status)) status = IfOn(2, true);
        } else if (op == 248) {
            status = Token(229);
            if (StatusSucceeded(status)) {
                ILInstruction& close = scratch_.Begin(252);
                close.MutableToken() |= 1u << 12;
                SetImmediateSource(close, 0, 0);
                status = to_->Append(close);
            }
            break;
        } else if ((op == 235 || op == 236) && loops_ == 0) {
            status = op == 235 ? Continue() : ConditionalContinue(*in);
        } else {
            if (ILOpcodeIsLoopBegin(op)) ++loops_;
            if (ILOpcodeIsLoopEnd(op)) --loops_;
            status = to_->MoveFrom(from_, position_ - 1);
        }
        previous = op;
    }
    d_ = outerD;
    m_ = outerM;
    c_ = outerC;
    loops_ = outerLoops;
    // After the one-trip loop: if (C) continue, itself a continue of the
    // enclosing switch's loop when this switch sits in one.
    if (StatusSucceeded(status) && c != 0) {
        ILInstruction& branch = scratch_.Begin(227);
        branch.MutableToken() |= 2u << 12;
        branch.SetSource(0, TemporarySource(c, 0x00));
        status = to_->Append(branch);
        if (StatusSucceeded(status)) status = Continue();
        if (StatusSucceeded(status)) status = Token(229);
    }
    return status;
}

CompilerStatus RemoveEmptyIfBlocks(ILInstructionList* from, ILInstructionList* to) {
    for (uint32_t i = 0; i < from->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (!from->At(i, &in)) return kStatusFailed;
        to->SetCurrentId(in->GetId());
        ILInstruction* next = nullptr;
        if (in->Opcode() == 227 && i + 1 < from->Count() && from->At(i + 1, &next) &&
            next->Opcode() == 229) {
            ++i;
            continue;
        }
        const CompilerStatus status = to->MoveFrom(from, i);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

}  // namespace

CompilerStatus ILOptimizer::LowerSwitchBlocks(BackEndProgram* program) {
    return ForEachCodeUnit(program, [&](ILCodeUnit* unit) {
        ILInstructionList* old = unit->Instructions();
        if (old == nullptr) return kStatusFailed;
        ILInstructionList* fresh = nullptr;
        CompilerStatus status = ILInstructionList::Create(&fresh);
        if (StatusSucceeded(status)) status = SwitchLowering(program, old, fresh).Run();
        status = InstallOrDiscard(unit, fresh, status);
        if (!StatusSucceeded(status)) return status;
        fresh = nullptr;
        status = ILInstructionList::Create(&fresh);
        if (StatusSucceeded(status)) status = RemoveEmptyIfBlocks(unit->Instructions(), fresh);
        return InstallOrDiscard(unit, fresh, status);
    });
}

// The class between the base and the families keeps its switches; both
// family classes lower them.
CompilerStatus ILOptimizerCommon::LowerSwitchBlocks(BackEndProgram*) {
    return kStatusOk;
}

CompilerStatus ILOptimizer9::LowerSwitchBlocks(BackEndProgram* program) {
    return ILOptimizer::LowerSwitchBlocks(program);
}
