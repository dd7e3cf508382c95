#include "compiler/native/thread_control_instructions.h"

#include "compiler/native/kind_factory.h"
#include "compiler/native/message_encoding.h"

namespace {

constexpr uint32_t kNullRegisterClass = 0x00;
constexpr uint32_t kAddressRegisterClass = 0x10;
constexpr uint32_t kFlagRegisterClass = 0x30;
constexpr uint32_t kNotificationRegisterClass = 0x90;
constexpr uint32_t kTimestampRegisterClass = 0xc0;

uint32_t Arch(NativeCodeEmitter* native, uint32_t regClass, uint32_t index = 0) {
    return native->RegisterMap()->Encode(regClass, index);
}

// The gateway barrier descriptor: one payload register, no response.
uint32_t BarrierDescriptor(NativeCodeEmitter* native) {
    return native->DescriptorBuilder()->BuildGatewayDescriptorEot(1, 0, 0, 1, 0, 4);
}

// wait n0: the thread sleeps until the notification register is signalled.
CompilerStatus AppendWait(NativeCodeEmitter* native, bool nullSecondSource) {
    NativeInstructionWriter* w = native->RegionWriter();
    w->ResetToNop();
    w->SetOpcode(kOpWait);
    w->SetExecutionSize(0);
    w->SetMaskControlEnum(1);
    const uint32_t n = Arch(native, kNotificationRegisterClass);
    w->SetDestinationRegister(kFileArchitecture, n, 0, kTypeUD);
    w->SetSourceRegister(0, kFileArchitecture, n, 0, kTypeUD);
    if (nullSecondSource)
        w->SetSourceRegister(1, kFileArchitecture, Arch(native, kNullRegisterClass), 0, kTypeUD);
    return native->AppendInstruction(w->instruction);
}

}  // namespace

// ---- Kind 5 -----------------------------------------------------------------

CompilerStatus Kind5Instruction::SetUp(uint32_t) {
    if (opcode != kIROpcodeThreadEnd) return kStatusFailed;
    sourceCount = 1;
    destinationCount = 1;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    Source(0).registerCount = 1;
    Destination(0).registerCount = 1;
    return status;
}

CompilerStatus Kind5Instruction::Encode(IREmitter* emitter) {
    return opcode == kIROpcodeThreadEnd ? EncodeThreadEnd(emitter) : kStatusOk;
}

