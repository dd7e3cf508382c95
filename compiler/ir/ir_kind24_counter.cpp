// The counter messages of kind 24 from family 10 on (IR opcodes 513 and
// 514): the one-register payload carries the offset word and the value to
// add, the response the counter's value.
#include "compiler/ir/ir_kind24.h"
#include "compiler/ir/kind_encoding.h"
#include "compiler/native/encoding_constants.h"
#include "compiler/native/native_code_emitter.h"

namespace {

// Program type 5 writes this word into dword 0 of the payload.
constexpr uint32_t kProgramType5Offset = 508;

}  // namespace

CompilerStatus Kind24Instruction10::Setup(uint32_t size) {
    if (!IsCounter() && !IsCounterAtomic()) return Kind24Instruction::Setup(size);
    fragmentHeader = 1;
    pure = 0;
    registersPerComponent = size;
    const bool fragment = programType == 2;
    if (IsCounterAtomic()) {
        // The mask source of a fragment program is the only source.
        indexSourceFlag = 0;
        const CompilerStatus status = AllocateOperands(fragment ? 1 : 0, 1, 0, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
        if (fragment) Source(0).registerCount = 1;
        Destination(0).registerCount = static_cast<uint8_t>(size);
        return status;
    }
    const CompilerStatus status = AllocateOperands(fragment ? 3 : 2, 2, 0, 0);
    if (!StatusSucceeded(status)) return status & ~1u;
    Source(0).registerCount = static_cast<uint8_t>(size);
    Source(1).registerCount = 1;
    if (fragment) Source(2).registerCount = 1;
    Destination(0).registerCount = static_cast<uint8_t>(size);
    Destination(1).registerCount = 1;
    return status;
}

uint32_t Kind24Instruction10::GetLeadingRegisterCount() {
    return IsCounter() || IsCounterAtomic() ? 1 : Kind24Instruction::GetLeadingRegisterCount();
}

// The operand follows the addresses or coordinates.
uint32_t Kind24Instruction10::GetOperandSourceIndex() {
    return Kind24Instruction10::GetCoordinateCount();
}

CompilerStatus Kind24Instruction10::Encode(IREmitter* irEmitter) {
    if (!IsCounter()) return Kind24Instruction::Encode(irEmitter);
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    return EncodeCounter(emitter);
}

CompilerStatus Kind24Instruction10::EncodeCounter(NativeCodeEmitter* emitter) {
    uint32_t binding;
    if (resourceClass == kResourceClassRangeB)
        binding = emitter->AddLayoutBaseB(resourceIndex);
    else if (resourceClass == kResourceClassValueF)
        binding = emitter->GetLayoutValueF();
    else
        return kStatusFailed;
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t payload = emitter->HardwareRegister(GetEmitDestinationRegister());
    auto begin = [&]() {
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(0);
        w->SetMaskControlEnum(1);
        w->SetMaskControl(1);
    };
    // Dword 0: the program type's offset word.
    begin();
    w->SetDestinationRegister(kFileGeneral, payload, 0, kTypeUD);
    w->SetSourceImmediate(0, programType == 5 ? kProgramType5Offset : 0u, kTypeUD);
    CompilerStatus status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    // Dword 2: the value to add, negated to subtract; a register value is
    // read from dword 7 of its last register.
    const bool subtract = opcode == 514;
    const IROperand& value = Source(0);
    begin();
    w->SetDestinationRegister(kFileGeneral, payload, 2, kTypeD);
    if (value.IsImmediate()) {
        const int32_t v = static_cast<int32_t>(value.value);
        w->SetSourceImmediate(0, subtract ? -v : v, kTypeD);
    } else {
        w->SetSourceRegister(0, kFileGeneral,
                             emitter->HardwareRegister(value.value) - 1 + simdWidth / 8u, 7,
                             kTypeD);
        EncodeSourceRegion(w, 0, 0, 1, 0);
        if (subtract) w->SetSourceNegate(0, 1);
    }
    status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    const uint32_t descriptor =
        emitter->DescriptorBuilder()->BuildReturnBufferAtomicIndexedDescriptor(1, 1, 0, 2,
                                                                               binding - 160, 0);
    w->ResetToSend();
    w->SetOpcode(kOpSend);
    w->SetExecutionSize(3);
    w->SetMaskControlEnum(1);
    w->SetConditionOrFunction(kReturnBufferTarget);
    w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(Destination(0).value), 0,
                              kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, payload, 0, kTypeUD);
    w->SetSourceImmediate(1, descriptor, kTypeUD);
    return emitter->AppendInstruction(w->instruction);
}
