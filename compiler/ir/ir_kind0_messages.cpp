// Kind-0 messages: the header-form block reads, the scratch reads, the
// buffer loads through the sampler and the scattered and dual-block scratch
// writes, each as its payload instructions, an optional header copy and the
// SEND.
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/kind_encoding.h"
#include "compiler/native/emitter_interfaces.h"
#include "compiler/native/native_code_emitter.h"

namespace {

void Begin(NativeInstructionWriter* w, uint32_t opcode, uint32_t execCode, uint32_t maskMode) {
    w->ResetToNop();
    w->SetOpcode(opcode);
    w->SetExecutionSize(execCode);
    w->SetMaskControlEnum(maskMode);
}

void RegionByFlags(NativeInstructionWriter* w, uint32_t n, const IROperand& o) {
    if (o.IsScalar())
        EncodeSourceRegion(w, n, 0, 1, 0);
    else if ((o.flags & kOperandReplicated) != 0)
        EncodeSourceRegion(w, n, 0, 4, 1);
}

uint32_t StatelessSurface(NativeCodeEmitter* emitter) {
    PlatformRecord platform;
    emitter->GetPlatformRecord(&platform);
    return platform.CoreFamily() < 11 ? 255 : 253;
}

// The largest run-time surface offset a message may add to its binding index.
uint32_t PreSendBound(NativeCodeEmitter* emitter) {
    return emitter->layoutRow != nullptr ? SurfaceIndexBound(*emitter->layoutRow) : 0;
}

}  // namespace

CompilerStatus Kind0Instruction::EmitHeaderCopy(NativeCodeEmitter* emitter, uint32_t width,
                                                uint32_t type, uint32_t element,
                                                const IROperand& source) {
    PlatformRecord platform;
    emitter->GetPlatformRecord(&platform);
    NativeInstructionWriter* second = nullptr;
    const CompilerStatus created = CreateInstructionWriter(&second, platform);
    if (!StatusSucceeded(created)) return created;
    SourceRegion region{0, 1, 0};
    const bool scalar = source.IsScalar();
    const bool replicated = (source.flags & kOperandReplicated) != 0;
    if (replicated) region = SourceRegion{0, 4, 1};
    second->BuildMove(emitter->HardwareRegister(GetEmitDestinationRegister()),
                      emitter->HardwareRegister(source.value), element, width, type, 0, 0,
                      scalar || replicated ? &region : nullptr);
    EncodeChannelControl(second, width == 16 ? 2 : 0);
    const CompilerStatus status = emitter->AppendInstruction(second->instruction);
    ReleaseInstructionWriterRef(&second);
    return status;
}

CompilerStatus Kind0Instruction::EmitSend(NativeCodeEmitter* emitter, uint32_t descriptor,
                                          uint32_t execCode, uint32_t maskMode, uint32_t channel,
                                          int32_t target, uint32_t function,
                                          const IROperand* destination, uint32_t offset,
                                          uint32_t type, uint32_t payloadOffset, bool repeated) {
    const bool setup = NeedsPreSendSetup();
    if (setup && !repeated) {
        const CompilerStatus status = EmitPreSendSetup(emitter, descriptor, PreSendBound(emitter));
        if (!StatusSucceeded(status)) return status;
    }
    NativeInstructionWriter* w = emitter->RegionWriter();
    w->ResetToSend();
    w->SetOpcode(kOpSend);
    w->SetExecutionSize(execCode);
    w->SetMaskControlEnum(maskMode);
    EncodeChannelControl(w, channel);
    if (target >= 0)
        w->SetMessageTarget(static_cast<uint32_t>(target));
    else
        w->SetConditionOrFunction(function);
    if (destination != nullptr) {
        w->SetDestinationRegister(kFileGeneral,
                                  emitter->HardwareRegister(destination->value) + offset,
                                  emitter->ElementOffset(destination->value), type);
    } else {
        w->SetDestinationArchitectureRegister(emitter->RegisterMap()->Encode(0, 0), 0);
        w->SetDestinationType(type);
    }
    w->SetSourceRegister(0, kFileGeneral,
                         emitter->HardwareRegister(GetEmitDestinationRegister()) + payloadOffset, 0,
                         type);
    if (setup)
        w->SetSourceArchitectureRegister(1, emitter->RegisterMap()->Encode(0x10, 0), 0);
    else
        w->SetSourceImmediate(1, descriptor, kTypeUD);
    return emitter->AppendInstruction(w->instruction);
}

