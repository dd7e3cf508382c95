// Family-9 encoding of kind 24: the moves that build the message payload in
// destination 1 (only where register allocation did not already place the
// sources there), the header, the pre-send set-up of a dynamic index, the
// SEND or SENDC and the optional wait on the response.
#include <algorithm>

#include "compiler/ir/backend_compile_options.h"
#include "compiler/ir/ir_kind24.h"
#include "compiler/ir/ir_kind24_shape.h"
#include "compiler/ir/message_descriptor_setup.h"
#include "compiler/ir/message_payload_encoder.h"
#include "compiler/native/send_descriptor_builder.h"

namespace {

constexpr uint32_t kColumnUntypedRead = 8;
constexpr uint32_t kColumnTypedRead = 9;
constexpr uint32_t kColumnTypedAtomic = 12;

}  // namespace

bool Kind24Instruction::BindingIndex(NativeCodeEmitter* emitter, bool atomic, bool read,
                                     uint32_t* index) const {
    switch (resourceClass) {
        case kResourceClassRangeB:
            *index = atomic && alternateRange != 0 ? emitter->AddLayoutBaseC(resourceIndex)
                                                   : emitter->AddLayoutBaseB(resourceIndex);
            return true;
        case kResourceClassValueF:
            *index = emitter->GetLayoutValueF();
            return true;
        case kResourceClassRangeG:
            if (!read) return false;
            *index = emitter->AddLayoutBaseG(resourceIndex);
            return true;
        default:
            return false;
    }
}

CompilerStatus Kind24Instruction::EncodeUntypedRead(bool second, bool extended,
                                                    NativeCodeEmitter* emitter) {
    uint32_t control, type;
    if (simdWidth == 8) {
        control = (~componentMask & 15) | 0x20;
        type = kTypeUD;
    } else if (simdWidth == 16) {
        control = (~componentMask & 15) | 0x10;
        type = kTypeUW;
    } else {
        return kStatusFailed;
    }
    if (opcode == 575) control |= Source(GetExtendedSourceIndex()).value << 6;
    MessagePayloadEncoder e(this, emitter, registersPerComponent, sendConditional,
                            programType == 2);
    const uint32_t l = GetLeadingRegisterCount();
    const uint32_t size = ExecutionSizeCodeForWidth(simdWidth);
    const uint32_t step = simdWidth == 8 ? 1 : 2;
    if (l != 0) {
        if (e.CopyNeeded(0) && !StatusSucceeded(e.HeaderFromMask())) return e.q.status;
        if (!StatusSucceeded(e.SplitMaskShift())) return e.q.status;
    }
    if (e.CopyNeeded(l) && !StatusSucceeded(e.SourceCopy(l, 0, size, e.NoMask())))
        return e.q.status;
    uint32_t n = l + step;
    if (second && !extended) {
        if (e.CopyNeeded(n) && !StatusSucceeded(e.SourceCopy(n, 1, size, e.NoMask())))
            return e.q.status;
        n += step;
    }
    uint32_t binding;
    if (!BindingIndex(emitter, false, true, &binding)) return kStatusFailed;
    const uint32_t response = static_cast<uint32_t>(__builtin_popcount(componentMask & 15)) * step;
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataReadDescriptor(
        n, response, l, kColumnUntypedRead, control, 0, GetMessageTargetIndex(), binding);
    bool address = false;
    if (resourceClass == kResourceClassRangeG || resourceClass == kResourceClassRangeB) {
        const uint32_t limit = resourceClass == kResourceClassRangeB
                                   ? PreSendLimitRangeB(*emitter->layoutRow, binding)
                                   : PreSendLimitRangeG(*emitter->layoutRow);
        if (!StatusSucceeded(e.PreSend(descriptor, limit, &address))) return e.q.status;
    }
    e.BuildSend(&Destination(0), size, channelGroup, false, e.NoMask(),
                static_cast<int32_t>(GetMessageTargetIndex()), 0, type, descriptor, address,
                e.payload);
    // The second address travels in the extended descriptor (the writers of
    // the families without one ignore it).
    if (second && extended) e.q.w->SetExtendedDescriptor(Source(1).value);
    if (!StatusSucceeded(e.q.Append())) return e.q.status;
    return e.Wait(wait != 0, Destination(0));
}

