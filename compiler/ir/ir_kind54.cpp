#include "compiler/ir/ir_kind54.h"

#include "compiler/ir/kind_encoding.h"
#include "compiler/ir/message_payload_encoder.h"
#include "compiler/ir/native_sequence.h"
#include "compiler/native/encoding_constants.h"

bool Kind54Instruction::IsPureComputation() {
    if (opcode == 641) return false;
    if (opcode == 642) return true;
    return IRInstruction::IsPureComputation();
}

bool Kind54Instruction::IsFixedRegisterDestination(uint32_t i) {
    return IsOwnOpcode() && destinationCount != 0 && i + 1u == destinationCount;
}

bool Kind54Instruction::IsSameOperation(IRInstruction* other) {
    return other != nullptr && other->kindId == 54 &&
           static_cast<Kind54Instruction*>(other)->messageWord == messageWord;
}

CompilerStatus Kind54Instruction::Simplify(IRInstruction** replacement, IRUseDefTable* table,
                                           ConstantValueMap* map, SimplifyContext*) {
    *replacement = nullptr;
    if (tiedSourceCount != 0) return kStatusOk;
    for (uint32_t i = 0; i < sourceCount; ++i) {
        IROperand& s = Source(i);
        if (s.IsImmediate()) continue;
        uint32_t found = 0, value = 0;
        const CompilerStatus status =
            GetSourceConstantValue(i, kIRTypeU32, false, false, map, &found, &value);
        if (!StatusSucceeded(status) || found == 0) break;
        if (table != nullptr) UnregisterSourceUse(i, table);
        s.value = value;
        s.registerCount = 0;
        s.flags = static_cast<uint8_t>((s.flags & ~(kOperandAbsolute | kOperandNegate)) |
                                       kOperandImmediate);
    }
    return kStatusOk;
}

bool Kind54Instruction::FindNaturallyTiedSource(uint32_t d, uint32_t c, uint32_t* source,
                                                uint32_t* component) {
    if (!IsOwnOpcode() || d + 1u != destinationCount || c >= sourceCount) return false;
    if ((Source(c).flags & (kOperandScalar | kOperandImmediate)) != 0) return false;
    *source = c;
    *component = 0;
    return true;
}

uint32_t Kind54Instruction::GetEmitDestinationRegister() {
    return destinationCount != 0 ? Destination(destinationCount - 1u).value : 0;
}

uint32_t Kind54Instruction::GetDestinationRegisterClass(uint32_t, uint32_t) {
    if (AllChannels()) return 1;
    return channelGroup <= 3 ? 2u + channelGroup : 1u;
}

CompilerStatus Kind54Instruction::Setup(uint32_t c, uint32_t v) {
    if (!IsOwnOpcode()) return kStatusFailed;
    const bool read = opcode == 642;
    const CompilerStatus status = AllocateOperands(static_cast<uint8_t>(c), read ? 2 : 1, 0, 0);
    if (!StatusSucceeded(status)) return status & ~1u;
    for (uint32_t s = 0; s < c; ++s) Source(s).registerCount = 1;
    if (read) Destination(0).registerCount = static_cast<uint8_t>(v);
    Destination(destinationCount - 1u).registerCount = static_cast<uint8_t>(c);
    return status;
}

CompilerStatus Kind54Instruction::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr || !IsOwnOpcode() || destinationCount == 0) return kStatusFailed;
    MessagePayloadEncoder moves(this, emitter, 1, 0, false);
    NativeSequence q(this, emitter);
    const IROperand& payloadOperand = Destination(destinationCount - 1u);
    const uint32_t payload = q.Reg(payloadOperand);
    const uint32_t mask = (flags >> 5) & 1;
    const uint32_t sources = sourceCount - tiedSourceCount;
    for (uint32_t i = 0; i < sources; ++i) {
        const IROperand& s = Source(i);
        // A register already in its payload register needs no move.
        if (!s.IsImmediate() && !moves.CopyNeeded(i, 1)) continue;
        if (i > 0 && !s.IsImmediate() && s.registerCount != 1) return kStatusFailed;
        const CompilerStatus moved = moves.SourceCopy(i, i, 3, mask);
        if (!StatusSucceeded(moved)) return moved;
    }
    const bool read = opcode == 642;
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildPayloadMessageDescriptor(
        payloadOperand.registerCount, read ? Destination(0).registerCount : 0, end, read,
        messageWord, channelMask, perSlot);
    q.w->ResetToSend();
    q.w->SetOpcode(kOpSend);
    q.w->SetExecutionSize(3);
    q.w->SetChannelQuarter(channelGroup);
    q.w->SetMaskControlEnum(mask);
    q.w->SetConditionOrFunction(kReturnBufferTarget);
    if (read)
        q.w->SetDestinationRegister(kFileGeneral, q.Reg(Destination(0)), 0, kTypeUD);
    else
        q.DstArch(kArchNull, 0, kTypeUD);
    q.w->SetSourceRegister(0, kFileGeneral, payload, 0, kTypeUD);
    q.w->SetSourceImmediate(1, descriptor, kTypeUD);
    return q.Append();
}

CompilerStatus CreateKind54Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t c, uint32_t v, uint32_t messageWord,
                                       CompilerPlatformRecord platform, uint8_t channelMask,
                                       uint8_t perSlot, uint8_t end, uint8_t spare,
                                       IRInstruction** out) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (family != 11 && family != 12 && family != kNextCoreFamily) return kStatusOutOfMemory;
    Kind54Instruction* instruction = NewArenaInstruction<Kind54Instruction>(
        arena, opcode, simdWidth, messageWord, channelMask, perSlot, end, spare);
    if (instruction == nullptr) return kStatusOutOfMemory;
    return AdoptSetUpInstruction(instruction, instruction->Setup(c, v), out);
}