// Opcodes 7 and 8: block reads with a header.
CompilerStatus Kind0Instruction::EncodeHeaderBlockRead(NativeCodeEmitter* emitter) {
    const uint32_t n = simdWidth == 4 ? Destination(0).registerCount / 2 : Destination(0).registerCount;
    uint32_t rlen, control;
    switch (n) {
        case 1: rlen = 1; control = 2; break;
        case 2: case 3: rlen = 2; control = 3; break;
        case 4: rlen = 4; control = 4; break;
        default: return kStatusFailed;
    }
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t p = emitter->HardwareRegister(GetEmitDestinationRegister());
    const IROperand& header = Source(0);
    const uint32_t k = Source(1).value;
    const uint32_t target = GetMessageTarget(emitter);
    const uint32_t surface = emitter->AddLayoutBaseA(wordA);
    Begin(w, kOpMove, 3, 1);
    w->SetDestinationRegister(kFileGeneral, p, 0, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(header.value),
                         emitter->ElementOffset(header.value), kTypeUD);
    CompilerStatus status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    for (uint32_t part = 0; part < (n == 3 ? 2u : 1u); ++part) {
        Begin(w, kOpMove, 0, 1);
        w->SetDestinationRegister(kFileGeneral, p, 2, kTypeD);
        w->SetSourceImmediate(0, static_cast<uint32_t>(w->ConvertOffsetUnits(
                                     static_cast<int32_t>(16 * (k + 4 * part)), 0)),
                              kTypeD);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
        const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataReadDescriptor(
            1, part == 0 ? rlen : 1, 1, 0, part == 0 ? control : 2, 0, target, surface);
        status = EmitSend(emitter, descriptor, 4, 1, 2, static_cast<int32_t>(target), 0,
                          &Destination(0), part == 0 ? 0 : 2, kTypeUW);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

// Opcode 10: scattered scratch read; opcode 11: dual-block scratch read at a
// fixed slot.
CompilerStatus Kind0Instruction::EncodeScratchRead(NativeCodeEmitter* emitter) {
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t p = emitter->HardwareRegister(GetEmitDestinationRegister());
    const IROperand& header = Source(0);
    const uint32_t target = GetMessageTarget(emitter);
    const uint32_t surface = StatelessSurface(emitter);
    CompilerStatus status;
    if (opcode == 11) {
        const uint32_t k = Source(1).value;
        if (simdWidth == 4) {
            Begin(w, kOpMove, 3, 1);
            w->SetDestinationRegister(kFileGeneral, p + 1, 0, kTypeD);
            w->SetSourceImmediate(0, static_cast<uint32_t>(w->ConvertOffsetUnits(int32_t(16 * k), 0)),
                                  kTypeD);
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        } else {
            for (uint32_t part = 0; part < 2; ++part) {
                Begin(w, kOpMove, 2, 1);
                w->SetDestinationRegister(kFileGeneral, p + 1, 4 * part, kTypeD);
                w->SetSourceImmediate(
                    0, static_cast<uint32_t>(w->ConvertOffsetUnits(int32_t(32 * k + 16 * part), 0)),
                    kTypeD);
                status = emitter->AppendInstruction(w->instruction);
                if (!StatusSucceeded(status)) return status;
            }
        }
        Begin(w, kOpMove, 3, 1);
        w->SetDestinationRegister(kFileGeneral, p, 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(header.value),
                             emitter->ElementOffset(header.value), kTypeUD);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
        const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataReadDescriptor(
            2, 1, 1, 1, 0, 0, target, surface);
        return EmitSend(emitter, descriptor, 3, simdWidth == 4 ? 1 : KindMaskMode(flags), 0,
                        static_cast<int32_t>(target), 0, &Destination(0), 0, kTypeUD);
    }
    const uint32_t n = Destination(0).registerCount;
    uint32_t width, control, type;
    if (n == 1) {
        width = 8;
        control = 2;
        type = kTypeUD;
    } else if (n == 2) {
        width = 16;
        control = 3;
        type = kTypeUW;
    } else {
        return kStatusFailed;
    }
    const uint32_t channel = width == 16 ? 2 : ((flags & 0x08) ? 1 : 0);
    const IROperand& offsets = Source(1);
    const uint32_t k = Source(2).value;
    Begin(w, kOpAdd, ExecutionSizeCodeForWidth(width), KindMaskMode(flags));
    EncodeChannelControl(w, channel);
    w->SetDestinationRegister(kFileGeneral, p + 1, 0, kTypeD);
    w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(offsets.value),
                         emitter->ElementOffset(offsets.value) + (offsets.subRegister & 0x7F),
                         kTypeD);
    RegionByFlags(w, 0, offsets);
    w->SetSourceImmediate(1, static_cast<uint32_t>(w->ConvertOffsetUnits(int32_t(32 * k), 1)),
                          kTypeD);
    status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    status = EmitHeaderCopy(emitter, width, width == 8 ? kTypeUD : kTypeUW,
                            emitter->ElementOffset(header.value) + 2 * (offsets.subRegister & 0x7F),
                            header);
    if (!StatusSucceeded(status)) return status;
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataReadDescriptor(
        offsets.registerCount + 1, n, 1, 3, control, 0, target, surface);
    return EmitSend(emitter, descriptor, ExecutionSizeCodeForWidth(width), KindMaskMode(flags),
                    channel, static_cast<int32_t>(target), 0, &Destination(0), 0, type);
}

// Opcode 105: buffer load through the sampler.
CompilerStatus Kind0Instruction::EncodeSamplerBufferLoad(NativeCodeEmitter* emitter) {
    const uint32_t n = Destination(0).registerCount;
    if ((n != 4 && n != 8) || producerGuard == 0) return kStatusOk;
    uint32_t width = simdWidth == 32 ? 16 : simdWidth;
    if (width != 8 && width != 16) return kStatusFailed;
    const uint32_t m = GetLeadingRegisterCount();
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t p = emitter->HardwareRegister(GetEmitDestinationRegister());
    const IROperand& offset = Source(m);
    const uint32_t k = Source(m + 1).value;
    Begin(w, kOpAdd, ExecutionSizeCodeForWidth(width), KindMaskMode(flags));
    EncodeChannelControl(w, width == 16 ? 2 : 0);
    w->SetDestinationRegister(kFileGeneral, p + m, 0, kTypeD);
    w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(offset.value),
                         emitter->ElementOffset(offset.value), kTypeD);
    if (offset.IsScalar()) EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceImmediate(1, k, kTypeD, KindPacking(Source(0)));
    CompilerStatus status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    const uint32_t type = width == 8 ? kTypeUD : kTypeUW;
    if (m == 1) {
        status = EmitHeaderCopy(emitter, width, type, emitter->ElementOffset(Source(0).value),
                                Source(0));
        if (!StatusSucceeded(status)) return status;
    }
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildSamplerDescriptor(
        width == 8 ? m + 1 : m + 2, n, m, width == 8 ? 1 : 2, 7, 0, emitter->AddLayoutBaseA(wordA));
    return EmitSend(emitter, descriptor, ExecutionSizeCodeForWidth(width), KindMaskMode(flags),
                    width == 16 ? 2 : 0, -1, 2, &Destination(0), 0, type);
}