CompilerStatus Kind24Instruction::EncodeTypedRead(uint32_t coordinates,
                                                  NativeCodeEmitter* emitter) {
    MessagePayloadEncoder e(this, emitter, registersPerComponent, sendConditional,
                            programType == 2);
    const uint32_t control = GetTypedControlBits(componentMask);
    if (!StatusSucceeded(e.TypedHeaderAndCoordinates(true, false, coordinates, e.NoMask())))
        return e.q.status;
    const uint32_t binding = emitter->AddLayoutBaseB(resourceIndex);
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataReadDescriptor(
        coordinates + 1, static_cast<uint32_t>(__builtin_popcount(componentMask & 15)), 1,
        kColumnTypedRead, control, 0, GetMessageTargetIndex(), binding);
    bool address = false;
    if (!StatusSucceeded(
            e.PreSend(descriptor, PreSendLimitRangeB(*emitter->layoutRow, binding), &address)))
        return e.q.status;
    if (!StatusSucceeded(e.Send(&Destination(0), 3, channelGroup, false, e.NoMask(),
                                static_cast<int32_t>(GetMessageTargetIndex()), 0, kTypeUD,
                                descriptor, address, e.payload)))
        return e.q.status;
    return e.Wait(wait != 0, Destination(0));
}

CompilerStatus Kind24Instruction::EncodeUntypedAtomic(uint32_t operation, bool second,
                                                      NativeCodeEmitter* emitter) {
    const bool single = singleChannel != 0;
    const uint32_t width = single ? 8 : simdWidth;
    const uint32_t column = alternateRange != 0 ? GetAtomicMessageColumn() : 11;
    const uint32_t m = AllChannels() ? singleChannel : 0;
    const bool isSigned = Kind24ShapeOf(opcode).signedOperation;
    uint32_t control, type;
    if (width == 8) {
        control = operation | 0x30;
        type = isSigned ? kTypeD : kTypeUD;
    } else if (width == 16) {
        control = operation | 0x20;
        type = isSigned ? kTypeW : kTypeUW;
    } else {
        return kStatusFailed;
    }
    MessagePayloadEncoder e(this, emitter, registersPerComponent, sendConditional,
                            programType == 2);
    const uint32_t l = GetLeadingRegisterCount();
    const uint32_t size = ExecutionSizeCodeForWidth(width);
    const uint32_t step = width == 8 ? 1 : 2;
    if (l != 0) {
        if (single) {
            if (!StatusSucceeded(e.HeaderFill(true))) return e.q.status;
        } else if (!NeedsMaskSource()) {
            // A header without a mask source (the later families' counter
            // atomics outside fragment programs): all channels.
            if (!StatusSucceeded(e.HeaderFill(false))) return e.q.status;
        } else if (e.CopyNeeded(0) && !StatusSucceeded(e.HeaderFromMask())) {
            return e.q.status;
        }
        if (!StatusSucceeded(e.SplitMaskShift())) return e.q.status;
    }
    uint32_t p = l;
    // The counter atomics copy only the addresses their layout has.
    uint32_t addresses = second ? 2 : 1;
    if (opcode == 450 || opcode == 451) addresses = std::min(addresses, GetCounterSourceCount());
    for (uint32_t s = 0; s < addresses; ++s, p += step)
        if (e.CopyNeeded(p) && !StatusSucceeded(e.SourceCopy(p, s, size, m))) return e.q.status;
    if (operation != kAtomicIncrement && operation != 6 && operation != kAtomicPreDecrement) {
        const uint32_t operands = operation == kAtomicCompareExchange ? 2 : 1;
        for (uint32_t k = 0; k < operands; ++k, p += step) {
            const uint32_t s = addresses + k;
            if (!e.CopyNeeded(p)) continue;
            const CompilerStatus status =
                single ? e.LastChannelCopy(p, s) : e.SourceCopy(p, s, size, m);
            if (!StatusSucceeded(status)) return status;
        }
    }
    uint32_t binding;
    if (resourceClass == kResourceClassRangeG || !BindingIndex(emitter, true, false, &binding))
        return kStatusFailed;
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataWriteDescriptor(
        p, single ? 1 : registersPerComponent, l, 0, 0, column, GetAtomicTargetHint(), control,
        binding);
    uint32_t source0 = e.payload;
    if (programType == 2 && GetPayloadFromMaskFlag() != 0 && alternateRange != 0)
        source0 = e.q.Reg(Source(sourceCount - 1u));
    return e.Send(&Destination(0), single ? 0 : size, single ? 0 : channelGroup, single, m, -1,
                  GetAtomicSharedFunction(), type, descriptor, false, source0);
}

