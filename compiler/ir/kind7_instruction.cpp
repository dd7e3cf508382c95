#include "compiler/ir/kind7_instruction.h"

#include "compiler/ir/kind_encoding.h"
#include "compiler/native/native_code_emitter.h"
#include "compiler/native/send_descriptor_builder.h"

namespace {

constexpr uint8_t kSixteenBitUniform = static_cast<uint8_t>((1u << kOperandPackingShift) | 0x20);

}  // namespace

// ---- Set-up and queries ----

CompilerStatus Kind7Instruction::SetupKind(uint32_t count) {
    const uint32_t w = simdWidth, c = elementType;
    // The largest span, twice the count, must fit an operand's register count.
    if ((w == 4 && c != 2) || (c == 3 && w == 8 && count % 2 != 0) || (c == 3 && w != 8) ||
        (c == 2 && w == 16 && count % 2 != 0) || 2 * count > kMaxOperandRegisters)
        return kStatusFailed;
    const uint8_t n = static_cast<uint8_t>(count);
    uint8_t spans[4] = {}, destinationSpans[3] = {};
    uint8_t sources = 0, destinations = 0;
    switch (opcode) {
        case 106: {
            const bool staged = w == 4 || (c == 1 && w == 16) || c == 3;
            sources = 2;
            spans[0] = w == 4 ? 2 : 1;
            destinations = staged ? 2 : 1;
            destinationSpans[0] = n;
            destinationSpans[1] = 2;
            break;
        }
        case 107:
            if (c != 2 && c != 3) return kStatusOk;
            sources = 3;
            spans[0] = spans[1] = 1;
            destinations = c == 3 ? 3 : 2;
            destinationSpans[0] = n;
            destinationSpans[1] = 1;
            destinationSpans[2] = 2;
            break;
        case 108:
            // Only 4, 8 and 16 channels have a scratch write form.
            if (w != 4 && w != 8 && w != 16) return kStatusFailed;
            sources = 3;
            spans[0] = w == 4 ? 2 : 1;
            spans[1] = n;
            destinations = 1;
            destinationSpans[0] = w == 4 ? 4 : c == 3 ? 2 : (w == 16 ? 3 : 2);
            break;
        case 109:
            if (w == 4) return kStatusFailed;
            sources = 4;
            spans[0] = spans[2] = 1;
            spans[1] = n;
            destinations = 1;
            destinationSpans[0] = 2;
            break;
        default:
            return kStatusFailed;
    }
    sourceCount = sources;
    destinationCount = destinations;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    for (uint32_t s = 0; s < sources; ++s) {
        Source(s).registerCount = spans[s];
        Source(s).channel = kIdentitySwizzle;
    }
    // The offset is a value, not a register.
    IROperand& offset = Source(opcode == 106 ? 1 : opcode == 107 ? 2 : sources - 1u);
    offset.registerCount = 0;
    offset.flags = kOperandImmediate;
    for (uint32_t d = 0; d < destinations; ++d) {
        Destination(d).registerCount = destinationSpans[d];
        Destination(d).channel = kFullWriteMask;
    }
    if (c == 1 && opcode == 106 && w != 4) Destination(0).flags |= kSixteenBitUniform;
    if (c == 1 && opcode == 108 && w != 4) Source(1).flags |= kSixteenBitUniform;
    return kStatusOk;
}

bool Kind7Instruction::IsFixedRegisterDestination(uint32_t i) {
    switch (opcode) {
        case 106:
            return i == 1;
        case 107:
            return i == 1 || i == 2;
        case 108:
        case 109:
            return true;
        default:
            return false;
    }
}

uint32_t Kind7Instruction::FindTiedSource(uint32_t, uint32_t c, uint32_t* source,
                                          uint32_t* offset) {
    const uint32_t first = sourceCount != 0 ? Source(0).registerCount : 0;
    *source = c < first ? 0 : 1;
    *offset = c < first ? c : c - first;
    return 1;
}

uint32_t Kind7Instruction::GetEmitDestinationRegister() {
    switch (opcode) {
        case 106:
            if (simdWidth == 4) return destinationCount > 1 ? Destination(1).value : 0;
            return sourceCount != 0 ? Source(0).value : 0;
        case 107:
            return destinationCount > 1 ? Destination(1).value : 0;
        case 108:
        case 109:
            return destinationCount != 0 ? Destination(0).value : 0;
        default:
            return 0;
    }
}

uint32_t Kind7Instruction::GetDestinationRegisterClass(uint32_t i, uint32_t upper) {
    if (IsFixedRegisterDestination(i) || (elementType == 1 && simdWidth == 8)) return 1;
    return IRInstruction::GetDestinationRegisterClass(i, upper);
}

