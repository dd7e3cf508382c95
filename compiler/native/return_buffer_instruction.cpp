#include "compiler/native/return_buffer_instruction.h"

#include "compiler/native/encoding_constants.h"
#include "compiler/native/kind_factory.h"
#include "compiler/native/message_encoding.h"

namespace {

constexpr uint32_t kMaxMessageLength = 15;

// mov(size) dst.element <- src of the region writer, appended.
struct MoveSpec {
    uint32_t size = 8;
    uint32_t mask = 1;
    uint32_t dstRegister = 0;
    uint32_t dstElement = 0;
    uint32_t srcRegister = 0;
    uint32_t srcElement = 0;
    const SourceRegion* region = nullptr;
};

CompilerStatus AppendMove(NativeCodeEmitter* native, const MoveSpec& m) {
    NativeInstructionWriter* w = native->RegionWriter();
    w->ResetToNop();
    w->SetOpcode(kOpMove);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(m.size));
    w->SetMaskControl(m.mask);
    w->SetDestinationRegister(kFileGeneral, m.dstRegister, m.dstElement, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, m.srcRegister, m.srcElement, kTypeUD);
    if (m.region != nullptr)
        EncodeSourceRegion(w, 0, m.region->verticalStride, m.region->width,
                           m.region->horizontalStride);
    return native->AppendInstruction(w->instruction);
}

// A whole-register move of IR operand from into hardware register to.
CompilerStatus MoveOperand(NativeCodeEmitter* native, uint32_t to, const IROperand& from,
                           uint32_t size = 8, uint32_t mask = 1) {
    MoveSpec m;
    m.size = size;
    m.mask = mask;
    m.dstRegister = to;
    m.srcRegister = native->HardwareRegister(from.value);
    m.srcElement = native->ElementOffset(from.value);
    return AppendMove(native, m);
}

bool IsValueOperand(const IROperand& o) {
    return (o.flags & kOperandReplicated) != 0;
}

}  // namespace

bool Kind13Instruction::IsHandled() const {
    switch (opcode) {
        case kIROpcodeEntryWrite:
        case kIROpcodeEntryWriteOne:
        case kIROpcodeEntryRead:
        case kIROpcodeEntryMessage:
        case kIROpcodeEntryMessageNoResponse:
            return true;
        default:
            return false;
    }
}

bool Kind13Instruction::HasSideEffects() {
    if (opcode == kIROpcodeEntryRead) return message.sideEffect != 0;
    return IsHandled();
}

bool Kind13Instruction::IsSameOperation(IRInstruction* other) {
    if (other == nullptr || other->kindId != kindId) return false;
    const ReturnBufferMessage& o = static_cast<Kind13Instruction*>(other)->message;
    return o.messageOffset == message.messageOffset && o.slotOffset == message.slotOffset &&
           o.endOfThread == message.endOfThread && o.sideEffect == message.sideEffect &&
           o.layout == message.layout;
}

bool Kind13Instruction::FindNaturallyTiedSource(uint32_t d, uint32_t c, uint32_t* source,
                                                uint32_t* component) {
    if (!IsHandled() || destinationCount == 0 || d + 1u != destinationCount) return false;
    uint32_t s;
    uint32_t k;
    if (WholeLayout()) {
        if (c >= sourceCount) return false;
        s = c;
        k = 0;
    } else if (c < 2) {
        s = 0;
        k = c;
    } else {
        if (c > sourceCount) return false;
        s = c - 1;
        k = 0;
    }
    if (s >= sourceCount) return false;
    *source = s;
    *component = k;
    return !Source(s).IsImmediate();
}

uint32_t Kind13Instruction::GetDestinationRegisterClass(uint32_t d, uint32_t c) {
    if (AllChannels()) return 1;
    if (d + 1u == destinationCount && c < HeaderSlots()) return 1;
    return channelGroup == 0 ? 2 : 1;
}