// Opcode 13: scattered write of per-channel offsets and data.
CompilerStatus Kind0Instruction::EncodeScatteredWrite(NativeCodeEmitter* emitter) {
    const uint32_t dispatch = emitter->GetDispatchWidth();
    uint32_t width, control;
    if (dispatch == 16 || dispatch == 32) {
        width = 16;
        control = 3;
    } else if (dispatch == 8) {
        width = 8;
        control = 2;
    } else {
        return kStatusFailed;
    }
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t p = emitter->HardwareRegister(GetEmitDestinationRegister());
    const uint32_t k = Source(3).value;
    const uint32_t q = width == 8 ? 2 : 3;
    for (uint32_t step = 0; step < 2; ++step) {
        const IROperand& o = Source(step == 0 ? 1 : 2);
        Begin(w, step == 0 ? kOpAdd : kOpMove, ExecutionSizeCodeForWidth(width), KindMaskMode(flags));
        EncodeChannelControl(w, width == 16 ? 2 : 0);
        w->SetDestinationRegister(kFileGeneral, p + (step == 0 ? 1 : q), 0, kTypeD);
        w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(o.value),
                             emitter->ElementOffset(o.value) + (o.subRegister & 0x7F), kTypeD);
        RegionByFlags(w, 0, o);
        if (step == 0)
            w->SetSourceImmediate(1, static_cast<uint32_t>(w->ConvertOffsetUnits(int32_t(32 * k), 1)),
                                  kTypeD);
        const CompilerStatus status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    const uint32_t type = width == 8 ? kTypeUD : kTypeUW;
    CompilerStatus status =
        EmitHeaderCopy(emitter, width, type, emitter->ElementOffset(Source(0).value), Source(0));
    if (!StatusSucceeded(status)) return status;
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataWriteDescriptor(
        width == 8 ? q + 1 : q + 2, 0, 1, 0, 0, 3, GetScratchWriteTableRow(), control,
        StatelessSurface(emitter));
    return EmitSend(emitter, descriptor, ExecutionSizeCodeForWidth(width), KindMaskMode(flags),
                    width == 16 ? 2 : 0, -1, GetScratchWriteFunction(), nullptr, 0, type);
}

