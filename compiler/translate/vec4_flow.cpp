// Vec4 flow control: the emitters of if, else, end if, loops, break and
// continue over the owner's label stacks, the structured flow opcodes with
// the construct stack, subroutine calls and bodies, and blocks.
#include "compiler/il/il_instruction.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/ir_root_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/control_flow_instructions.h"
#include "compiler/native/label_move_instructions.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "compiler/translate/vec4_support.h"

namespace {

// The condition of a kind-3 instruction: its extra source.
void SetCondition(IRInstruction* i, uint32_t flag, uint8_t swizzle, uint8_t inversion) {
    v4::Src(i->Source(i->sourceCount), flag, swizzle);
    i->SetIndirectAddressComponent(inversion);
}

void SetLabel(IRInstruction* i, uint32_t k, uint32_t label) {
    if (k < i->sourceCount) v4::Imm(i->Source(k), label);
}

}  // namespace

// ---- Emitters ----

CompilerStatus Vec4InstructionTranslator9::EmitIf(uint8_t channel, uint8_t inversion,
                                                  IRInstructionStream* s) {
    V4_TRY(PushIfLabel());
    const uint32_t outer = GetIfLabel();
    V4_TRY(PushIfLabel());
    IRInstruction* i = nullptr;
    V4_TRY(NewFlow(s, 51, &i));
    SetCondition(i, Flag(0), channel, inversion);
    SetLabel(i, 0, GetIfLabel());
    SetLabel(i, 1, outer);
    return AppendTo(s, i);
}

CompilerStatus Vec4InstructionTranslatorCommon::EmitElse(IRInstructionStream* s) {
    const uint32_t inner = GetIfLabel();
    V4_TRY(PopIfLabel());
    V4_TRY(PushIfLabel());
    IRInstruction* i = nullptr;
    V4_TRY(NewFlow(s, 52, &i));
    SetLabel(i, 0, GetIfLabel());
    V4_TRY(AppendTo(s, i));
    return EmitLabel(inner, s);
}

CompilerStatus Vec4InstructionTranslator9::EmitEndIf(IRInstructionStream* s) {
    V4_TRY(EmitLabel(GetIfLabel(), s));
    V4_TRY(PopIfLabel());
    V4_TRY(EmitLabel(GetIfLabel(), s));
    V4_TRY(PopIfLabel());
    IRInstruction* i = nullptr;
    V4_TRY(NewFlow(s, 53, &i));
    const bool fresh = IsIfStackEmpty();
    if (fresh) {
        const CompilerStatus status = PushIfLabel();
        if (!StatusSucceeded(status)) {
            ReleaseInstructionReference(&i);
            return status;
        }
    }
    const uint32_t label = GetIfLabel();
    SetLabel(i, 0, label);
    V4_TRY(AppendTo(s, i));
    if (!fresh) return kStatusOk;
    V4_TRY(EmitLabel(label, s));
    return PopIfLabel();
}

CompilerStatus Vec4InstructionTranslatorCommon::EmitLoopBegin(uint8_t attribute,
                                                              IRInstructionStream* s) {
    V4_TRY(PushLoopLabels());
    V4_TRY(PushIfLabel());
    IRInstruction* i = nullptr;
    V4_TRY(NewFlow(s, 54, &i));
    static_cast<Kind3Instruction*>(i)->modeByte = attribute;
    V4_TRY(AppendTo(s, i));
    return EmitLabel(GetLoopHeadLabel(), s);
}

CompilerStatus Vec4InstructionTranslatorCommon::EmitLoopClose(uint32_t first, uint32_t second,
                                                              IRInstructionStream* s) {
    V4_TRY(EmitLabel(first, s));
    V4_TRY(EmitLabel(second, s));
    IRInstruction* i = nullptr;
    V4_TRY(NewFlow(s, 55, &i));
    SetLabel(i, 0, GetLoopHeadLabel());
    V4_TRY(AppendTo(s, i));
    return EmitLabel(GetBreakLabel(), s);
}

CompilerStatus Vec4InstructionTranslatorCommon::EmitLoopEnd(IRInstructionStream* s) {
    V4_TRY(EmitLoopClose(GetIfLabel(), GetContinueLabel(), s));
    V4_TRY(PopIfLabel());
    return PopLoopLabels();
}