CompilerStatus Kind5Instruction::EncodeThreadEnd(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    const uint32_t p = native->HardwareRegister(GetEmitDestinationRegister());
    NativeInstructionWriter* w = native->RegionWriter();
    if (LacksContiguousTiedSources(0, 1) != 0) {
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(3);
        w->SetMaskControl(1);
        w->SetDestinationRegister(kFileGeneral, p, 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, Source(0).value, 0, kTypeUD);
        if (Source(0).IsScalar()) EncodeSourceRegion(w, 0, 0, 1, 0);
        const CompilerStatus status = native->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    const uint32_t d = native->DescriptorBuilder()->BuildSpawnerDescriptorFull(1, 0, 0, 1, 1, 0, 0);
    w->ResetToSend();
    w->SetOpcode(kOpSend);
    w->SetExecutionSize(3);
    w->SetConditionOrFunction(7);
    w->SetDestinationRegister(kFileArchitecture, Arch(native, kNullRegisterClass), 0, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, p, 0, kTypeUD);
    w->SetSourceImmediate(1, d, kTypeUD);
    return native->AppendInstruction(w->instruction);
}

// ---- Kind 6 -----------------------------------------------------------------

uint32_t Kind6Instruction::GetDestinationRegisterClass(uint32_t d, uint32_t upper) {
    if (AllChannels() || IsFixedRegisterDestination(d)) return 1;
    return IRInstruction::GetDestinationRegisterClass(d, upper);
}

CompilerStatus Kind6Instruction::SetUp(uint32_t, uint8_t destinations) {
    if (opcode == kIROpcodeBarrierFence) {
        sourceCount = 1;
        destinationCount = destinations;
    } else if (opcode == kIROpcodeHeaderBarrier) {
        sourceCount = 2;
        destinationCount = 1;
    } else {
        return kStatusFailed;
    }
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    uint8_t count = 1;
    if (opcode == kIROpcodeBarrierFence)
        count = simdWidth == 4 ? 2 : 1;
    else
        count = simdWidth == 8 ? 1 : 2;
    Source(0).registerCount = count;
    if (destinationCount > 0) Destination(0).registerCount = count;
    return status;
}

CompilerStatus Kind6Instruction::Encode(IREmitter* emitter) {
    if (opcode == kIROpcodeBarrierFence) return EncodeBarrierAndFence(emitter);
    if (opcode == kIROpcodeHeaderBarrier) return EncodeHeaderBarrier(emitter);
    return kStatusFailed;
}

CompilerStatus Kind6Instruction::EncodeBarrierAndFence(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    NativeInstructionWriter* w = native->RegionWriter();
    const uint32_t t = Source(0).value;
    const uint32_t null = Arch(native, kNullRegisterClass);
    CompilerStatus status = kStatusOk;
    auto append = [&]() {
        status = native->AppendInstruction(w->instruction);
        return StatusSucceeded(status);
    };

    if (barrier != 0) {
        w->ResetToSend();
        w->SetOpcode(kOpSend);
        w->SetExecutionSize(3);
        w->SetMaskControl(1);
        w->SetConditionOrFunction(3);
        w->SetDestinationRegister(kFileArchitecture, null, 0, kTypeF);
        w->SetSourceRegister(0, kFileGeneral, t, 0, kTypeUD);
        w->SetSourceImmediate(1, BarrierDescriptor(native), kTypeUD);
        if (!append()) return status;
    }
    if (dataCacheFence != 0 || renderCacheFence != 0) {
        const bool commit = fenceCommit != 0;
        const uint32_t f = native->DescriptorBuilder()->BuildDataWriteDescriptor(
            1, commit ? 1 : 0, 1, 0, 0, 13, GetFenceTarget(), commit ? 0x20 : 0, 0);
        w->ResetToSend();
        const uint32_t op = conditionalSend != 0 ? kOpSendConditional : kOpSend;
        w->SetOpcode(op);
        w->SetExecutionSize(3);
        w->SetMaskControl(1);
        if (!commit) w->SetDestinationRegister(kFileArchitecture, null, 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, t, 0, kTypeUD);
        w->SetSourceImmediate(1, f, kTypeUD);
        if (dataCacheFence != 0) {
            if (commit) w->SetDestinationRegister(kFileGeneral, 1, 0, kTypeUD);
            w->SetConditionOrFunction(10);
            if (!append()) return status;
        }
        if (renderCacheFence != 0) {
            if (commit) w->SetDestinationRegister(kFileGeneral, 2, 0, kTypeUD);
            w->SetConditionOrFunction(5);
            if (!append()) return status;
        }
    }
    if (barrier != 0) {
        status = AppendWait(native, false);
        if (!StatusSucceeded(status)) return status;
    }
    if (fenceCommit != 0) {
        // The moves read what the commit responses wrote, so later code waits
        // for the fences.
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(3);
        w->SetMaskControlEnum(1);
        for (uint32_t r : {1u, 2u}) {
            if ((r == 1 ? dataCacheFence : renderCacheFence) == 0) continue;
            w->SetDestinationRegister(kFileGeneral, r, 0, kTypeUD);
            w->SetSourceRegister(0, kFileGeneral, r, 0, kTypeUD);
            if (!append()) return status;
        }
    }
    return status;
}

CompilerStatus Kind6Instruction::EncodeHeaderBarrier(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    NativeVectorInstructionWriter* v = native->VectorWriter();
    const uint32_t p = GetEmitDestinationRegister();
    const uint32_t s0 = Source(0).value;
    const uint32_t s1 = Source(1).value;
    // Bits 15:12 of source 0 (16:13 from family 10 on) become bits 27:24.
    const uint32_t family = static_cast<uint32_t>(native->CoreFamily());
    const uint32_t shift = family == 9 ? 12 : IsKnownCoreFamily(family) ? 11 : 0;
    struct Step {
        uint32_t op;
        uint32_t source;
        uint32_t immediate;
    };
    const Step steps[] = {
        {kOpShl, s0, shift},
        {kOpAnd, p, 0x0f000000u},
        {kOpOr, p, ((p & 0xffu) << 16) | ((s1 & 0x3fu) << 9) | 0x8000u},
    };
    for (const Step& step : steps) {
        v->ResetToNop();
        v->SetOpcode(step.op);
        v->SetExecutionSize(2);
        v->SetMaskControl(1);
        v->SetDestinationRegister(kFileGeneral, p, 0, kTypeUD);
        v->SetDestinationWriteMask(0x4);
        v->SetSourceRegister(0, kFileGeneral, step.source, 0, kTypeUD);
        v->SetSourceImmediate(1, step.immediate, kTypeUD);
        const CompilerStatus status = native->AppendInstruction(v->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    v->ResetToSend();
    v->SetOpcode(kOpSend);
    v->SetExecutionSize(3);
    v->SetMaskControl(1);
    v->SetConditionOrFunction(3);
    v->SetDestinationRegister(kFileArchitecture, Arch(native, kNullRegisterClass), 0, kTypeUD);
    v->SetSourceRegister(0, kFileGeneral, p, 0, kTypeUD);
    v->SetSourceImmediate(1, BarrierDescriptor(native), kTypeUD);
    const CompilerStatus status = native->AppendInstruction(v->instruction);
    if (!StatusSucceeded(status)) return status;
    return AppendWait(native, true);
}

CompilerStatus Kind6Instruction12::SetUp(uint32_t argument, uint8_t destinations) {
    if (opcode != kIROpcodeSyncMessage) return Kind6Instruction::SetUp(argument, destinations);
    if (simdWidth != 8 && simdWidth != 16 && simdWidth != 32) return kStatusFailed;
    sourceCount = 1;
    extraSourceCount = 1;
    destinationCount = 2;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    Source(0).registerCount = 1;
    ExtraSource(0).registerCount = simdWidth == 32 ? 2 : 1;
    Destination(0).registerCount = 1;
    Destination(1).registerCount = 1;
    return status;
}

CompilerStatus Kind6Instruction12::Encode(IREmitter* emitter) {
    if (opcode != kIROpcodeSyncMessage) return Kind6Instruction::Encode(emitter);
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    NativeInstructionWriter* w = native->RegionWriter();
    const uint32_t p = GetEmitDestinationRegister();
    auto scalar = [&](uint32_t op, uint32_t element) {
        w->ResetToNop();
        w->SetOpcode(op);
        w->SetExecutionSize(0);
        w->SetMaskControl(1);
        w->SetDestinationRegister(kFileGeneral, p, element, kTypeUD);
    };
    scalar(kOpMove, 2);
    w->SetSourceRegister(0, kFileGeneral, Source(0).value, 0, kTypeUD);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    CompilerStatus status = native->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    scalar(kOpOr, 2);
    w->SetSourceRegister(0, kFileGeneral, p, 2, kTypeUD);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceImmediate(1, 1u << 30, kTypeUD);
    status = native->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    // The flag register to report, read as a scalar.
    scalar(kOpMove, 3);
    w->SetSourceRegister(0, kFileArchitecture, Arch(native, kFlagRegisterClass),
                         ExtraSource(0).value, kTypeUD);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    status = native->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    w->ResetToSend();
    w->SetOpcode(kOpSend);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
    w->SetMaskControl(1);
    w->SetConditionOrFunction(3);
    w->SetDestinationRegister(kFileGeneral, Destination(0).value, 0, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, p, 0, kTypeUD);
    w->SetSourceImmediate(
        1, native->DescriptorBuilder()->BuildGatewayDescriptorEot(1, 1, 0, 0, 0, 4), kTypeUD);
    status = native->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    return AppendWait(native, false);
}

// ---- Kind 49 ----------------------------------------------------------------

CompilerStatus Kind49Instruction::SetUp(uint32_t n) {
    if (opcode != kIROpcodeTimestampRead) return kStatusFailed;
    sourceCount = 0;
    destinationCount = 1;
    const CompilerStatus status = AllocateOperands();
    if (StatusSucceeded(status)) Destination(0).registerCount = static_cast<uint8_t>(n);
    flags = kInstructionAllChannels;
    return status;
}

CompilerStatus Kind49Instruction::Encode(IREmitter* emitter) {
    return opcode == kIROpcodeTimestampRead ? EncodeTimestampRead(emitter) : kStatusFailed;
}

CompilerStatus Kind49Instruction::EncodeTimestampRead(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr || destinationCount == 0) return kStatusFailed;
    NativeVectorInstructionWriter* v = native->VectorWriter();
    const IROperand& d0 = Destination(0);
    const uint32_t h = native->HardwareRegister(d0.value);
    const uint32_t e = native->ElementOffset(d0.value);
    auto begin = [&](uint32_t sizeCode, uint32_t writeMask) {
        v->ResetToNop();
        v->SetOpcode(kOpMove);
        v->SetExecutionSize(sizeCode);
        v->SetMaskControlEnum(1);
        v->SetDestinationRegister(kFileGeneral, h, e, kTypeUD);
        v->SetDestinationWriteMask(writeMask);
    };
    if (tiedSourceCount != 0) {
        const IROperand& s = Source(FirstTiedSource());
        if (s.registerCount >= 1 && s.value != d0.value) {
            begin(s.registerCount == 2 ? 3 : ExecutionSizeCodeForWidth(simdWidth), s.channel & 0xf);
            v->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(s.value),
                                 native->ElementOffset(s.value), kTypeUD);
            const CompilerStatus status = native->AppendInstruction(v->instruction);
            if (!StatusSucceeded(status)) return status;
        }
    }
    begin(simdWidth > 8 ? 3 : ExecutionSizeCodeForWidth(simdWidth), d0.channel & 0xf);
    v->SetSourceRegister(0, kFileArchitecture, Arch(native, kTimestampRegisterClass), 0, kTypeUD);
    SetSourceZeroSelects(v, maskByte);
    SetBits(v->instruction, 88, 85, 0);
    return native->AppendInstruction(v->instruction);
}

// ---- Factories --------------------------------------------------------------

CompilerStatus CreateKind5Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint32_t argument, Kind5Instruction** out) {
    return FinishKindInstruction(NewArenaInstruction<Kind5Instruction>(arena, opcode, simdWidth),
                                 out,
                                 [argument](Kind5Instruction* i) { return i->SetUp(argument); });
}

CompilerStatus CreateKind49Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t argument, Kind49Instruction** out) {
    return FinishKindInstruction(NewArenaInstruction<Kind49Instruction>(arena, opcode, simdWidth),
                                 out,
                                 [argument](Kind49Instruction* i) { return i->SetUp(argument); });
}

CompilerStatus CreateKind6Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint32_t argument, uint32_t setupByte, Kind6Instruction** out,
                                      CompilerPlatformRecord platform) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (!IsKnownCoreFamily(family)) return kStatusOutOfMemory;
    Kind6Instruction* instruction =
        family == 12 ? NewArenaInstruction<Kind6Instruction12>(arena, opcode, simdWidth)
                     : NewArenaInstruction<Kind6Instruction>(arena, opcode, simdWidth);
    const uint8_t b = static_cast<uint8_t>(setupByte & 0xff);
    return FinishKindInstruction(
        instruction, out, [argument, b](Kind6Instruction* i) { return i->SetUp(argument, b); });
}