// Opcodes 14 and 15: dual-block writes at a fixed slot or an offset register.
CompilerStatus Kind0Instruction::EncodeDualBlockWrite(NativeCodeEmitter* emitter) {
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t p = emitter->HardwareRegister(GetEmitDestinationRegister());
    const bool simd4 = simdWidth == 4;
    const bool single = opcode == 14 && blockRegisterCount == 1 && simd4;
    const uint32_t k = opcode == 14 ? Source(2).value : Source(3).value;
    const int32_t s = static_cast<int32_t>((simd4 ? 16 : 32) * k);
    const uint32_t mask = KindMaskMode(flags);
    CompilerStatus status;
    if (opcode == 14) {
        if (single) {
            Begin(w, kOpMove, 3, 1);
            w->SetDestinationRegister(kFileGeneral, p + 1, 0, kTypeD);
            w->SetSourceImmediate(0, static_cast<uint32_t>(w->ConvertOffsetUnits(s, 0)), kTypeD);
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        } else {
            for (uint32_t part = 0; part < 2; ++part) {
                Begin(w, kOpMove, 2, 1);
                w->SetDestinationRegister(kFileGeneral, p + 1, 4 * part, kTypeD);
                w->SetSourceImmediate(
                    0, static_cast<uint32_t>(w->ConvertOffsetUnits(s + int32_t(16 * part), 0)),
                    kTypeD);
                status = emitter->AppendInstruction(w->instruction);
                if (!StatusSucceeded(status)) return status;
            }
        }
    } else {
        const IROperand& o = Source(1);
        for (uint32_t part = 0; part < (simd4 ? 1u : 2u); ++part) {
            Begin(w, kOpAdd, 2, 1);
            w->SetDestinationRegister(kFileGeneral, p + 1, 4 * part, kTypeD);
            w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(o.value),
                                 emitter->ElementOffset(o.value) + 4 * part, kTypeD);
            w->SetSourceImmediate(
                1, static_cast<uint32_t>(w->ConvertOffsetUnits(s + int32_t(16 * part), 0)), kTypeD);
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        }
    }
    const IROperand& data = Source(opcode == 14 ? 1 : 2);
    Begin(w, kOpMove, 3, single ? 1 : mask);
    w->SetDestinationRegister(kFileGeneral, p + 2, 0, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(data.value),
                         emitter->ElementOffset(data.value), kTypeUD);
    if (single) EncodeSourceRegion(w, 0, 0, 4, 1);
    status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    status = EmitHeaderCopy(emitter, 8, kTypeUD, emitter->ElementOffset(Source(0).value), Source(0));
    if (!StatusSucceeded(status)) return status;
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataWriteDescriptor(
        3, 0, 1, 0, 0, 1, GetScratchWriteTableRow(), 0, StatelessSurface(emitter));
    return EmitSend(emitter, descriptor, 3, single ? 1 : mask, 0, -1, GetScratchWriteFunction(),
                    nullptr, 0, kTypeUD);
}