// ---- Encoding ----

namespace {

uint32_t ScratchBlockCode(uint32_t blocks, bool laterFamily) {
    switch (blocks) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 4:
            return laterFamily ? 2 : 3;
        default:
            return 3;
    }
}

}  // namespace

CompilerStatus Kind7Instruction::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    // Every message form has destinations (the read's value, the write's
    // message block); a block read of 16-bit values, which has no form, is
    // set up without operands and refused here.
    if (destinationCount == 0) return kStatusFailed;
    switch (opcode) {
        case 106:
            return EncodeScratchFill(emitter);
        case 107:
            return EncodeBlockFill(emitter);
        case 108:
            return EncodeScratchSpill(emitter);
        case 109:
            return EncodeBlockSpill(emitter);
        default:
            return kStatusFailed;
    }
}

CompilerStatus Kind7Instruction::ScratchRead(NativeCodeEmitter* emitter, uint32_t reg,
                                             uint32_t blocks, uint32_t offset) {
    if (simdWidth == 4) blocks /= 2;
    const bool later = emitter->RegionWriter()->CoreFamily() > 10;
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildScratchReadDescriptor(
        1, blocks, 1, 0, simdWidth != 4 ? 1 : 0, 0, ScratchBlockCode(blocks, later), offset);
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t type = blocks <= 1 ? kTypeUD : kTypeUW;
    w->ResetToSend();
    w->SetExecutionSize(blocks < 2 ? 3 : 4);
    w->SetChannelQuarter(channelGroup);
    w->SetMaskControl(1);
    w->SetMessageTarget(0);
    w->SetDestinationRegister(kFileGeneral, reg, 0, type);
    w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(Source(0).value), 0, type);
    w->SetSourceImmediate(1, descriptor, kTypeUD);
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind7Instruction::ResponseMoves(NativeCodeEmitter* emitter, uint32_t t, uint32_t s) {
    NativeInstructionWriter* w = emitter->RegionWriter();
    const int32_t family = w->CoreFamily();
    auto move = [&](uint32_t size, uint32_t dst, uint32_t dstElement, uint32_t src,
                    uint32_t srcElement, uint32_t width) {
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(size);
        w->SetMaskControl(1);
        w->SetDestinationRegister(kFileGeneral, dst, dstElement, kTypeUD);
        SetBits(w->instruction, 62, 61, 2);  // horizontal stride 2
        w->SetSourceRegister(0, kFileGeneral, src, srcElement, kTypeUD);
        EncodeSourceRegion(w, 0, width, width, 1);
        return emitter->AppendInstruction(w->instruction);
    };
    if (elementType == 3) {
        // 64-bit values: the low and high dwords of each channel interleave.
        CompilerStatus status = kStatusOk;
        if (family == 9 || family == 10) {
            const uint32_t steps[4][4] = {
                {t, 0, s, 0}, {t, 1, s + 1, 0}, {t + 1, 0, s, 4}, {t + 1, 1, s + 1, 4}};
            for (const auto& m : steps) {
                status = move(2, m[0], m[1], m[2], m[3], 4);
                if (!StatusSucceeded(status)) return status;
            }
            return status;
        }
        if (family == 11 || family == 12 || family == kNextCoreFamily) {
            status = move(3, t, 0, s, 0, 8);
            if (!StatusSucceeded(status)) return status;
            return move(3, t, 1, s + 1, 0, 8);
        }
        return kStatusOk;
    }
    w->ResetToNop();
    w->SetOpcode(kOpMove);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
    w->SetChannelQuarter(channelGroup);
    w->SetMaskControlEnum(KindMaskMode(flags));
    const uint32_t type = elementType == 1 ? kTypeUW : kTypeUD;
    w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(t), emitter->ElementOffset(t),
                              type);
    w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(s), emitter->ElementOffset(s),
                         type);
    if (elementType == 1) EncodeSourceRegion(w, 0, 16, 8, 2);
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind7Instruction::EncodeScratchFill(NativeCodeEmitter* emitter) {
    const IROperand& target = Destination(0);
    const uint32_t n = target.registerCount;
    uint32_t offset = Source(1).value;
    CompilerStatus status = kStatusOk;
    const bool staged = simdWidth == 4 || elementType == 3 || (simdWidth == 16 && elementType == 1);
    if (staged) {
        if (destinationCount < 2) return kStatusFailed;
        const IROperand& staging = Destination(1);
        const uint32_t m = staging.registerCount;
        if (m == 0) return kStatusFailed;
        const uint32_t step = simdWidth == 16 && elementType == 1 ? 1 : m;
        for (uint32_t k = 0; k < n; k += step, offset += m) {
            status = ScratchRead(emitter, emitter->HardwareRegister(staging.value), m, offset);
            if (!StatusSucceeded(status)) return status;
            status = ResponseMoves(emitter, target.value + k, staging.value);
            if (!StatusSucceeded(status)) return status;
        }
        return status;
    }
    uint32_t blocks = emitter->RegionWriter()->CoreFamily() > 10 ? 8 : 4;
    for (uint32_t k = 0; k < n; k += blocks, offset += blocks) {
        while (n - k < blocks) blocks /= 2;
        status = ScratchRead(emitter, emitter->HardwareRegister(target.value) + k, blocks, offset);
        if (!StatusSucceeded(status)) return status;
        if (simdWidth == 8 && elementType == 1) {
            for (uint32_t b = 0; b < blocks; ++b) {
                status = ResponseMoves(emitter, target.value + k + b, target.value + k + b);
                if (!StatusSucceeded(status)) return status;
            }
        }
    }
    return status;
}

