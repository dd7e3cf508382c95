#include "compiler/ir/ir_translator_kinds.h"
#include "compiler/native/control_flow_instructions.h"
#include "compiler/native/label_move_instructions.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_emit_support.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/translator_support.h"

namespace {

// A flow instruction covers every channel of the thread; inside a split pass
// the split forms of if and else cover the pass's channels in both halves.
uint8_t FlowWidth(SimdInstructionTranslator* t, SimdEmitContext* c, bool splitForm) {
    if (splitForm && c->splitLevel != 0)
        return static_cast<uint8_t>(c->GetExecWidth() * c->LayoutHalfCount());
    return static_cast<uint8_t>(t->GetTotalChannelCount());
}

}  // namespace

void EmitSimdFlowOp(SimdInstructionTranslator* t, uint32_t opcode, const uint8_t* record,
                    SimdOperand* condition, SimdOperand* operandA, SimdOperand* operandB) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    ControlFlowInstruction* i = nullptr;
    if (!Created(c,
                 CreateKind3Instruction(c->stream->arena, opcode, FlowWidth(t, c, opcode == 51),
                                        c->GetRegisterCount(), &i, t->Platform()),
                 i))
        return;
    if (condition != nullptr && condition->value != nullptr && !condition->IsImmediate() &&
        i->extraSourceCount != 0) {
        const int32_t r = condition->GetSwizzledRegisterInHalf(0, 0, 0);
        i->ExtraSource(0).value = r < 0 ? 0 : static_cast<uint32_t>(r);
    }
    if (opcode == 51 || opcode == 57 || opcode == 59) {
        // The instruction is still filled and appended; the IL instruction
        // fails through the status.
        if (!operandA->IsImmediate() || !operandB->IsImmediate()) c->Fail();
        if (i->sourceCount > 0) SetImmediate(i->Source(0), operandA->GetCurrentImmediate());
        if (i->sourceCount > 1) SetImmediate(i->Source(1), operandB->GetCurrentImmediate());
    } else if (opcode == 60) {
        if (i->sourceCount > 0) SetImmediate(i->Source(0), operandA->GetCurrentImmediate());
    } else {
        if (i->sourceCount > 1 && operandB != nullptr)
            i->SetSourceFromILImmediate(1, *operandB, false, 0);
        if (i->sourceCount > 0 && operandA != nullptr)
            i->SetSourceFromILImmediate(0, *operandA, false, 0);
    }
    i->channelGroup = 0;
    if (record != nullptr) {
        // Bit 0 of the control byte inverts the condition; the encoders read
        // the inversion from the instruction's predicate-inversion field.
        i->SetControlWord(record[2]);
        i->SetIndirectAddressComponent(record[2] & 1);
        i->flags = record[0];
    }
    NormaliseChannelBytes(i);
    if (!StatusSucceeded(c->stream->Append(i))) c->Fail();
}

void EmitSimdJump(SimdInstructionTranslator* t, uint32_t opcode, const uint8_t* modifier,
                  SimdOperand* target) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (c == nullptr) return;
    ControlFlowInstruction* i = nullptr;
    if (!Created(c,
                 CreateKind3Instruction(c->stream->arena, opcode, FlowWidth(t, c, opcode == 52),
                                        c->GetRegisterCount(), &i, t->Platform()),
                 i))
        return;
    if (i->sourceCount > 0) SetImmediate(i->Source(0), target->GetCurrentImmediate());
    if (modifier != nullptr) i->flags = *modifier;
    if (c->splitLevel != 0) i->channelGroup = c->GetChannelGroup();
    NormaliseChannelBytes(i);
    if (!StatusSucceeded(c->stream->Append(i))) c->Fail();
}

void EmitSimdOpcode54(SimdInstructionTranslator* t, const uint8_t* modifier) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    ControlFlowInstruction* i = nullptr;
    if (!Created(c,
                 CreateKind3Instruction(c->stream->arena, 54,
                                        static_cast<uint8_t>(t->GetTotalChannelCount()),
                                        c->GetRegisterCount(), &i, t->Platform()),
                 i))
        return;
    if (modifier != nullptr) i->flags = *modifier;
    NormaliseChannelBytes(i);
    if (!StatusSucceeded(c->stream->Append(i))) c->Fail();
}

void EmitSimdLabel(SimdInstructionTranslator* t, SimdOperand* label) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (!label->IsImmediate()) {
        c->Fail();
        return;
    }
    Kind32Instruction* label32 = nullptr;
    const CompilerStatus created =
        CreateKind32Instruction(c->stream->arena, &label32, t->Platform());
    IRInstruction* i = label32;
    if (!Created(c, created, i)) return;
    SetImmediate(i->Source(0), label->GetCurrentImmediate());
    NormaliseChannelBytes(i);
    if (!StatusSucceeded(c->stream->Append(i))) c->Fail();
}