// Opcodes 3 and 4: scattered constant reads at a fixed index (3) or at an
// offset register plus the index (4; SIMD32 goes out as 16).
CompilerStatus Kind0Instruction::EncodeScatteredConstantRead(NativeCodeEmitter* emitter) {
    const bool uniform = opcode == 3;
    const uint32_t width = !uniform && simdWidth == 32 ? 16 : simdWidth;
    if (width != 8 && width != 16) return kStatusFailed;
    const uint32_t m = GetLeadingRegisterCount();
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t p = emitter->HardwareRegister(GetEmitDestinationRegister());
    const uint32_t k = Source(uniform ? m : m + 1).value;
    const uint32_t offset =
        static_cast<uint32_t>(w->ConvertOffsetUnits(int32_t(4 * (wordB + 4 * k)), 1));
    // The uniform read honours the instruction's mask mode; the indexed
    // read writes none.
    const uint32_t mask = uniform ? KindMaskMode(flags) : 2;
    if (uniform) {
        Begin(w, kOpMove, ExecutionSizeCodeForWidth(width), mask);
        EncodeChannelControl(w, width == 16 ? 2 : 0);
        w->SetDestinationRegister(kFileGeneral, p + m, 0, kTypeUD);
        w->SetSourceImmediate(0, offset, kTypeD);
    } else {
        const IROperand& index = Source(m);
        Begin(w, kOpAdd, ExecutionSizeCodeForWidth(width), mask);
        EncodeChannelControl(w, width == 16 ? 2 : 0);
        w->SetDestinationRegister(kFileGeneral, p + m, 0, kTypeD);
        w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(index.value),
                             emitter->ElementOffset(index.value) + (index.subRegister & 0x7F),
                             kTypeD);
        if (index.IsScalar()) EncodeSourceRegion(w, 0, 0, 1, 0);
        w->SetSourceImmediate(1, offset, kTypeD);
    }
    CompilerStatus status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    const uint32_t type = width == 8 ? kTypeUD : kTypeUW;
    if (m == 1) {
        status = EmitHeaderCopy(emitter, width, type, emitter->ElementOffset(Source(0).value),
                                Source(0));
        if (!StatusSucceeded(status)) return status;
    }
    const uint32_t target = GetMessageTarget(emitter);
    const uint32_t response = uniform ? Destination(0).registerCount : (width == 8 ? 1 : 2);
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataReadDescriptor(
        width == 8 ? m + 1 : m + 2, response, m, 3, width == 8 ? 2 : 3, 0, target,
        emitter->AddLayoutBaseA(wordA));
    return EmitSend(emitter, descriptor, ExecutionSizeCodeForWidth(width), mask,
                    width == 16 ? 2 : 0, static_cast<int32_t>(target), 0, &Destination(0), 0, type);
}

// Opcode 5: single block read at one (or, merged, two) fixed offsets.
CompilerStatus Kind0Instruction::EncodeSingleBlockRead(NativeCodeEmitter* emitter) {
    if (simdWidth != 8) return kStatusFailed;
    const uint32_t m = GetLeadingRegisterCount();
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t p = emitter->HardwareRegister(GetEmitDestinationRegister());
    const int32_t o = static_cast<int32_t>(16 * Source(m).value);
    CompilerStatus status;
    if (dualOffset == 0) {
        Begin(w, kOpMove, 3, 1);
        w->SetDestinationRegister(kFileGeneral, p + m, 0, kTypeD);
        w->SetSourceImmediate(0, static_cast<uint32_t>(w->ConvertOffsetUnits(o, 0)), kTypeD);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    } else {
        const int32_t second = static_cast<int32_t>(16 * Source(m + 1).value);
        for (uint32_t part = 0; part < 2; ++part) {
            Begin(w, kOpMove, 2, 1);
            w->SetDestinationRegister(kFileGeneral, p + m, 4 * part, kTypeD);
            w->SetSourceImmediate(
                0, static_cast<uint32_t>(w->ConvertOffsetUnits(part == 0 ? o : second, 0)), kTypeD);
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        }
    }
    if (m == 1) {
        status = EmitHeaderCopy(emitter, 8, kTypeUD, emitter->ElementOffset(Source(0).value),
                                Source(0));
        if (!StatusSucceeded(status)) return status;
    }
    const uint32_t target = GetMessageTarget(emitter);
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataReadDescriptor(
        m + 1, 1, m, 1, 0, 0, target, emitter->AddLayoutBaseA(wordA));
    const uint32_t mask = (AllChannels() || dualOffset != 0) ? 1 : KindMaskMode(flags);
    return EmitSend(emitter, descriptor, 3, mask, 0, static_cast<int32_t>(target), 0,
                    &Destination(0), 0, kTypeUD);
}

