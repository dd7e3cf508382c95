// The SIMD helpers of core family 11 and later: destination-only kind-0
// instructions, the target flow built from gotos and joins, and the
// eight-channel scalar and double-precision forms.
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_kind16_double.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/control_flow_instructions.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_emit_support.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/translator_support.h"

namespace {

constexpr uint8_t kScalarWidth = 8;
constexpr uint32_t kGotoIf = 63;
constexpr uint32_t kGoto = 64;
constexpr uint32_t kJoin = 65;

bool Present(const SimdOperand* o) {
    return o != nullptr && o->HasValue();
}

uint32_t Word(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// A fresh label of the owning translator.
uint32_t FreshLabel(SimdInstructionTranslator* t, SimdEmitContext* c) {
    c->SetStatus(t->PushIfLabel());
    const uint32_t label = t->GetIfLabel();
    c->SetStatus(t->PopIfLabel());
    return label;
}

// The label of a target, made when the target has none yet.
uint32_t TargetLabel(SimdInstructionTranslator* t, SimdEmitContext* c, uint32_t target) {
    uint32_t label = 0;
    c->SetStatus(t->LookupComputeEntry(target, &label));
    return label;
}

void Label(SimdInstructionTranslator* t, uint32_t label) {
    SimdOperand o;
    o.InitImmediate(label);
    EmitSimdLabel(t, &o);
}

// A kind-3 instruction with the label immediates; null after a failure.
ControlFlowInstruction* Flow(SimdInstructionTranslator* t, SimdEmitContext* c, uint32_t opcode,
                             uint8_t width, uint32_t first, const uint32_t* second) {
    if (!c->Ok()) return nullptr;
    ControlFlowInstruction* i = nullptr;
    if (!Created(c,
                 CreateKind3Instruction(c->stream->arena, opcode, width, c->GetRegisterCount(), &i,
                                        t->Platform()),
                 i))
        return nullptr;
    if (i->sourceCount > 0) SetImmediate(i->Source(0), first);
    if (second != nullptr && i->sourceCount > 1) SetImmediate(i->Source(1), *second);
    return i;
}

void Append(SimdEmitContext* c, IRInstruction* i) {
    NormaliseChannelBytes(i);
    if (!StatusSucceeded(c->stream->Append(i))) c->Fail();
}

// The join of a target: its label, a join to a fresh label, that label.
void EmitJoin(SimdInstructionTranslator* t, SimdEmitContext* c, uint32_t target) {
    const uint32_t label = TargetLabel(t, c, target);
    const uint32_t after = FreshLabel(t, c);
    if (!c->Ok()) return;
    Label(t, label);
    if (ControlFlowInstruction* i = Flow(t, c, kJoin, c->GetExecWidth(), after, nullptr))
        Append(c, i);
    if (c->Ok()) Label(t, after);
}

}  // namespace

void EmitSimdDestinationOnlyOp(SimdInstructionTranslator* t, SimdOperand* destination,
                               const uint8_t* modifier, uint32_t opcode) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    const uint8_t registers =
        static_cast<uint8_t>(c->layout != nullptr ? c->layout->names.registersPerComponent : 1);
    c->BeginHalfLoopForOperand(destination, false);
    while (c->NextHalf()) {
        IRInstruction* i = nullptr;
        if (Created(c,
                    CreateKind0InstructionWithParam(c->stream->arena, opcode, c->GetExecWidth(),
                                                    registers, 2, 0, 0, &i, t->Platform()),
                    i)) {
            if (i->destinationCount != 0) i->SetDestinationFromILOperand(0, *destination, true, 0);
            Finish(c, i, modifier);
        }
        c->AdvanceHalf();
    }
}

CompilerStatus EmitSimdTargetBranch(SimdInstructionTranslator* t, SimdOperand* condition,
                                    uint32_t target) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    const bool flagged = t->TestComputeBit(target) != 0;
    const uint32_t label = TargetLabel(t, c, target);
    const uint32_t next = FreshLabel(t, c);
    const uint8_t width = static_cast<uint8_t>(t->GetTotalChannelCount());
    if (ControlFlowInstruction* i = Flow(t, c, kGotoIf, width, next, &label)) {
        if (condition != nullptr) i->SetConditionFromOperand(*condition, width);
        if (flagged) i->SetBranchControlFlag();
        i->SetControlWord(flagged ? 0 : 1);
        Append(c, i);
    }
    if (!c->Ok()) return c->status;
    if (!flagged) {
        Label(t, next);
        return c->status;
    }
    const uint32_t after = FreshLabel(t, c);
    if (!c->Ok()) return c->status;
    Label(t, next);
    if (ControlFlowInstruction* i = Flow(t, c, kJoin, c->GetExecWidth(), after, nullptr))
        Append(c, i);
    if (c->Ok()) Label(t, after);
    return c->status;
}

CompilerStatus EmitSimdTargetLabel(SimdInstructionTranslator* t, uint32_t target) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    EmitJoin(t, c, target);
    return c->status;
}