CompilerStatus Vec4InstructionTranslatorCommon::InnerTarget(uint32_t loopLabel, uint32_t* out) {
    // A break or continue outside every construct is not valid IL.
    if (constructStack.Empty()) return kStatusFailed;
    *out = constructStack.Top() == 1 ? loopLabel : GetIfLabel();
    return kStatusOk;
}

CompilerStatus Vec4InstructionTranslatorCommon::EmitJump(IRInstructionStream* s, uint32_t op,
                                                         uint32_t first, uint32_t second) {
    IRInstruction* i = nullptr;
    V4_TRY(NewFlow(s, op, &i));
    SetLabel(i, 0, first);
    SetLabel(i, 1, second);
    return AppendTo(s, i);
}

CompilerStatus Vec4InstructionTranslatorCommon::EmitContinue(IRInstructionStream* s) {
    uint32_t inner = 0;
    V4_TRY(InnerTarget(GetContinueLabel(), &inner));
    return EmitJump(s, 56, inner, GetContinueLabel());
}

CompilerStatus Vec4InstructionTranslatorCommon::EmitBreak(IRInstructionStream* s) {
    uint32_t inner = 0;
    V4_TRY(InnerTarget(GetBreakLabel(), &inner));
    return EmitJump(s, 58, inner, GetBreakLabel());
}

CompilerStatus Vec4InstructionTranslatorCommon::EmitConditionalBreak(IRInstructionStream* s,
                                                                     uint32_t condition) {
    IRInstruction* i = nullptr;
    V4_TRY(NewFlow(s, 59, &i));
    v4::Src(i->Source(i->sourceCount), condition);
    SetLabel(i, 0, GetBreakLabel());
    SetLabel(i, 1, GetBreakLabel());
    return AppendTo(s, i);
}

CompilerStatus Vec4InstructionTranslatorCommon::EmitBreakFromIf(IRInstructionStream* s,
                                                                uint32_t label,
                                                                bool useBreakLabel) {
    return EmitJump(s, 58, GetIfLabel(), useBreakLabel ? GetBreakLabel() : label);
}