CompilerStatus Kind13Instruction::Setup(uint32_t n, uint32_t e, uint32_t) {
    if (!IsHandled()) return kStatusFailed;
    sourceCount = static_cast<uint8_t>(n);
    destinationCount = static_cast<uint8_t>(e + 1);
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    const uint8_t h = static_cast<uint8_t>(HeaderSlots());
    if (sourceCount > 0) Source(0).registerCount = h;
    switch (opcode) {
        case kIROpcodeEntryWrite:
        case kIROpcodeEntryWriteOne: {
            for (uint32_t i = 1; i < sourceCount; ++i) Source(i).registerCount = 1;
            for (uint32_t d = 0; d + 1 < destinationCount; ++d) Destination(d).registerCount = h;
            uint32_t payload = n + h - 1;
            if (!WholeLayout()) payload = (payload + 1) & ~1u;
            Destination(destinationCount - 1u).registerCount = static_cast<uint8_t>(payload);
            break;
        }
        case kIROpcodeEntryMessage:
        case kIROpcodeEntryMessageNoResponse:
            if (sourceCount > 1) Source(1).registerCount = 1;
            [[fallthrough]];
        default:
            for (uint32_t d = 0; d < destinationCount; ++d) Destination(d).registerCount = h;
            break;
    }
    return status;
}

CompilerStatus Kind13Instruction::Encode(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr || !IsHandled() || sourceCount == 0 || destinationCount == 0)
        return kStatusFailed;
    switch (opcode) {
        case kIROpcodeEntryWrite:
            return EncodeEntryWrite(native);
        case kIROpcodeEntryWriteOne:
            return EncodeEntryWriteOne(native);
        case kIROpcodeEntryRead:
            return EncodeEntryRead(native);
        default:
            return EncodeEntryMessage(native);
    }
}

CompilerStatus Kind13Instruction::AppendSend(NativeCodeEmitter* native, uint32_t descriptor,
                                             bool maskOff) {
    NativeInstructionWriter* w = native->RegionWriter();
    w->ResetToSend();
    w->SetOpcode(kOpSend);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(8));
    if (maskOff) w->SetMaskControl(1);
    w->SetConditionOrFunction(kReturnBufferTarget);
    w->SetDestinationRegister(kFileArchitecture, native->RegisterMap()->Encode(0, 0), 0, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(GetEmitDestinationRegister()), 0,
                         kTypeUD);
    w->SetSourceImmediate(1, descriptor, kTypeUD);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus Kind13Instruction::AppendHeaderBit16(NativeCodeEmitter* native,
                                                    const IROperand& header, bool set) {
    NativeInstructionWriter* w = native->RegionWriter();
    const uint32_t reg = native->HardwareRegister(header.value);
    const uint32_t element = native->ElementOffset(header.value) + 5;
    w->ResetToNop();
    w->SetOpcode(set ? kOpOr : kOpAnd);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(1));
    w->SetMaskControl(1);
    w->SetDestinationRegister(kFileGeneral, reg, element, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, reg, element, kTypeUD);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceImmediate(1, set ? 0x10000u : 0xfffeffffu, kTypeUD);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus Kind13Instruction::EncodeEntryWrite(NativeCodeEmitter* native) {
    const uint32_t h = HeaderSlots();
    const uint32_t p = native->HardwareRegister(GetEmitDestinationRegister());
    const bool whole = WholeLayout();
    CompilerStatus status = kStatusOk;
    if (LacksContiguousTiedSources(0, h) != 0) {
        status = MoveOperand(native, p, Source(0));
        if (!StatusSucceeded(status)) return status;
    }
    uint32_t r = 1;
    uint32_t k = 0;
    const uint32_t last = sourceCount - tiedSourceCount;  // one past the last data source
    for (uint32_t i = 1; i < last; ++i) {
        if (LacksContiguousTiedSources(h + k, 1) == 0) {
            ++k;
            if (whole || k % 2 == 0) ++r;
            continue;
        }
        const IROperand& s = Source(i);
        if (s.registerCount != 1) return kStatusFailed;
        const uint32_t reg = native->HardwareRegister(s.value);
        const uint32_t element = native->ElementOffset(s.value);
        MoveSpec m;
        m.dstRegister = p + r;
        m.srcRegister = reg;
        if (whole) {
            static const SourceRegion kValue{0, 4, 1};
            m.mask = 0;
            m.srcElement = element + s.subRegister;
            if (IsValueOperand(s)) m.region = &kValue;
            status = AppendMove(native, m);
            if (!StatusSucceeded(status)) return status;
            ++k;
            ++r;
            continue;
        }
        // Two vec4 sources from one register fill a payload register at once.
        if (k % 2 == 0 && i + 1 < last && LacksContiguousTiedSources(h + k + 1, 1) != 0) {
            const IROperand& t = Source(i + 1);
            const uint32_t other = native->ElementOffset(t.value);
            const bool sameRegister =
                t.registerCount == 1 && native->HardwareRegister(t.value) == reg;
            if (sameRegister && ((element == 0 && other == 4) || element == other)) {
                static const SourceRegion kHalves{4, 4, 1};
                static const SourceRegion kRepeat{0, 4, 1};
                m.srcElement = element;
                m.region = element == other ? &kRepeat : &kHalves;
                status = AppendMove(native, m);
                if (!StatusSucceeded(status)) return status;
                ++i;
                k += 2;
                ++r;
                continue;
            }
        }
        m.size = 4;
        m.dstElement = k % 2 == 0 ? 0 : 4;
        m.srcElement = element;
        status = AppendMove(native, m);
        if (!StatusSucceeded(status)) return status;
        ++k;
        if (k % 2 == 0) ++r;
    }
    if (!whole && k % 2 != 0) ++r;
    if (r > kMaxMessageLength) return kStatusFailed;
    const uint32_t d = native->DescriptorBuilder()->BuildReturnBufferWriteDescriptor(
        r, 0, message.endOfThread, 0, message.messageOffset, message.slotOffset,
        Interleave() ? 1 : 0);
    return AppendSend(native, d, !whole);
}