CompilerStatus EmitSimdFlaggedTargetBranch(SimdInstructionTranslator* t, uint32_t target) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    const bool flagged = t->TestComputeBit(target) != 0;
    const uint32_t label = TargetLabel(t, c, target);
    const uint32_t next = FreshLabel(t, c);
    if (ControlFlowInstruction* i =
            Flow(t, c, kGoto, static_cast<uint8_t>(t->GetTotalChannelCount()), next, &label)) {
        if (flagged) i->SetBranchControlFlag();
        Append(c, i);
    }
    if (!c->Ok()) return c->status;
    Label(t, next);
    const uint32_t join = FreshLabel(t, c);
    if (c->Ok()) EmitJoin(t, c, join);
    return c->status;
}

void EmitSimdPairOp(SimdInstructionTranslator* t, uint32_t opcode, const uint8_t* record,
                    const SimdOperandGroup& operands) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    SimdOperand* destination = operands.destination;
    for (SimdOperand* s : operands.sources)
        if (Present(s)) MaterializeIfUnassigned(t, s);
    c->BeginHalfLoopForOperand(destination, true);
    while (c->NextHalf()) {
        c->BeginComponentPairLoop(destination->maskOrSwizzle);
        while (c->NextComponent()) {
            IRInstruction* i = nullptr;
            if (Created(c,
                        CreateKind16AltInstruction(c->stream->arena, opcode, kScalarWidth, 2, &i,
                                                   t->Platform()),
                        i)) {
                for (uint32_t s = 0; s < 4 && s < i->sourceCount; ++s)
                    if (Present(operands.sources[s]))
                        i->SetSourceFromILOperand(s, *operands.sources[s], true, 0);
                i->SetDestinationFromILOperandPair(0, *destination);
                if (record != nullptr) {
                    auto* d = static_cast<Kind16AltInstruction9*>(i);
                    if (record[2] != 0) d->SetImpure();
                    d->parameterWord = Word(&record[3]);
                    d->parameterByte = record[7];
                }
                if (Present(operands.secondDestination) && i->extraDestinationCount != 0)
                    i->SetExtraDestinationFromILOperand(0, *operands.secondDestination);
                Finish(c, i, record);
            }
            c->AdvanceComponent();
        }
        c->AdvanceHalf();
    }
}

namespace {

void EmitMarker(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* operand) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (!c->Ok()) return;
    IRInstruction* i = nullptr;
    if (!Created(
            c, CreateKind0Instruction(c->stream->arena, opcode, kScalarWidth, 1, &i, t->Platform()),
            i))
        return;
    if (opcode == 116 && i->destinationCount != 0)
        i->SetDestinationFromILOperand(0, *operand, false, 0);
    if (opcode == 117 && i->sourceCount != 0) i->SetSourceFromILOperand(0, *operand, false, 0);
    i->flags |= kInstructionAllChannels;
    const uint8_t keep = i->flags;
    Finish(c, i, &keep);
}

}  // namespace

void EmitSimdOpcode116(SimdInstructionTranslator* t, SimdOperand* destination) {
    EmitMarker(t, 116, destination);
}

void EmitSimdOpcode117(SimdInstructionTranslator* t, SimdOperand* source) {
    EmitMarker(t, 117, source);
}

void EmitSimdScalarOp(SimdInstructionTranslator* t, uint32_t opcode, const uint8_t* record,
                      const SimdOperandGroup& operands) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    SimdOperand* second = Present(operands.sources[1]) ? operands.sources[1] : nullptr;
    MaterializeIfUnassigned(t, operands.sources[0]);
    if (second != nullptr) MaterializeIfUnassigned(t, second);
    IRInstruction* i = nullptr;
    if (!Created(c,
                 CreateKind16Instruction(c->stream->arena, opcode, kScalarWidth, 1, 0, &i,
                                         t->Platform()),
                 i))
        return;
    if (i->sourceCount > 0) i->SetSourceFromILOperand(0, *operands.sources[0], true, 0);
    if (second != nullptr && i->sourceCount > 1) i->SetSourceFromILOperand(1, *second, true, 0);
    if (i->destinationCount != 0) i->SetDestinationFromILOperand(0, *operands.destination, true, 0);
    if (record != nullptr)
        if (auto* k = dynamic_cast<Kind16Instruction11*>(i)) {
            k->parameterWord = Word(&record[2]);
            k->parameterByte = record[6];
        }
    if (Present(operands.secondDestination) && i->extraDestinationCount != 0)
        i->SetExtraDestinationFromILOperand(0, *operands.secondDestination);
    Finish(c, i, record);
}

void EmitSimdScalarMove306(SimdInstructionTranslator* t, const SimdOperandGroup& operands) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    const bool flag = Present(operands.secondDestination);
    IRInstruction* i = nullptr;
    if (!Created(c,
                 CreateKind16Instruction(c->stream->arena, 306, kScalarWidth, 1, flag ? 1 : 0, &i,
                                         t->Platform()),
                 i))
        return;
    if (i->sourceCount > 0) i->SetSourceFromILOperand(0, *operands.sources[0], true, 0);
    if (i->destinationCount != 0) i->SetDestinationFromILOperand(0, *operands.destination, true, 0);
    // The flag argument gives the move a flag source: the group's flag.
    if (flag && i->extraSourceCount != 0)
        i->SetExtraSourceFromILOperand(0, *operands.secondDestination);
    Finish(c, i, nullptr);
}
