// Conditional flow of the family-9 SIMD translator: ifs, breaks and
// continues on a compare, a zero test or a predicate, and the heads of the
// tested and counted loops. At 32 channels a flow instruction tests the
// flag of both halves joined into one.
#include "compiler/il/il_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/control_flow_instructions.h"
#include "compiler/translate/simd/simd_handler_support.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd/simd_try.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_emit_support.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/vec4_support.h"

using namespace simd_handler;

namespace {

const uint8_t kNoControl = 0;

uint32_t TestMode(const ILInstruction* il) {
    return (il->Token() >> 12) & 3;
}

}  // namespace

SimdValue* SimdInstructionTranslator9::FlowFlag(SimdValue* flag, SimdValue* joined) {
    SimdEmitContext* c = GetCurrentEmitContext();
    if (GetFullExecWidth() != 32) return flag;
    joined->InitScalarSingle(c);
    SimdOperand to = Masked(joined, 0x1), from = Read(flag);
    if (c->Ok()) EmitSimdOpcode48(this, &to, &from);
    return joined;
}

void SimdInstructionTranslator9::EmitConditionalFlow(uint32_t opcode, SimdValue* flag,
                                                     uint8_t invert, uint32_t first,
                                                     uint32_t second) {
    SimdEmitContext* c = GetCurrentEmitContext();
    if (c == nullptr || !c->Ok()) return;
    SimdValue joined;
    SimdValue* tested = FlowFlag(flag, &joined);
    const uint8_t record[3] = {0, 0, invert};
    SimdOperand condition = Read(tested), a = ImmediateBits(first), b = ImmediateBits(second);
    if (c->Ok()) EmitSimdFlowOp(this, opcode, record, &condition, &a, &b);
    if (tested == &joined) joined.ReleaseSlot();
}

CompilerStatus SimdInstructionTranslator9::EmitDiscardedChannelsBreak(IRInstructionStream* s) {
    if (programType != 2 || owner == nullptr || owner->QueryProgramFlagC() == 0) return kStatusOk;
    SimdEmitContext own;
    const bool open = GetCurrentEmitContext() == nullptr;
    if (open) own.Begin(registerLayout, this, s, nullptr);
    SimdEmitContext* c = GetCurrentEmitContext();
    SimdValue mask, f;
    BindDiscardMask(c, &mask);
    f.InitScalarSingle(c);
    SimdCompareRecord equal;
    equal.condition = 2;
    SimdOperand flag = Masked(&f, 0x1), left = Read(&mask), zero = ImmediateBits(0);
    if (c->Ok()) EmitSimdCompare(this, 325, &flag, &equal, &left, &zero);
    EmitConditionalFlow(59, &f, 0, GetBreakLabel(), GetBreakLabel());
    f.ReleaseSlot();
    mask.ReleaseSlot();
    const CompilerStatus status = c->status;
    if (open) own.End();
    return status;
}

void SimdInstructionTranslator9::EmitIfOnFlag(SimdValue* flag, uint8_t invert) {
    SimdEmitContext* c = GetCurrentEmitContext();
    if (c == nullptr || !c->Ok()) return;
    BeginIfOnValue(flag, invert);
}