CompilerStatus Vec4InstructionTranslatorCommon::EmitLabelAndKind33(uint32_t label,
                                                                   IRInstructionStream* s,
                                                                   bool force) {
    CompilerStatus status = EmitLabel(label, s);
    if (!StatusSucceeded(status)) return status;
    if (HasOption(TranslatorOption::kOmitLabelKind33) && !force) return status;
    Kind33Instruction* i = nullptr;
    status = CreateKind33Instruction(s->arena, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    return AppendTo(s, i);
}

// ---- Structured flow ----

CompilerStatus Vec4InstructionTranslatorCommon::TranslateFlowControl(const ILInstruction* il,
                                                                     IRInstructionStream* s) {
    switch (v4::Opcode(il)) {
        case 228:
            return EmitElse(s);
        case 229:
            if (constructStack.Empty()) return kStatusFailed;
            constructStack.Pop();
            return EmitEndIf(s);
        case 233:
        case 251:
            if (!constructStack.Push(1)) return kStatusOutOfMemory;
            return EmitLoopBegin(il->GetScopeAttribute(), s);
        case 234:
            if (constructStack.Empty()) return kStatusFailed;
            constructStack.Pop();
            return EmitLoopEnd(s);
        case 235:
            return EmitContinue(s);
        case 237:
            return EmitBreak(s);
        case 240:
            return EmitCall(il, s);
        case 242:
            return EmitSubroutineBegin(il, s);
        case 243:
            return EmitSubroutineEnd(il, s);
        default:
            return kStatusFailed;
    }
}

CompilerStatus Vec4InstructionTranslator9::TranslateConditionalFlow(const ILInstruction* il,
                                                                    IRInstructionStream* s) {
    const uint32_t op = v4::Opcode(il);
    if (op != 227 && op != 236 && op != 238 && op != 252) return kStatusFailed;
    const uint32_t sense = v4::TestSense(il);
    if (sense != 1 && sense != 2) return kStatusFailed;
    const ILOperand src = il->GetSource(0);
    const bool predicate = ILOperandType(src) == kILRegPredicate;
    uint32_t mode = 5;
    if (op == 227) mode = sense == 1 ? 2 : 5;
    if (op == 252) mode = sense == 1 ? 5 : 2;
    if (predicate) {
        V4_TRY(LoadPredicateSource(0, il, 0, s));
    } else {
        V4_TRY(LoadSourceOperand(0, il, 0, 0xF, s));
        IRInstruction* c = nullptr;
        V4_TRY(NewKind9(s, 157, false, mode, &c));
        v4::Dst(c->ExtraDestination(0), Flag(0));
        v4::SrcIL(c->Source(0), Stg(0), src);
        v4::Imm(c->Source(1), 0);
        V4_TRY(AppendTo(s, c));
    }
    const uint8_t swizzle = v4::Swizzle(src);
    if (op == 227) {
        if (!constructStack.Push(0)) return kStatusOutOfMemory;
        return EmitIf(swizzle, predicate && sense == 1 ? 1 : 0, s);
    }
    IRInstruction* i = nullptr;
    if (op == 236 || op == 238) {
        const uint32_t label = op == 236 ? GetContinueLabel() : GetBreakLabel();
        uint32_t inner = 0;
        V4_TRY(InnerTarget(label, &inner));
        V4_TRY(NewFlow(s, op == 236 ? 57 : 59, &i));
        SetCondition(i, Flag(0), swizzle, sense == 1 ? 1 : 0);
        SetLabel(i, 0, inner);
        SetLabel(i, 1, label);
        return AppendTo(s, i);
    }
    if (constructStack.Empty()) return kStatusFailed;
    constructStack.Pop();
    V4_TRY(EmitLabel(GetIfLabel(), s));
    V4_TRY(EmitLabel(GetContinueLabel(), s));
    V4_TRY(NewFlow(s, 60, &i));
    SetCondition(i, Flag(0), swizzle, predicate && sense == 2 ? 1 : 0);
    SetLabel(i, 0, GetLoopHeadLabel());
    V4_TRY(AppendTo(s, i));
    V4_TRY(EmitLabel(GetBreakLabel(), s));
    V4_TRY(PopIfLabel());
    return PopLoopLabels();
}

CompilerStatus Vec4InstructionTranslator9::TranslateCompareFlow(const ILInstruction* il,
                                                                IRInstructionStream* s) {
    const uint32_t op = v4::Opcode(il);
    uint32_t irOp;
    switch (op) {
        case 224:
        case 239:
            irOp = 155;
            break;
        case 225:
            irOp = 157;
            break;
        case 226:
            irOp = 158;
            break;
        default:
            return kStatusFailed;
    }
    V4_TRY(LoadSourceOperand(0, il, 0, 0xF, s));
    V4_TRY(LoadSourceOperand(0, il, 1, 0xF, s));
    IRInstruction* c = nullptr;
    V4_TRY(NewKind9(s, irOp, false, v4::CompareKind(il), &c));
    v4::Dst(c->ExtraDestination(0), Flag(0));
    v4::SrcIL(c->Source(0), Stg(0), il->GetSource(0));
    v4::SrcIL(c->Source(1), Stg(1), il->GetSource(1));
    V4_TRY(AppendTo(s, c));
    if (op != 239) {
        if (!constructStack.Push(0)) return kStatusOutOfMemory;
        return EmitIf(v4::Swizzle(il->GetSource(0)), 0, s);
    }
    uint32_t inner = 0;
    V4_TRY(InnerTarget(GetBreakLabel(), &inner));
    IRInstruction* i = nullptr;
    V4_TRY(NewFlow(s, 59, &i));
    SetCondition(i, Flag(0), kIdentitySwizzle, 0);
    SetLabel(i, 0, inner);
    SetLabel(i, 1, GetBreakLabel());
    return AppendTo(s, i);
}

CompilerStatus Vec4InstructionTranslator9::TranslateHeadTestedLoopBegin(const ILInstruction* il,
                                                                        IRInstructionStream* s) {
    if (!constructStack.Push(1)) return kStatusOutOfMemory;
    V4_TRY(PushLoopLabels());
    V4_TRY(PushIfLabel());
    IRInstruction* i = nullptr;
    V4_TRY(NewFlow(s, 54, &i));
    static_cast<Kind3Instruction*>(i)->modeByte = il->GetScopeAttribute();
    V4_TRY(AppendTo(s, i));
    V4_TRY(EmitLabel(GetLoopHeadLabel(), s));
    const uint32_t sense = v4::TestSense(il);
    const ILOperand src = il->GetSource(0);
    const bool predicate = ILOperandType(src) == kILRegPredicate;
    if (predicate) {
        V4_TRY(LoadPredicateSource(0, il, 0, s));
    } else {
        V4_TRY(LoadSourceOperand(0, il, 0, 0xF, s));
        const uint32_t mode = sense == 1 ? 2 : sense == 2 ? 5 : 0;
        IRInstruction* c = nullptr;
        V4_TRY(NewKind9(s, 157, false, mode, &c));
        v4::Dst(c->ExtraDestination(0), Flag(0));
        v4::SrcIL(c->Source(0), Stg(0), src);
        v4::Imm(c->Source(1), 0);
        V4_TRY(AppendTo(s, c));
    }
    V4_TRY(NewFlow(s, 59, &i));
    SetCondition(i, Flag(0), kIdentitySwizzle, predicate ? (sense == 2 ? 1 : 0) : 1);
    SetLabel(i, 0, GetBreakLabel());
    SetLabel(i, 1, GetBreakLabel());
    return AppendTo(s, i);
}

CompilerStatus Vec4InstructionTranslator9::TranslateHeadTestedLoopEnd(const ILInstruction* il,
                                                                      const ILInstruction*,
                                                                      IRInstructionStream* s) {
    if (constructStack.Empty()) return kStatusFailed;
    constructStack.Pop();
    V4_TRY(EmitLoopClose(GetContinueLabel(), GetIfLabel(), s));
    if (v4::Opcode(il) == 250) {
        V4_TRY(PopIfLabel());
        return PopLoopLabels();
    }
    V4_TRY(PopLoopLabels());
    return PopIfLabel();
}

CompilerStatus Vec4InstructionTranslator9::TranslateCountedLoopEnd(const ILInstruction* il,
                                                                   const ILInstruction* begin,
                                                                   IRInstructionStream* s) {
    return TranslateHeadTestedLoopEnd(il, begin, s);
}

CompilerStatus Vec4InstructionTranslator9::TranslateCountedLoopBegin(const ILInstruction* il,
                                                                     IRInstructionStream* s) {
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = v4::WriteMask(dst);
    const uint8_t replicated = (mask & 8)   ? 0xFF
                               : (mask & 4) ? 0xAA
                               : (mask & 2) ? 0x55
                               : (mask & 1) ? 0x00
                                            : kIdentitySwizzle;
    if (!constructStack.Push(1)) return kStatusOutOfMemory;
    const ILOperand start = il->GetSource(0);
    const ILOperand bound = il->GetSource(1);
    const ILOperand step = il->GetSource(2);
    V4_TRY(LoadSourceOperand(0, il, 0, mask, s));
    V4_TRY(LoadSourceOperand(0, il, 2, mask, s));
    V4_TRY(LoadDestinationValue(0, il, 0, s));
    IRInstruction* x = nullptr;
    // counter = start - step, so the first pass adds the step back.
    V4_TRY(NewKind8(s, 168, 1, false, &x));
    v4::Dst(x->Destination(0), Res(0), mask);
    v4::SrcIL(x->Source(0), Stg(0), start);
    v4::Src(x->Source(1), Stg(2), v4::Swizzle(step), !v4::Negate(step), v4::Absolute(step));
    V4_TRY(AppendTo(s, x));
    V4_TRY(StoreDestination(0, il, 0, s, 0xF));
    V4_TRY(PushLoopLabels());
    V4_TRY(PushIfLabel());
    V4_TRY(NewFlow(s, 54, &x));
    static_cast<Kind3Instruction*>(x)->modeByte = il->GetScopeAttribute();
    V4_TRY(AppendTo(s, x));
    V4_TRY(EmitLabel(GetLoopHeadLabel(), s));
    V4_TRY(LoadDestinationValue(0, il, 0, s));
    V4_TRY(LoadSourceOperand(0, il, 1, mask, s));
    V4_TRY(LoadSourceOperand(0, il, 2, mask, s));
    V4_TRY(NewKind8(s, 168, 1, false, &x));
    v4::Dst(x->Destination(0), Res(0), mask);
    v4::Src(x->Source(0), Res(0), replicated);
    v4::SrcIL(x->Source(1), Stg(2), step);
    V4_TRY(AppendTo(s, x));
    V4_TRY(StoreDestination(0, il, 0, s, 0xF));
    V4_TRY(NewKind9(s, 157, false, 4, &x));
    v4::Dst(x->ExtraDestination(0), Flag(0));
    v4::Src(x->Source(0), Res(0), replicated, v4::Negate(start), v4::Absolute(start));
    v4::SrcIL(x->Source(1), Stg(1), bound);
    V4_TRY(AppendTo(s, x));
    V4_TRY(NewFlow(s, 59, &x));
    SetCondition(x, Flag(0), replicated, 1);
    SetLabel(x, 0, GetBreakLabel());
    SetLabel(x, 1, GetBreakLabel());
    return AppendTo(s, x);
}

// ---- Calls and subroutines ----

CompilerStatus FillCallLinkRegisters(IRInstruction* i, RegisterLayout* layout, uint32_t function,
                                     uint32_t first) {
    uint32_t reg = 0, sub = 0;
    if (layout != nullptr) layout->LookupLocation(function, &reg, &sub);
    const uint32_t n = i->sourceCount;
    if (first - 1 >= n) return kStatusOk;
    auto checked = [&](uint32_t r) { return layout != nullptr ? layout->Checked(r) : 0; };
    if (reg != 0) {
        v4::Imm(i->Source(first - 1), sub);
        for (uint32_t k = first; k < n; ++k) v4::Src(i->Source(k), checked(reg));
        return kStatusOk;
    }
    const uint32_t base = layout != nullptr ? layout->names.firstCallRegister : 0;
    const uint32_t count = layout != nullptr ? layout->names.callRegisterCount : 0;
    // Without a location the link registers come from the run; an empty run
    // has no register to repeat.
    if (count == 0) return kStatusFailed;
    v4::Imm(i->Source(first - 1), 0xFFFFFFFF);
    for (uint32_t k = first; k < n; ++k) {
        const uint32_t j = k - first;
        v4::Src(i->Source(k), checked(j < count ? base + j : base + count - 1));
    }
    return kStatusOk;
}

CompilerStatus Vec4InstructionTranslatorCommon::FillLinkRegisters(IRInstruction* i,
                                                                  uint32_t function,
                                                                  uint32_t first) {
    return FillCallLinkRegisters(i, registerLayout, function, first);
}

CompilerStatus Vec4InstructionTranslatorCommon::EmitCall(const ILInstruction* il,
                                                         IRInstructionStream* s) {
    const uint32_t function = il->TargetNumber();
    uint32_t label = 0;
    V4_TRY(GetSubroutineLabel(function, &label));
    BranchCallInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind4Instruction(s->arena, 67, Width(), Rows(), function, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    SetLabel(i, 0, label);
    const CompilerStatus links = FillLinkRegisters(i, function, 2);
    if (!StatusSucceeded(links)) {
        IRInstruction* held = i;
        ReleaseInstructionReference(&held);
        return links;
    }
    return AppendTo(s, i);
}

CompilerStatus Vec4InstructionTranslatorCommon::EmitSubroutineBegin(const ILInstruction* il,
                                                                    IRInstructionStream* s) {
    if (IsMainFunction()) return kStatusOk;
    const uint32_t function = il->TargetNumber();
    uint32_t label = 0;
    V4_TRY(GetSubroutineLabel(function, &label));
    V4_TRY(EmitLabel(label, s));
    BranchCallInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind4Instruction(s->arena, 68, Width(), Rows(), function, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    return AppendTo(s, i);
}

CompilerStatus Vec4InstructionTranslatorCommon::EmitSubroutineEnd(const ILInstruction* il,
                                                                  IRInstructionStream* s) {
    if (IsMainFunction()) return kStatusOk;
    BranchCallInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind4Instruction(s->arena, 69, Width(), Rows(), il->TargetNumber(), &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    const CompilerStatus links = FillLinkRegisters(i, GetCurrentFunctionId(), 1);
    if (!StatusSucceeded(links)) {
        IRInstruction* held = i;
        ReleaseInstructionReference(&held);
        return links;
    }
    return AppendTo(s, i);
}

// ---- Blocks ----

CompilerStatus Vec4InstructionTranslatorCommon::TranslateBlockBegin(const ILInstruction* il,
                                                                    IRInstructionStream* s) {
    if (!constructStack.Push(0)) return kStatusOutOfMemory;
    V4_TRY(LoadSourceOperand(0, il, 0, 0xF, s));
    IRInstruction* copy = nullptr;
    V4_TRY(NewKind8(s, 131, Rows(), false, &copy));
    BlockRecord* record = nullptr;
    if (!StatusSucceeded(CreateBlockRecord(&record))) {
        ReleaseInstructionReference(&copy);
        return kStatusOutOfMemory;
    }
    if (!blockStack.Push(reinterpret_cast<uint64_t>(record))) {
        ReleaseBlockRecord(&record);
        ReleaseInstructionReference(&copy);
        return kStatusOutOfMemory;
    }
    const uint32_t selector = Checked(registerLayout->TakeTemporaryRegister());
    record->selectorRegisters[0] = selector;
    v4::Dst(copy->Destination(0), selector);
    v4::SrcIL(copy->Source(0), Stg(0), il->GetSource(0));
    V4_TRY(AppendTo(s, copy));
    V4_TRY(PushIfLabel());
    V4_TRY(PushBreakLabel());
    const uint32_t state = Checked(registerLayout->TakeTemporaryRegister());
    record->stateRegisters[0] = state;
    IRInstruction* x = nullptr;
    V4_TRY(NewKind8(s, 118, 1, false, &x));
    v4::Dst(x->Destination(0), state);
    v4::Imm(x->Source(0), 1);
    return AppendTo(s, x);
}

CompilerStatus Vec4InstructionTranslatorCommon::PeekBlockRecord(BlockRecord** out) {
    if (blockStack.Empty()) return kStatusFailed;
    *out = reinterpret_cast<BlockRecord*>(blockStack.Top());
    return kStatusOk;
}

CompilerStatus Vec4InstructionTranslatorCommon::TranslateBlockSecondLabel(const ILInstruction*,
                                                                          IRInstructionStream* s) {
    BlockRecord* record = nullptr;
    V4_TRY(PeekBlockRecord(&record));
    record->secondLabelMarked = 1;
    record->secondLabelSeen = 1;
    record->entryPending = 0;
    record->secondLabelPosition = s->Count() - 1;
    return kStatusOk;
}

CompilerStatus Vec4InstructionTranslatorCommon::CloseCaseBlock(IRInstruction** label,
                                                               IRInstructionStream* s) {
    *label = nullptr;
    BlockRecord* record = nullptr;
    const CompilerStatus peek = PeekBlockRecord(&record);
    if (!StatusSucceeded(peek)) return peek & ~1u;
    if (record->entryPending != 0) {
        record->entryPending = 0;
        return kStatusOk;
    }
    const bool nothingSinceSecond =
        record->secondLabelSeen != 0 && s->Count() == record->secondLabelPosition + 1;
    if (!nothingSinceSecond && s->Count() != 0) {
        IRInstruction* last = s->End()->previous->instruction;
        if (last->IsControlFlowInstruction() && last->kindId == 3 &&
            (last->opcode == 58 || last->opcode == 59))
            return kStatusOk;
    }
    V4_TRY(PushIfLabel());
    const uint32_t fresh = GetIfLabel();
    V4_TRY(PopIfLabel());
    V4_TRY(EmitJump(s, 58, fresh, fresh));
    Kind32Instruction* l = nullptr;
    const CompilerStatus status = CreateKind32Instruction(s->arena, &l, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    v4::Imm(l->Source(0), fresh);
    *label = l;
    return kStatusOk;
}
