#include "compiler/native/payload_marker_instruction.h"

#include "compiler/native/encoding_constants.h"
#include "compiler/native/kind_factory.h"
#include "compiler/native/message_encoding.h"
#include "compiler/native/send_descriptor_builder.h"

CompilerStatus Kind27Instruction::Encode(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (opcode != kIROpcodePayloadMarker || native == nullptr || sourceCount == 0)
        return kStatusFailed;
    // The header (the last source), then the other sources in order.
    const uint32_t length = sourceCount;
    const uint32_t base = native->messageBlockBase;
    const uint32_t registers = native->GeneralRegisterCount();
    if (length > NativeCodeEmitter::kMessageBlockRegisters || base >= registers ||
        length > registers - base)
        return kStatusFailed;
    for (uint32_t k = 0; k < length; ++k) {
        const IROperand& s = Source(k == 0 ? sourceCount - 1u : k - 1);
        NativeInstructionWriter* w = native->RegionWriter();
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(ExecutionSizeCodeForWidth(8));
        w->SetMaskControl(1);
        w->SetDestinationRegister(kFileGeneral, base + k, 0, kTypeUD);
        if (s.IsImmediate())
            w->SetSourceImmediate(0, s.value, kTypeUD);
        else
            w->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(s.value),
                                 native->ElementOffset(s.value), kTypeUD);
        KIND_TRY(native->AppendInstruction(w->instruction));
    }
    // Each register holds the values of two vertices: an interleaved write.
    const uint32_t descriptor = native->DescriptorBuilder()->BuildReturnBufferWriteDescriptor(
        length, 0, lastFlag, 0, payloadValue, 0, 1);
    NativeInstructionWriter* w = native->RegionWriter();
    w->ResetToSend();
    w->SetOpcode(kOpSend);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(8));
    w->SetConditionOrFunction(kReturnBufferTarget);
    w->SetDestinationRegister(kFileArchitecture, native->RegisterMap()->Encode(0, 0), 0, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, base, 0, kTypeUD);
    w->SetSourceImmediate(1, descriptor, kTypeUD);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus Kind27Instruction::SetupPayload(uint32_t count, uint32_t) {
    if (count >= 15 || opcode != kIROpcodePayloadMarker) return kStatusFailed;
    sourceCount = static_cast<uint8_t>(count + 1);
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    uint32_t length = 0;
    for (uint32_t s = 0; s < sourceCount; ++s) Source(s).registerCount = 1;
    for (uint32_t s = 0; s < AllSourceCount(); ++s) length += Source(s).registerCount;
    operandSize = static_cast<uint8_t>(length - extraSourceCount);
    return status;
}

CompilerStatus Kind27Instruction::Simplify(IRInstruction** replacement, IRUseDefTable* table,
                                           ConstantValueMap* map, SimplifyContext*) {
    *replacement = nullptr;
    const uint32_t n = sourceCount - tiedSourceCount;
    uint8_t recorded[16] = {};
    uint32_t values[16] = {};
    for (uint32_t i = 0; i < n && i < 16; ++i) {
        const IROperand& s = Source(i);
        if (s.IsImmediate()) {
            recorded[i] = 1;
            values[i] = s.value;
            continue;
        }
        // Recorded only when all four channels hold one known value.
        bool known = true;
        uint32_t first = 0;
        for (uint32_t c = 0; c < 4 && known; ++c) {
            uint32_t found = 0, value = 0;
            const CompilerStatus status = GetSourceConstantBits(
                i, s.Select(c), kIRTypeFloat, s.IsAbsolute(), s.IsNegated(), map, &found, &value);
            if (!StatusSucceeded(status)) return status & ~1u;
            if (found == 0 || (c > 0 && value != first)) known = false;
            if (c == 0) first = value;
        }
        if (known) {
            recorded[i] = 1;
            values[i] = first;
        }
    }
    for (uint32_t i = n; i-- > 0 && i < 16 && recorded[i] != 0;) {
        IROperand& s = Source(i);
        if (s.IsImmediate()) continue;
        if (table != nullptr) KIND_TRY(UnregisterSourceUse(i, table));
        s.registerCount = 0;
        s.flags = static_cast<uint8_t>((s.flags & ~(kOperandAbsolute | kOperandNegate)) |
                                       kOperandImmediate);
        s.value = values[i];
    }
    return kStatusOk;
}

CompilerStatus CreateKind27Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t count, Kind27Instruction** out,
                                       CompilerPlatformRecord platform) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (family != 9 && family != 10) return kStatusOutOfMemory;
    return FinishKindInstruction(
        NewArenaInstruction<Kind27Instruction>(arena, opcode, simdWidth), out,
        [count](Kind27Instruction* i) { return i->SetupPayload(count, 27); });
}