CompilerStatus Kind7Instruction::HeaderMove(NativeCodeEmitter* emitter, uint32_t d) {
    NativeInstructionWriter* w = emitter->RegionWriter();
    w->ResetToNop();
    w->SetOpcode(kOpMove);
    w->SetExecutionSize(3);
    w->SetMaskControl(1);
    const uint32_t dst = Destination(d).value, src = Source(0).value;
    w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(dst),
                              emitter->ElementOffset(dst), kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(src),
                         emitter->ElementOffset(src), kTypeUD);
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind7Instruction::PayloadMove(NativeCodeEmitter* emitter, uint32_t i,
                                             uint32_t values) {
    NativeInstructionWriter* w = emitter->RegionWriter();
    w->ResetToNop();
    w->SetOpcode(kOpMove);
    // A block write sends one register after its header, so its payload
    // move fills exactly that register (8 channels); a wider move would
    // overwrite the register after the message block.
    w->SetExecutionSize(ExecutionSizeCodeForWidth(opcode == 109 ? 8 : simdWidth));
    w->SetChannelQuarter(0);
    w->SetMaskControl(1);
    const uint32_t p = Destination(0).value + (simdWidth == 4 ? 2 : 1);
    const uint32_t type = elementType == 1 ? kTypeUW : kTypeUD;
    w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(p), emitter->ElementOffset(p),
                              type);
    if (elementType == 1) SetBits(w->instruction, 62, 61, 2);  // horizontal stride 2
    if (elementType == 3) {
        const uint32_t v = values + (i & ~1u);
        w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(v),
                             emitter->ElementOffset(v) + (i & 1), type);
        EncodeSourceRegion(w, 0, 8, 4, 2);
    } else {
        w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(values + i),
                             emitter->ElementOffset(values + i), type);
    }
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind7Instruction::EncodeScratchSpill(NativeCodeEmitter* emitter) {
    CompilerStatus status = HeaderMove(emitter, 0);
    if (!StatusSucceeded(status)) return status;
    // Message layout by width: execution size, type, length, channel mode
    // and block code.
    uint32_t size, type, length, mode, block;
    switch (simdWidth) {
        case 4:
            size = 3, type = kTypeUD, length = 2, mode = 0, block = 0;
            break;
        case 8:
            size = 3, type = kTypeUD, length = 2, mode = 1, block = 0;
            break;
        case 16:
            size = 4, type = kTypeUW, length = 3, mode = 1, block = 1;
            break;
        default:
            return kStatusFailed;  // refused at set-up
    }
    const IROperand& values = Source(1);
    uint32_t offset = Source(2).value;
    NativeInstructionWriter* w = emitter->RegionWriter();
    for (uint32_t i = 0; i < values.registerCount;) {
        status = PayloadMove(emitter, i, values.value);
        if (!StatusSucceeded(status)) return status;
        const uint32_t descriptor = emitter->DescriptorBuilder()->BuildScratchWriteDescriptor(
            length, 0, 1, 0, mode, 0, block, offset);
        w->ResetToSend();
        w->SetExecutionSize(size);
        w->SetChannelQuarter(channelGroup);
        w->SetMaskControlEnum(KindMaskMode(flags));
        w->SetMessageTarget(0);
        w->SetDestinationArchitectureRegister(emitter->RegisterMap()->Encode(0, 0), 0);
        w->SetDestinationType(type);
        w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(Destination(0).value), 0,
                             type);
        w->SetSourceImmediate(1, descriptor, kTypeUD);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
        if (simdWidth == 16) {
            i += elementType == 2 ? 2 : 1;
            offset += 2;
        } else {
            ++i;
            ++offset;
        }
    }
    return status;
}