CompilerStatus Kind13Instruction::PlaceHeader(NativeCodeEmitter* native, uint32_t copyIndex,
                                              bool bit16) {
    const uint32_t p = native->HardwareRegister(GetEmitDestinationRegister());
    if (WholeLayout()) {
        if (LacksContiguousTiedSources(0, 1) == 0) return kStatusOk;
        return MoveOperand(native, p, Source(0));
    }
    if (copyIndex + 1 >= destinationCount) return kStatusFailed;
    const IROperand& copy = Destination(copyIndex);
    if (copy.value != Source(0).value)
        KIND_TRY(MoveOperand(native, native->HardwareRegister(copy.value), Source(0)));
    KIND_TRY(AppendHeaderBit16(native, copy, bit16));
    if (LacksContiguousTiedSources(0, 2) == 0) return kStatusOk;
    return MoveOperand(native, p, copy);
}

CompilerStatus Kind13Instruction::EncodeEntryWriteOne(NativeCodeEmitter* native) {
    const bool whole = WholeLayout();
    const uint32_t p = native->HardwareRegister(GetEmitDestinationRegister());
    KIND_TRY(PlaceHeader(native, 0, headerBit16 != 0));
    if (sourceCount > 1 && LacksContiguousTiedSources(1, whole ? 1 : 2) != 0) {
        const IROperand& s = Source(1);
        if (s.registerCount != 1) return kStatusFailed;
        MoveSpec m;
        m.dstRegister = p + 1;
        m.srcRegister = native->HardwareRegister(s.value);
        m.srcElement = native->ElementOffset(s.value);
        if (whole) {
            static const SourceRegion kValue{8, 8, 1};
            m.mask = 0;
            m.srcElement += s.subRegister;
            if (IsValueOperand(s)) m.region = &kValue;
        } else {
            m.size = 4;
        }
        KIND_TRY(AppendMove(native, m));
    }
    const uint32_t d = native->DescriptorBuilder()->BuildReturnBufferWriteDescriptor(
        2, 0, message.endOfThread, 1, message.messageOffset, message.slotOffset,
        Interleave() ? 1 : 0);
    return AppendSend(native, d, !whole);
}