CompilerStatus Kind24Instruction::EncodeTypedAtomic(uint32_t operation, uint32_t coordinates,
                                                    NativeCodeEmitter* emitter) {
    const bool single = singleChannel != 0;
    const bool fragment = programType == 2;
    uint32_t control = operation | 0x20;
    if (fragment && (channelGroup == 1 || channelGroup == 3)) control = operation | 0x30;
    const uint32_t type = Kind24ShapeOf(opcode).signedOperation ? kTypeD : kTypeUD;
    const uint32_t m = AllChannels() ? singleChannel : 0;
    MessagePayloadEncoder e(this, emitter, registersPerComponent, sendConditional,
                            programType == 2);
    if (!StatusSucceeded(e.TypedHeaderAndCoordinates(true, single, coordinates, m)))
        return e.q.status;
    if (e.CopyNeeded(coordinates + 1)) {
        const CompilerStatus status = single ? e.LastChannelCopy(coordinates + 1, coordinates)
                                             : e.SourceCopy(coordinates + 1, coordinates, 3, m);
        if (!StatusSucceeded(status)) return status;
    }
    uint32_t length = coordinates + 2;
    if (operation == kAtomicCompareExchange) {
        if (e.CopyNeeded(coordinates + 2) &&
            !StatusSucceeded(e.SourceCopy(coordinates + 2, coordinates + 1, 3, m)))
            return e.q.status;
        length += 1;
    }
    const uint32_t binding = emitter->AddLayoutBaseB(resourceIndex);
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataWriteDescriptor(
        length, 1, 1, 0, 0, kColumnTypedAtomic, GetAtomicTargetHint(), control, binding);
    bool address = false;
    if (!StatusSucceeded(
            e.PreSend(descriptor, PreSendLimitRangeB(*emitter->layoutRow, binding), &address)))
        return e.q.status;
    return e.Send(&Destination(0), single ? 0 : 3, channelGroup, single, m, -1,
                  GetAtomicSharedFunction(), type, descriptor, address, e.payload);
}

CompilerStatus Kind24Instruction::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    const Kind24Shape shape = Kind24ShapeOf(opcode);
    switch (shape.message) {
        case Kind24Message::kUntypedRead:
            return EncodeUntypedRead(shape.addresses == 2, shape.extendedDescriptor, emitter);
        case Kind24Message::kTypedRead:
            return EncodeTypedRead(shape.addresses, emitter);
        case Kind24Message::kUntypedAtomic: {
            uint32_t operation = shape.operation;
            if (opcode == 450 && singleChannel != 0) operation = kAtomicAdd;
            return EncodeUntypedAtomic(operation, shape.addresses == 2, emitter);
        }
        case Kind24Message::kTypedAtomic:
            return EncodeTypedAtomic(shape.operation, shape.addresses, emitter);
        default:
            return kStatusFailed;
    }
}