// Opcodes 9 and 12: block reads with a header at a register offset.
CompilerStatus Kind0Instruction::EncodeIndexedBlockRead(NativeCodeEmitter* emitter) {
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t p = emitter->HardwareRegister(GetEmitDestinationRegister());
    const IROperand& header = Source(0);
    const IROperand& offset = Source(1);
    const uint32_t k = Source(2).value;
    const uint32_t target = GetMessageTarget(emitter);
    CompilerStatus status;
    const uint32_t offsetElement = emitter->ElementOffset(offset.value) + (offset.subRegister & 0x7F);
    auto header8 = [&]() {
        Begin(w, kOpMove, 3, 1);
        w->SetDestinationRegister(kFileGeneral, p, 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(header.value),
                             emitter->ElementOffset(header.value), kTypeUD);
        RegionByFlags(w, 0, header);
        return emitter->AppendInstruction(w->instruction);
    };
    if (opcode == 9) {
        status = header8();
        if (!StatusSucceeded(status)) return status;
        Begin(w, kOpAdd, 0, 1);
        w->SetDestinationRegister(kFileGeneral, p, 2, kTypeD);
        w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(offset.value), offsetElement,
                             kTypeD);
        RegionByFlags(w, 0, offset);
        w->SetSourceImmediate(1, static_cast<uint32_t>(w->ConvertOffsetUnits(int32_t(16 * k), 0)),
                              kTypeD);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
        const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataReadDescriptor(
            1, 1, 1, 0, 0, 0, target, emitter->AddLayoutBaseA(wordA));
        return EmitSend(emitter, descriptor, 3, 1, 0, static_cast<int32_t>(target), 0,
                        &Destination(0), 0, kTypeUW);
    }
    const int32_t s = static_cast<int32_t>((simdWidth == 4 ? 16 : 32) * k);
    for (uint32_t part = 0; part < 2; ++part) {
        Begin(w, kOpAdd, 2, 1);
        w->SetDestinationRegister(kFileGeneral, p + 1, 4 * part, kTypeD);
        w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(offset.value),
                             offsetElement + (part == 1 && simdWidth == 8 ? 4 : 0), kTypeD);
        w->SetSourceImmediate(
            1, static_cast<uint32_t>(w->ConvertOffsetUnits(s + int32_t(16 * part), 0)), kTypeD);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    status = header8();
    if (!StatusSucceeded(status)) return status;
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataReadDescriptor(
        2, 1, 1, 1, 0, 0, target, StatelessSurface(emitter));
    return EmitSend(emitter, descriptor, 3, KindMaskMode(flags), 0, static_cast<int32_t>(target), 0,
                    &Destination(0), 0, kTypeUD);
}