CompilerStatus Kind13Instruction::EncodeEntryRead(NativeCodeEmitter* native) {
    const uint32_t p = native->HardwareRegister(GetEmitDestinationRegister());
    // The handle of the upper half selects the second entry.
    KIND_TRY(PlaceHeader(native, 1, native->ElementOffset(Source(0).value) != 0));
    const bool eot = message.endOfThread != 0;
    const uint32_t d = native->DescriptorBuilder()->BuildReturnBufferReadDescriptor(
        1, eot ? 0 : 1, message.endOfThread, 1, message.messageOffset, message.slotOffset,
        message.sideEffect, Interleave() ? 1 : 0);
    NativeInstructionWriter* w = native->RegionWriter();
    w->ResetToSend();
    w->SetOpcode(kOpSend);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(8));
    w->SetChannelQuarter(channelGroup);
    w->SetMaskControl(AllChannels() ? 1 : 0);
    w->SetConditionOrFunction(kReturnBufferTarget);
    if (eot)
        w->SetDestinationRegister(kFileArchitecture, native->RegisterMap()->Encode(0, 0), 0,
                                  kTypeUD);
    else
        w->SetDestinationRegister(kFileGeneral, native->HardwareRegister(Destination(0).value),
                                  native->ElementOffset(Destination(0).value), kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, p, 0, kTypeUD);
    w->SetSourceImmediate(1, d, kTypeUD);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus Kind13Instruction::EncodeEntryMessage(NativeCodeEmitter* native) {
    if (sourceCount < 2) return kStatusFailed;
    const uint32_t p = native->HardwareRegister(GetEmitDestinationRegister());
    CompilerStatus status = kStatusOk;
    if (LacksContiguousTiedSources(0, HeaderSlots()) != 0) {
        status = MoveOperand(native, p, Source(0));
        if (!StatusSucceeded(status)) return status;
    }
    const bool eot = message.endOfThread != 0;
    const bool response = opcode == kIROpcodeEntryMessage;
    const uint32_t d = native->DescriptorBuilder()->BuildReturnBufferAtomicDescriptor(
        1, response && !eot ? 1 : 0, message.endOfThread, response ? 1 : 0, 0, 0);
    // a0.0 = the first selected channel of source 1 | the descriptor.
    const uint32_t address = native->RegisterMap()->Encode(0x10, 0);
    NativeVectorInstructionWriter* v = native->VectorWriter();
    const IROperand& s = Source(1);
    v->ResetToNop();
    v->SetOpcode(kOpOr);
    v->SetExecutionSize(ExecutionSizeCodeForWidth(1));
    v->SetMaskControl(1);
    v->SetDestinationRegister(kFileArchitecture, address, 0, kTypeUD);
    v->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(s.value),
                         native->ElementOffset(s.value), kTypeUD);
    SetSourceZeroSelects(v, s.channel);
    v->SetSourceImmediate(1, d, kTypeUD);
    status = native->AppendInstruction(v->instruction);
    if (!StatusSucceeded(status)) return status;

    NativeInstructionWriter* w = native->RegionWriter();
    w->ResetToSend();
    w->SetOpcode(kOpSend);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(8));
    w->SetMaskControl(1);
    w->SetConditionOrFunction(kReturnBufferTarget);
    if (response && !eot)
        w->SetDestinationRegister(kFileGeneral, native->HardwareRegister(Destination(0).value),
                                  native->ElementOffset(Destination(0).value), kTypeUD);
    else
        w->SetDestinationRegister(kFileArchitecture, native->RegisterMap()->Encode(0, 0), 0,
                                  kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, p, 0, kTypeUD);
    w->SetSourceRegister(1, kFileArchitecture, address, 0, kTypeUD);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus CreateKind13Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t sources, uint32_t extraDestinations,
                                       const ReturnBufferMessage& message, Kind13Instruction** out,
                                       CompilerPlatformRecord platform) {
    *out = nullptr;
    if (!IsKnownCoreFamily(platform.CoreFamily())) return kStatusOutOfMemory;
    return FinishKindInstruction(
        NewArenaInstruction<Kind13Instruction>(arena, opcode, simdWidth, message), out,
        [=](Kind13Instruction* i) { return i->Setup(sources, extraDestinations, message.layout); });
}
