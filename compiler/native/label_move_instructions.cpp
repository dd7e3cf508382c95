#include "compiler/native/label_move_instructions.h"

#include "compiler/native/kind_factory.h"
#include "compiler/native/message_encoding.h"

CompilerStatus Kind32Instruction::SetupOperands() {
    sourceCount = 1;
    return AllocateOperands();
}

CompilerStatus Kind32Instruction::Encode(IREmitter* emitter) {
    if (emitter == nullptr) return kStatusFailed;
    return emitter->PlaceLabel(LabelId());
}

bool Kind36Instruction::IsSameOperation(IRInstruction* other) {
    if (other == nullptr || other->kindId != kindId) return false;
    return static_cast<Kind36Instruction*>(other)->modeWord == modeWord;
}

CompilerStatus Kind36Instruction::SetupVectorMove(uint32_t size) {
    if (opcode != kIROpcodeVectorMove) return kStatusFailed;
    sourceCount = 1;
    destinationCount = 1;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    Source(0).registerCount = static_cast<uint8_t>(size);
    Destination(0).registerCount = static_cast<uint8_t>(size);
    return status;
}

CompilerStatus Kind36Instruction::Encode(IREmitter* emitter) {
    if (opcode != kIROpcodeVectorMove) return kStatusFailed;
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    NativeVectorInstructionWriter* w = native->VectorWriter();
    const IROperand& dst = Destination(0);
    const IROperand& src = Source(0);
    const uint32_t mask = dst.channel & 0xf;
    bool inPlace = dst.value == src.value;
    for (uint32_t c = 0; inPlace && c < 4; ++c)
        if (((mask >> c) & 1) != 0 && src.Select(c) != c) inPlace = false;

    CompilerStatus status = kStatusOk;
    if (!inPlace) {
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
        w->SetMaskControlEnum(1);
        w->SetDestinationWriteMask(mask);
        w->SetDestinationRegister(kFileGeneral, native->HardwareRegister(dst.value),
                                  native->ElementOffset(dst.value), kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(src.value),
                             native->ElementOffset(src.value), kTypeUD);
        SetSourceZeroSelects(w, src.channel);
        status = native->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    // The channels the move leaves alone keep the old value of the tied source.
    if (tiedSourceCount == 0) return status;
    const IROperand& tied = Source(FirstTiedSource());
    if (!tied.IsPresent() || tied.value == dst.value) return status;
    w->ResetToNop();
    w->SetOpcode(kOpMove);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(4u * tied.registerCount));
    w->SetMaskControlEnum(1);
    w->SetDestinationWriteMask(~mask & 0xf);
    w->SetDestinationRegister(kFileGeneral, native->HardwareRegister(dst.value),
                              native->ElementOffset(dst.value), kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(tied.value),
                         native->ElementOffset(tied.value), kTypeUD);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus CreateKind32Instruction(IRArena* arena, Kind32Instruction** out,
                                       CompilerPlatformRecord platform) {
    *out = nullptr;
    if (!IsKnownCoreFamily(platform.CoreFamily())) return kStatusOutOfMemory;
    return FinishKindInstruction(NewArenaInstruction<Kind32Instruction>(arena), out,
                                 [](Kind32Instruction* i) { return i->SetupOperands(); });
}

CompilerStatus CreateKind36Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t size, Kind36Instruction** out,
                                       CompilerPlatformRecord platform) {
    *out = nullptr;
    if (!IsKnownCoreFamily(platform.CoreFamily())) return kStatusOutOfMemory;
    return FinishKindInstruction(NewArenaInstruction<Kind36Instruction>(arena, opcode, simdWidth),
                                 out,
                                 [size](Kind36Instruction* i) { return i->SetupVectorMove(size); });
}