CompilerStatus Kind0Instruction::EmitDescriptorDelta(NativeCodeEmitter* emitter,
                                                     uint32_t descriptor, uint32_t previous) {
    if (!NeedsPreSendSetup()) return kStatusOk;
    NativeInstructionWriter* w = emitter->RegionWriter();
    Begin(w, kOpAdd, 0, 1);
    const uint32_t address = emitter->RegisterMap()->Encode(0x10, 0);
    w->SetDestinationArchitectureRegister(address, 4);
    w->SetDestinationType(kTypeUW);
    w->SetSourceArchitectureRegister(0, address, 4);
    w->SetSourceType(0, kTypeUW);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceImmediate(1, descriptor - previous, kTypeW);
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind0Instruction::EmitOffsetPayload(NativeCodeEmitter* emitter, uint32_t reg,
                                                   int32_t offset, bool allowMove) {
    const uint32_t m = GetLeadingRegisterCount();
    const IROperand& source = Source(m);
    const uint32_t sourceRegister = emitter->HardwareRegister(source.value);
    const uint32_t element = emitter->ElementOffset(source.value) + (source.subRegister & 0x7F);
    if (dualOffset != 0) {
        NativeInstructionWriter* w = emitter->RegionWriter();
        const int32_t second = static_cast<int32_t>(16 * Source(m + 2).value);
        for (uint32_t part = 0; part < 2; ++part) {
            Begin(w, kOpAdd, 2, 1);
            w->SetDestinationRegister(kFileGeneral, reg, 4 * part, kTypeD);
            w->SetSourceRegister(0, kFileGeneral, sourceRegister, element, kTypeD);
            EncodeSourceRegion(w, 0, 0, 1, 0);
            const int32_t o = part == 0 ? offset : w->ConvertOffsetUnits(second, 0);
            w->SetSourceImmediate(1, static_cast<uint32_t>(o), kTypeD);
            const CompilerStatus status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        }
        return kStatusOk;
    }
    if (allowMove && offset == 0 && source.value == GetEmitDestinationRegister() + m &&
        element == 0 && source.channel == kIdentitySwizzle)
        return kStatusOk;
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    w->ResetToNop();
    w->SetOpcode(offset == 0 && allowMove ? kOpMove : kOpAdd);
    w->SetExecutionSize(3);
    w->SetMaskControlEnum(1);
    w->SetDestinationRegister(kFileGeneral, reg, 0, kTypeD);
    w->SetSourceRegister(0, kFileGeneral, sourceRegister, element, kTypeD);
    SetBits(w->instruction, 67, 64, source.channel & 0xF);
    SetBits(w->instruction, 83, 80, (source.channel >> 4) & 0xF);
    if (!(offset == 0 && allowMove)) w->SetSourceImmediate(1, static_cast<uint32_t>(offset), kTypeD);
    return emitter->AppendInstruction(w->instruction);
}

// Opcode 6: constant read through the vector-mode writer.
CompilerStatus Kind0Instruction::EncodeVectorConstantRead(NativeCodeEmitter* emitter) {
    if (!(simdWidth == 4 || simdWidth == 8 || dualOffset != 0)) return kStatusFailed;
    const uint32_t n = simdWidth == 4 ? Destination(0).registerCount / 2 : Destination(0).registerCount;
    if (n < 1 || n > 4) return kStatusFailed;
    const uint32_t m = GetLeadingRegisterCount();
    const uint32_t p = emitter->HardwareRegister(GetEmitDestinationRegister());
    const uint32_t k = Source(m + 1).value;
    NativeInstructionWriter* w = emitter->RegionWriter();
    CompilerStatus status =
        EmitOffsetPayload(emitter, p + m, w->ConvertOffsetUnits(int32_t(16 * k), 0), true);
    if (!StatusSucceeded(status)) return status;
    if (m == 1) {
        NativeVectorInstructionWriter* v = emitter->VectorWriter();
        v->ResetToNop();
        v->SetOpcode(kOpMove);
        v->SetExecutionSize(3);
        v->SetMaskControlEnum(1);
        v->SetDestinationRegister(kFileGeneral, p, 0, kTypeD);
        v->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(Source(0).value),
                             emitter->ElementOffset(Source(0).value), kTypeD);
        status = emitter->AppendInstruction(v->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    const uint32_t target = GetMessageTarget(emitter);
    const uint32_t surface = emitter->AddLayoutBaseA(wordA);
    const uint32_t mask = dualOffset != 0 ? 1 : KindMaskMode(flags);
    const uint32_t first = emitter->DescriptorBuilder()->BuildDataReadDescriptor(
        m + 1, n == 4 ? 4 : 1, m, 1, n == 4 ? 2 : 0, 0, target, surface);
    status = EmitSend(emitter, first, 3, mask, 0, static_cast<int32_t>(target), 0, &Destination(0),
                      0, kTypeUD);
    if (!StatusSucceeded(status) || n == 1 || n == 4) return status;
    for (uint32_t r = 1; r < n; ++r) {
        status = EmitOffsetPayload(emitter, p + m,
                                   w->ConvertOffsetUnits(int32_t(16 * k + 16 * r), 0), false);
        if (!StatusSucceeded(status)) return status;
        status = EmitDescriptorDelta(emitter, first, first);
        if (!StatusSucceeded(status)) return status;
        status = EmitSend(emitter, first, 3, mask, 0, static_cast<int32_t>(target), 0,
                          &Destination(0), r, kTypeUD, 0, true);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

// Opcode 104 with four registers: two vertices' four consecutive addresses,
// one sampler load of four registers and a transpose into the destination.
CompilerStatus Kind0Instruction::EncodeSamplerTransposedLoad(NativeCodeEmitter* emitter) {
    if (simdWidth != 8 || dualOffset != 0) return kStatusFailed;
    const uint32_t p = emitter->HardwareRegister(GetEmitDestinationRegister());
    const uint32_t d = emitter->HardwareRegister(Destination(0).value);
    const IROperand& source = Source(0);
    NativeVectorInstructionWriter* v = emitter->VectorWriter();
    v->ResetToNop();
    v->SetOpcode(kOpAdd);
    v->SetExecutionSize(3);
    v->SetMaskControlEnum(1);
    v->SetDestinationRegister(kFileGeneral, d, 0, kTypeD);
    v->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(source.value),
                         emitter->ElementOffset(source.value), kTypeD);
    SetBits(v->instruction, 67, 64, source.channel & 0xF);
    SetBits(v->instruction, 83, 80, (source.channel >> 4) & 0xF);
    v->SetSourceImmediate(1, Source(1).value, kTypeD);
    CompilerStatus status = emitter->AppendInstruction(v->instruction);
    if (!StatusSucceeded(status)) return status;
    NativeInstructionWriter* w = emitter->RegionWriter();
    for (uint32_t i = 1; i <= 3; ++i) {
        Begin(w, kOpAdd, 1, 1);
        w->SetDestinationRegister(kFileGeneral, d, i, kTypeD);
        SetBits(w->instruction, 62, 61, HorizontalStrideCode(4));
        w->SetSourceRegister(0, kFileGeneral, d, i, kTypeD);
        EncodeSourceRegion(w, 0, 4, 1, 0);
        w->SetSourceImmediate(1, i, kTypeD);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildSamplerDescriptor(
        1, 4, 0, 1, 7, 0, emitter->AddLayoutBaseA(wordA));
    // The SEND reads the addresses from destination 0 and answers into P.
    const bool setup = NeedsPreSendSetup();
    if (setup) {
        status = EmitPreSendSetup(emitter, descriptor, PreSendBound(emitter));
        if (!StatusSucceeded(status)) return status;
    }
    w->ResetToSend();
    w->SetOpcode(kOpSend);
    w->SetExecutionSize(3);
    w->SetMaskControlEnum(1);
    w->SetConditionOrFunction(2);
    w->SetDestinationRegister(kFileGeneral, p, 0, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, d, 0, kTypeUD);
    if (setup)
        w->SetSourceArchitectureRegister(1, emitter->RegisterMap()->Encode(0x10, 0), 0);
    else
        w->SetSourceImmediate(1, descriptor, kTypeUD);
    status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    for (uint32_t j = 0; j < 4; ++j) {
        for (uint32_t i = 0; i < 4; ++i) {
            Begin(w, kOpMove, 1, 1);
            w->SetDestinationRegister(kFileGeneral, d + i, j, kTypeUD);
            SetBits(w->instruction, 62, 61, HorizontalStrideCode(4));
            w->SetSourceRegister(0, kFileGeneral, p + j, i, kTypeUD);
            EncodeSourceRegion(w, 0, 4, 1, 0);
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return status;
}

// Opcode 104 otherwise: one sampler load per register.
CompilerStatus Kind0Instruction::EncodeSamplerRegisterLoads(NativeCodeEmitter* emitter) {
    const uint32_t n = simdWidth == 4 ? Destination(0).registerCount / 2 : Destination(0).registerCount;
    const uint32_t m = GetLeadingRegisterCount();
    const uint32_t p = emitter->HardwareRegister(GetEmitDestinationRegister());
    const uint32_t k = Source(m + 1).value;
    NativeInstructionWriter* w = emitter->RegionWriter();
    CompilerStatus status =
        EmitOffsetPayload(emitter, p + m, w->ConvertOffsetUnits(int32_t(16 * k), 0), false);
    if (!StatusSucceeded(status)) return status;
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildSamplerDescriptor(
        m + 1, 1, m, 0, 7, 0, emitter->AddLayoutBaseA(wordA));
    const uint32_t mask = dualOffset != 0 ? 1 : KindMaskMode(flags);
    status = EmitSend(emitter, descriptor, 3, mask, 0, -1, 2, &Destination(0), 0, kTypeUD);
    for (uint32_t r = 1; r < n && StatusSucceeded(status); ++r) {
        status = EmitOffsetPayload(emitter, p + m + 1,
                                   w->ConvertOffsetUnits(int32_t(16 * k + 16 * r), 0), false);
        if (!StatusSucceeded(status)) return status;
        status = EmitDescriptorDelta(emitter, descriptor, descriptor);
        if (!StatusSucceeded(status)) return status;
        status = EmitSend(emitter, descriptor, 3, mask, 0, -1, 2, &Destination(0), r, kTypeUD,
                          m + 1, true);
    }
    return status;
}