CompilerStatus SimdInstructionTranslator9::TranslateCompareFlow(const ILInstruction* il,
                                                                IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    SimdValue a, b, f;
    a.InitScalar(&c);
    b.InitScalar(&c);
    f.InitScalarSingle(&c);
    BindSourceComponent(0, 0, &a, true, &kNoControl);
    BindSourceComponent(1, 0, &b, true, &kNoControl);
    const uint32_t op = il->Opcode();
    SimdCompareRecord compare;
    compare.condition = ILTokenCompareKind(il->Token());
    SimdOperand flag = Masked(&f, 0x1);
    SimdOperand left = SourceOf(&a, il->GetSource(0)), right = SourceOf(&b, il->GetSource(1));
    if (op >= 224 && op <= 226) {
        const int32_t r = GetIROpcode(op);
        if (r == kNoIROpcode || r == 1039) c.SetStatus(kStatusFailed);
        if (c.Ok()) EmitSimdCompare(this, static_cast<uint32_t>(r), &flag, &compare, &left, &right);
        if (c.Ok() && !constructStack.Push(0)) c.SetStatus(kStatusOutOfMemory);
        EmitIfOnFlag(&f, 0);
    } else if (op == 239) {
        if (c.Ok()) EmitSimdCompare(this, 322, &flag, &compare, &left, &right);
        if (constructStack.Empty()) c.SetStatus(kStatusFailed);
        if (c.Ok()) {
            const uint32_t target = constructStack.Top() != 0 ? GetBreakLabel() : GetIfLabel();
            EmitConditionalFlow(59, &f, 0, target, GetBreakLabel());
        }
    } else {
        c.SetStatus(kStatusFailed);
    }
    f.ReleaseSlot();
    b.ReleaseSlot();
    a.ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateConditionalFlow(const ILInstruction* il,
                                                                    IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    SimdValue a, f;
    a.InitScalar(&c);
    f.InitScalarSingle(&c);
    const uint32_t op = il->Opcode();
    const uint32_t mode = TestMode(il);
    // IL 244 and a test sense other than 1 or 2 have no lowering here: the
    // context fails (status 0) before anything is emitted.
    const bool lowered = op == 227 || op == 236 || op == 238 || op == 252;
    if (!lowered || (mode != 1 && mode != 2)) c.Fail();
    const bool predicate = ILOperandType(il->GetSource(0)) == kILRegPredicate;
    if (predicate) {
        BindSourcePredicateComponent(0, 0, &f, true, &kNoControl);
    } else {
        BindSourceComponent(0, 0, &a, true, &kNoControl);
        SimdCompareRecord compare;
        compare.condition = op == 227 ? (mode == 1 ? 2 : 5) : op == 252 ? (mode == 1 ? 5 : 2) : 5;
        SimdOperand flag = Masked(&f, 0x1), left = SourceOf(&a, il->GetSource(0));
        SimdOperand zero = ImmediateBits(0);
        if (c.Ok()) EmitSimdCompare(this, 324, &flag, &compare, &left, &zero);
    }
    const uint8_t invert = predicate && mode == 1 ? 1 : 0;
    const bool inLoop = !constructStack.Empty() && constructStack.Top() != 0;
    switch (op) {
        case 227:
            if (c.Ok() && !constructStack.Push(0)) c.SetStatus(kStatusOutOfMemory);
            EmitIfOnFlag(&f, invert);
            break;
        case 236:
            EmitConditionalFlow(57, &f, mode == 1 ? 1 : 0,
                                inLoop ? GetContinueLabel() : GetIfLabel(), GetContinueLabel());
            break;
        case 238:
            EmitConditionalFlow(59, &f, mode == 1 ? 1 : 0, inLoop ? GetBreakLabel() : GetIfLabel(),
                                GetBreakLabel());
            break;
        case 252: {
            if (constructStack.Empty()) c.SetStatus(kStatusFailed);
            if (!c.Ok()) break;
            constructStack.Pop();
            SimdOperand ifLabel = ImmediateBits(GetIfLabel());
            EmitSimdLabel(this, &ifLabel);
            SimdOperand continueLabel = ImmediateBits(GetContinueLabel());
            if (c.Ok()) EmitSimdLabel(this, &continueLabel);
            if (c.Ok()) c.SetStatus(EmitDiscardedChannelsBreak(s));
            EmitConditionalFlow(60, &f, predicate && mode == 2 ? 1 : 0, GetLoopHeadLabel(), 0);
            SimdOperand breakLabel = ImmediateBits(GetBreakLabel());
            if (c.Ok()) EmitSimdLabel(this, &breakLabel);
            if (c.Ok()) c.SetStatus(PopIfLabel());
            if (c.Ok()) c.SetStatus(PopLoopLabels());
            break;
        }
        default:
            break;
    }
    f.ReleaseSlot();
    a.ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateHeadTestedLoopBegin(const ILInstruction* il,
                                                                        IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (!constructStack.Push(1)) c.SetStatus(kStatusOutOfMemory);
    SimdValue a, f;
    a.InitScalar(&c);
    f.InitScalarSingle(&c);
    if (c.Ok()) c.SetStatus(PushLoopLabels());
    if (c.Ok()) c.SetStatus(PushIfLabel());
    if (c.Ok()) EmitSimdOpcode54(this, nullptr);
    SimdOperand head = ImmediateBits(GetLoopHeadLabel());
    if (c.Ok()) EmitSimdLabel(this, &head);
    const uint32_t mode = TestMode(il);
    if (mode != 1 && mode != 2) c.SetStatus(kStatusFailed);
    uint8_t invert = 1;
    if (ILOperandType(il->GetSource(0)) == kILRegPredicate) {
        BindSourcePredicateComponent(0, 0, &f, true, &kNoControl);
        invert = mode == 1 ? 0 : 1;
    } else {
        BindSourceComponent(0, 0, &a, true, &kNoControl);
        SimdCompareRecord compare;
        compare.condition = mode == 1 ? 2 : 5;
        SimdOperand flag = Masked(&f, 0x1), left = SourceOf(&a, il->GetSource(0));
        SimdOperand zero = ImmediateBits(0);
        if (c.Ok()) EmitSimdCompare(this, 324, &flag, &compare, &left, &zero);
    }
    EmitConditionalFlow(59, &f, invert, GetBreakLabel(), GetBreakLabel());
    f.ReleaseSlot();
    a.ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::TranslateCountedLoopBegin(const ILInstruction* il,
                                                                     IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    SimdValue start, limit, stepA, stepB, counter, o;
    for (SimdValue* v : {&start, &limit, &stepA, &stepB}) v->InitScalar(&c);
    counter.InitVec4(&c);
    o.InitScalarSingle(&c);
    if (!constructStack.Push(1)) c.SetStatus(kStatusOutOfMemory);
    BindSourceComponent(0, 0, &start, false, &kNoControl);
    BindSourceComponent(2, 0, &stepA, false, &kNoControl);
    BindDestinationValue(0, &counter, nullptr, false, &kNoControl);
    const ILOperand dst = il->GetDestination(0), x2 = il->GetSource(2);
    const uint8_t mask = static_cast<uint8_t>(ILOperandWriteMask(dst));
    // The counter starts one step before the start: start - step.
    {
        SimdOperand to = Masked(&counter, mask), from = SourceOf(&start, il->GetSource(0));
        SimdOperand step = SourceOf(&stepA, x2);
        step.modifiers ^= 1;
        if (c.Ok()) EmitSimdBinaryOp(this, 344, &to, nullptr, &from, &step);
    }
    PlaceMissingComponents(&counter, &kNoControl);
    if (c.Ok()) c.SetStatus(PushLoopLabels());
    if (c.Ok()) c.SetStatus(PushIfLabel());
    if (c.Ok()) EmitSimdOpcode54(this, nullptr);
    SimdOperand head = ImmediateBits(GetLoopHeadLabel());
    if (c.Ok()) EmitSimdLabel(this, &head);
    if (c.Ok()) {
        // At the head: counter += step, then leave where counter < limit
        // (signed) no longer holds.
        counter.Unbind();
        counter.inPlaceMask = 0;
        BindDestinationValue(0, &counter, nullptr, true, &kNoControl);
        BindSourceComponent(1, 0, &limit, false, &kNoControl);
        BindSourceComponent(2, 0, &stepB, false, &kNoControl);
        SimdOperand to = Masked(&counter, mask), from = Read(&counter);
        SimdOperand step = SourceOf(&stepB, x2);
        if (c.Ok()) EmitSimdBinaryOp(this, 344, &to, nullptr, &from, &step);
        PlaceMissingComponents(&counter, &kNoControl);
        uint32_t first = 0;
        while (first < 4 && ((mask >> first) & 1) == 0) ++first;
        if (first < 4 && c.Ok()) {
            SimdCompareRecord compare;
            compare.condition = 4;
            SimdOperand flag = Masked(&o, 0x1);
            SimdOperand value = Read(&counter, static_cast<uint8_t>(0x55 * first));
            SimdOperand bound = SourceOf(&limit, il->GetSource(1));
            EmitSimdCompare(this, 324, &flag, &compare, &value, &bound);
            EmitConditionalFlow(59, &o, 1, GetBreakLabel(), GetBreakLabel());
        }
    }
    o.ReleaseSlot();
    counter.ReleaseSlot();
    for (SimdValue* v : {&stepB, &stepA, &limit, &start}) v->ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator9::JoinPredicateStagingHalves(IRInstructionStream* s) {
    IRInstruction* i = nullptr;
    const CompilerStatus status = CreateKind1Instruction(s->arena, 48, 16, 1, 2, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    // The flags of both halves of staging slot 0 join into its first half's
    // flag, through a fresh general register.
    if (i->extraDestinationCount != 0) i->ExtraDestination(0).value = FlagRegister(0, 0);
    for (uint32_t h = 0; h < 2 && h < i->extraSourceCount; ++h)
        i->ExtraSource(h).value = FlagRegister(0, h);
    if (i->destinationCount != 0 && registerLayout != nullptr) {
        IROperand& through = i->Destination(0);
        through.value = registerLayout->TakeTemporaryRegister();
        for (uint32_t k = 1; k < through.registerCount; ++k)
            registerLayout->TakeTemporaryRegister();
    }
    NormaliseChannelBytes(i);
    i->channelGroup = 0;
    return AppendTo(s, i);
}

CompilerStatus SimdInstructionTranslator9::EmitIfOnPredicateStaging(uint32_t slot, uint8_t selector,
                                                                    uint8_t modifier,
                                                                    IRInstructionStream* s) {
    SimdEmitContext* context = GetCurrentEmitContext();
    const bool split = context != nullptr && context->splitLevel != 0;
    const uint32_t width = split ? context->GetExecWidth() * HalfCount() : GetFullExecWidth();
    CompilerStatus status = PushIfLabel();
    if (!StatusSucceeded(status)) return status & ~1u;
    const uint32_t outer = GetIfLabel();
    status = PushIfLabel();
    if (!StatusSucceeded(status)) return status & ~1u;
    if (width == 32) SIMD_TRY(JoinPredicateStagingHalves(s));
    ControlFlowInstruction* i = nullptr;
    status = CreateKind3Instruction(s->arena, 51, static_cast<uint8_t>(width),
                                    RegistersPerComponent(), &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    if (i->sourceCount > 0) v4::Imm(i->Source(0), GetIfLabel());
    if (i->sourceCount > 1) v4::Imm(i->Source(1), outer);
    if (i->extraSourceCount != 0) {
        v4::Src(i->ExtraSource(0), slot <= 1 ? FlagRegister(slot, 0) : 0);
        i->ExtraSource(0).channel = selector;
    }
    i->flags = modifier;
    i->channelGroup = split ? context->GetChannelGroup() : 0;
    return AppendTo(s, i);
}