CompilerStatus Kind7Instruction::AddressAdd(NativeCodeEmitter* emitter, uint32_t d, uint32_t base,
                                            uint32_t offset) {
    NativeInstructionWriter* w = emitter->RegionWriter();
    const int32_t units = w->ConvertOffsetUnits(static_cast<int32_t>(offset * 32), 0);
    const IROperand& b = Source(base);
    w->ResetToNop();
    w->SetOpcode(kOpAdd);
    w->SetExecutionSize(0);
    w->SetMaskControl(1);
    w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(Destination(d).value), 2,
                              kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(b.value),
                         emitter->ElementOffset(b.value) + (b.subRegister & 0x7F), kTypeUD);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceImmediate(1, static_cast<uint32_t>(units), kTypeUD);
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind7Instruction::EncodeBlockFill(NativeCodeEmitter* emitter) {
    const IROperand& target = Destination(0);
    const uint32_t n = target.registerCount;
    if (elementType == 1 || n == 0 || destinationCount < 2) return kStatusFailed;
    CompilerStatus status = HeaderMove(emitter, 1);
    if (!StatusSucceeded(status)) return status;
    NativeInstructionWriter* w = emitter->RegionWriter();
    // Two registers a read; an odd count ends with a read of one, so that
    // no register past the target is written.
    for (uint32_t i = 0, k = 0; i < n; i += k) {
        k = n - i >= 2 ? 2 : 1;
        const uint32_t control = k == 2 ? 3 : 2;
        status = AddressAdd(emitter, 1, 1, Source(2).value + i);
        if (!StatusSucceeded(status)) return status;
        if (simdWidth < 8 || (flags & 0x20) == 0) return kStatusFailed;
        // Each read lands in the target registers from i, or for 64-bit
        // values in the staging pair, whose dword halves interleave into
        // the target pair at i.
        const bool staged = elementType == 3 && destinationCount > 2;
        const uint32_t into = staged ? emitter->HardwareRegister(Destination(2).value)
                                     : emitter->HardwareRegister(target.value) + i;
        const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataReadDescriptor(
            1, k, 1, 0, control, 0, 0, emitter->GetLayoutValueI());
        const uint32_t type = k == 1 ? kTypeUD : kTypeUW;
        w->ResetToSend();
        w->SetExecutionSize(k < 2 ? 3 : 4);
        w->SetMaskControl(1);
        w->SetMessageTarget(0);
        w->SetDestinationRegister(kFileGeneral, into, 0, type);
        w->SetSourceRegister(0, kFileGeneral,
                             emitter->HardwareRegister(GetEmitDestinationRegister()), 0, type);
        w->SetSourceImmediate(1, descriptor, kTypeUD);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
        if (staged) {
            status = ResponseMoves(emitter, target.value + i, Destination(2).value);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return status;
}

CompilerStatus Kind7Instruction::EncodeBlockSpill(NativeCodeEmitter* emitter) {
    CompilerStatus status = HeaderMove(emitter, 0);
    if (!StatusSucceeded(status)) return status;
    NativeInstructionWriter* w = emitter->RegionWriter();
    const IROperand& values = Source(1);
    for (uint32_t i = 0; i < values.registerCount; ++i) {
        status = AddressAdd(emitter, 0, 2, Source(3).value + i);
        if (!StatusSucceeded(status)) return status;
        status = PayloadMove(emitter, i, values.value);
        if (!StatusSucceeded(status)) return status;
        const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataWriteDescriptor(
            2, 0, 1, 0, 0, 0, GetWriteTargetIndex(), 2, emitter->GetLayoutValueI());
        w->ResetToSend();
        w->SetExecutionSize(3);
        EncodeChannelControl(w, 0);
        w->SetMaskControlEnum(KindMaskMode(flags));
        w->SetMessageTarget(0);
        w->SetDestinationArchitectureRegister(emitter->RegisterMap()->Encode(0, 0), 0);
        w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(Destination(0).value), 0,
                             kTypeUD);
        w->SetSourceImmediate(1, descriptor, kTypeUD);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

// ---- Factories ----

CompilerStatus CreateKind7Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint32_t count, uint32_t widthClass, IRInstruction** out,
                                      CompilerPlatformRecord platform) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (!IsKnownCoreFamily(family)) return kStatusOutOfMemory;
    Kind7Instruction* instruction =
        family == 12 ? NewArenaInstruction<Kind7Instruction12>(arena, simdWidth, opcode, widthClass)
                     : NewArenaInstruction<Kind7Instruction>(arena, simdWidth, opcode, widthClass);
    if (instruction == nullptr) return kStatusOutOfMemory;
    return AdoptSetUpInstruction(instruction, instruction->SetupKind(count), out);
}
