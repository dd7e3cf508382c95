#include "compiler/native/surface_read_instruction.h"

#include "compiler/native/encoding_constants.h"
#include "compiler/native/kind_factory.h"
#include "compiler/native/message_encoding.h"

namespace {

constexpr uint32_t kAccumulatorClass = 0x20;
constexpr uint32_t kReadOperation = 8;

}  // namespace

CompilerStatus Kind12Instruction::Setup(uint32_t a) {
    const uint32_t addresses = opcode == kIROpcodeSurfaceRead1   ? 1
                               : opcode == kIROpcodeSurfaceRead2 ? 2
                                                                 : 0;
    if (addresses == 0) return kStatusFailed;
    sourceCount = static_cast<uint8_t>(addresses + (runTimeIndex != 0 ? 1 : 0));
    destinationCount = 2;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    for (uint32_t s = 0; s < sourceCount; ++s) Source(s).registerCount = 1;
    Destination(0).registerCount = static_cast<uint8_t>(a);
    Destination(1).registerCount = static_cast<uint8_t>((addresses + 1) * a);
    uint32_t length = 0;
    for (uint32_t s = 0; s < AllSourceCount(); ++s) length += Source(s).registerCount;
    operandSize = static_cast<uint8_t>(length - extraSourceCount);
    return status;
}

CompilerStatus Kind12Instruction::Encode(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr || (opcode != kIROpcodeSurfaceRead1 && opcode != kIROpcodeSurfaceRead2))
        return kStatusFailed;
    NativeVectorInstructionWriter* v = native->VectorWriter();
    const uint32_t size = ExecutionSizeCodeForWidth(simdWidth);
    const uint32_t p = native->HardwareRegister(GetEmitDestinationRegister());
    const uint32_t addresses = opcode == kIROpcodeSurfaceRead2 ? 2 : 1;
    for (uint32_t s = 0; s < addresses; ++s) {
        const IROperand& a = Source(s);
        v->ResetToNop();
        v->SetOpcode(kOpMove);
        v->SetExecutionSize(size);
        v->SetMaskControl(1);
        v->SetDestinationRegister(kFileGeneral, p, 0, kTypeUD);
        v->SetDestinationWriteMask(1u << s);
        v->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(a.value),
                             native->ElementOffset(a.value) + a.subRegister, kTypeUD);
        SetSourceZeroSelects(v, a.channel);
        if (simdWidth == 4 || (a.flags & kOperandReplicated) != 0)
            EncodeSourceVerticalStride(v, 0, 0);
        KIND_TRY(native->AppendInstruction(v->instruction));
    }
    const uint32_t target = native->CoreFamily() == 10 ? 4 : 0;
    const uint32_t descriptor = native->DescriptorBuilder()->BuildDataReadDescriptor(
        1, 1, 0, kReadOperation, ~Destination(0).channel & 0xf, 0, target,
        native->AddLayoutBaseG(surfaceIndex));
    const bool dynamic = NeedsPreSendSetup();
    // The send takes the descriptor from a0 only when the set-up filled it.
    if (dynamic)
        KIND_TRY(EmitPreSendSetup(
            native, descriptor,
            native->layoutRow != nullptr ? SurfaceIndexBound(*native->layoutRow) : 0));
    const IROperand& result = Destination(0);
    v->ResetToSend();
    v->SetOpcode(kOpSend);
    v->SetExecutionSize(size);
    v->SetChannelQuarter(0);
    v->SetMessageTarget(target);
    v->SetDestinationRegister(kFileGeneral, native->HardwareRegister(result.value),
                              native->ElementOffset(result.value), kTypeUD);
    v->SetSourceRegister(0, kFileGeneral, p, 0, kTypeUD);
    SetSendDescriptor(v, native, dynamic, descriptor);
    return native->AppendInstruction(v->instruction);
}

CompilerStatus Kind12Instruction::EmitPreSendSetup(IREmitter* emitter, uint32_t descriptor,
                                                   uint32_t limit) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    NativeInstructionWriter* w = native->RegionWriter();
    ArchRegisterMap* map = native->RegisterMap();
    const uint32_t a0 = map->Encode(0x10, 0);
    const IROperand* index =
        runTimeIndex != 0 && sourceCount > 0 ? &Source(sourceCount - 1u) : nullptr;
    auto begin = [&](uint32_t op, uint32_t dst) { BeginDescriptorStep(native, op, dst); };
    if (index == nullptr || index->IsImmediate()) {
        uint32_t folded = descriptor;
        if (index != nullptr) {
            const uint32_t add = index->value < limit ? index->value : limit;
            folded = (folded & ~0xffu) | ((folded + add) & 0xffu);
        }
        begin(kOpMove, a0);
        w->SetSourceImmediate(0, folded, kTypeUD);
        return native->AppendInstruction(w->instruction);
    }
    // acc = min(index, limit), unsigned, then a0.0 = acc + descriptor.
    const uint32_t acc = map->Encode(kAccumulatorClass, 0);
    begin(kOpSelect, acc);
    w->SetFlagRegister(0);
    w->SetConditionOrFunction(kConditionLessOrEqual);
    w->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(index->value),
                         native->ElementOffset(index->value) + index->subRegister, kTypeUD);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceImmediate(1, limit, kTypeUD);
    KIND_TRY(native->AppendInstruction(w->instruction));
    begin(kOpAdd, a0);
    w->SetSourceArchitectureRegister(0, acc, 0);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceImmediate(1, descriptor, kTypeUD);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus CreateKind12Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registers, uint8_t runTimeIndex,
                                       Kind12Instruction** out) {
    return FinishKindInstruction(
        NewArenaInstruction<Kind12Instruction>(arena, opcode, simdWidth, runTimeIndex), out,
        [registers](Kind12Instruction* i) { return i->Setup(registers); });
}
