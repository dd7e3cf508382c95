#include "compiler/ir/ir_kind25.h"

#include <cstring>

#include "compiler/ir/constant_value_map.h"
#include "compiler/ir/ir_kind24.h"
#include "compiler/ir/message_descriptor_setup.h"
#include "compiler/ir/message_payload_encoder.h"
#include "compiler/ir/value_sets.h"
#include "compiler/native/send_descriptor_builder.h"

namespace {

enum class Kind25Message : uint8_t {
    kNone,
    kUntypedWrite,
    kTypedWrite,
    kUntypedAtomic,
    kTypedAtomic
};

struct Kind25Shape {
    Kind25Message message = Kind25Message::kNone;
    uint32_t operation = 0;
    uint32_t addresses = 0;  // addresses (untyped) or coordinates (typed)
    bool indexAllowed = false;
    bool extended = false;
    bool signedOperation = false;
    bool column23 = false;
};

Kind25Shape ShapeOf(uint32_t opcode) {
    Kind25Shape s;
    auto make = [&](Kind25Message m, uint32_t op, uint32_t n) {
        s.message = m;
        s.operation = op;
        s.addresses = n;
        s.signedOperation = op == 10 || op == 11;
        return s;
    };
    if (opcode == 515 || opcode == 516) {
        make(Kind25Message::kUntypedWrite, 0, 1);
        s.indexAllowed = opcode == 515;
        s.extended = opcode == 516;
        return s;
    }
    if (opcode == 517) return make(Kind25Message::kUntypedWrite, 0, 2);
    if (Between(opcode, 518, 520)) {
        make(Kind25Message::kTypedWrite, 0, opcode - 517);
        s.indexAllowed = true;
        return s;
    }
    if (Between(opcode, 712, 720)) {
        const uint32_t k = (opcode - 712) % 3;
        make(Kind25Message::kUntypedAtomic, 1 + (opcode - 712) / 3, k == 1 ? 2 : 1);
        s.column23 = true;
        return s;
    }
    if (!Between(opcode, 521, 574)) return s;
    // Six opcodes per operation: one address, two addresses, one address,
    // then typed with 1-3 coordinates.
    static const uint8_t kOperations[9] = {7, 10, 11, 12, 13, 14, 1, 2, 3};
    const uint32_t group = (opcode - 521) / 6, k = (opcode - 521) % 6;
    if (k == 0 || k == 2) return make(Kind25Message::kUntypedAtomic, kOperations[group], 1);
    if (k == 1) return make(Kind25Message::kUntypedAtomic, kOperations[group], 2);
    return make(Kind25Message::kTypedAtomic, kOperations[group], k - 2);
}

constexpr uint32_t kColumnUntypedWrite = 9;
constexpr uint32_t kColumnTypedWrite = 10;
constexpr uint32_t kColumnUntypedAtomic = 11;
constexpr uint32_t kColumnTypedAtomic = 12;
constexpr uint32_t kColumnUntypedAtomicB = 23;

}  // namespace

uint32_t Kind25Instruction::ResourceIndexLimit() {
    switch (opcode) {
        case 516:
        case 523:
        case 529:
        case 535:
        case 541:
        case 547:
        case 553:
        case 559:
        case 565:
        case 571:
        case 576:
        case 714:
        case 717:
        case 720:
            return 1;
        default:
            return Between(opcode, 515, 574) || Between(opcode, 712, 720) ? 127 : 0;
    }
}

uint32_t Kind25Instruction::GetCoordinateCount() {
    return Between(opcode, 521, 526) ? ShapeOf(opcode).addresses : 0;
}

uint32_t Kind25Instruction::GetOperandSourceIndex() {
    static const uint8_t kIndex[6] = {1, 2, 1, 1, 2, 3};
    return Between(opcode, 521, 526) ? kIndex[opcode - 521] : 0;
}

CompilerStatus Kind25Instruction::LowerToSingleChannel(SingleChannelLoweringCounters* counters,
                                                       IRInstruction** a, IRInstruction** m,
                                                       CompilerPlatformRecord platform) {
    *a = *m = nullptr;
    const uint32_t i = GetOperandSourceIndex();
    if (!Between(i, 1, 3)) {
        NoOpHook60();
        return kStatusOk;
    }
    if (i >= sourceCount) return kStatusFailed;
    const bool fragment = programType == 2;
    CompilerStatus status = kStatusOk;
    if (fragment) {
        status = CreateChannelIndexVector(counters, platform, m);
        if (!StatusSucceeded(status)) return status;
    }
    status = CreateReduction(fragment ? 632 : 631, Source(i), false, *m,
                             counters->MaskRegisterOfGroup(channelGroup), counters, platform, a);
    if (!StatusSucceeded(status)) {
        ReleaseInstructionReference(m);
        return status;
    }
    TakeReducedOperand(i, *a);
    return kStatusOk;
}

void Kind25Instruction::RestoreFromSingleChannel(IRInstruction* a, bool immediate, uint32_t value) {
    RestoreSingleChannelOperand(this, GetOperandSourceIndex(), registersPerComponent, a, immediate,
                                value);
    singleChannel = 0;
}

uint32_t Kind25Instruction::GetAtomicSharedFunction() {
    const Kind25Message m = ShapeOf(opcode).message;
    return m == Kind25Message::kTypedWrite || m == Kind25Message::kTypedAtomic ? 5 : 10;
}

bool Kind25Instruction::IsPlainComputation() {
    return IRInstruction::IsPlainComputation() && !Between(opcode, 521, 574) &&
           !Between(opcode, 712, 720);
}

CompilerStatus Kind25Instruction::Setup(uint32_t r, uint32_t dataCount) {
    const Kind25Shape shape = ShapeOf(opcode);
    if (shape.message == Kind25Message::kNone || !Between(opcode, 515, 574)) return kStatusFailed;
    if (!shape.indexAllowed) indexSourceFlag = 0;
    const bool typed =
        shape.message == Kind25Message::kTypedWrite || shape.message == Kind25Message::kTypedAtomic;
    registersPerComponent = r;
    if (typed) header = 1;
    const uint32_t l = GetLeadingRegisterCount();
    uint32_t payload = shape.addresses;
    const bool write = shape.message == Kind25Message::kUntypedWrite ||
                       shape.message == Kind25Message::kTypedWrite;
    if (write) {
        payload += dataCount;
        dataSources = dataCount;
    } else {
        payload += shape.operation == 14 ? 2 : 1;
    }
    const uint32_t each = typed ? 1 : r;
    const CompilerStatus status = AllocateMessageOperands(1, payload, each, indexSourceFlag != 0);
    if (!StatusSucceeded(status)) return status;
    // A typed atomic's payload is its coordinates and operands.
    Destination(0).registerCount = static_cast<uint8_t>(l + payload * each);
    return kStatusOk;
}

bool Kind25Instruction::FindNaturallyTiedSource(uint32_t d, uint32_t c, uint32_t* source,
                                                uint32_t* reg) {
    if (d != 0) return false;
    if (!Between(opcode, 515, 574) && opcode != 576 && !Between(opcode, 712, 717)) return false;
    // 576 carries one source before its payload sources.
    return PayloadSource(c, opcode == 576 && c != 0 ? 1 : 0, source, reg);
}

CompilerStatus Kind25Instruction::Simplify(IRInstruction** replacement, IRUseDefTable* table,
                                           ConstantValueMap* map, SimplifyContext*) {
    *replacement = nullptr;
    if (tiedSourceCount != 0 || sourceCount == 0) return kStatusOk;
    return FoldSourceConstants(this, Between(opcode, 521, 526) ? sourceCount - 1u : 0, table, map);
}

// ---- Encoding ----

bool Kind25Instruction::BindingIndex(NativeCodeEmitter* emitter, uint32_t* index) const {
    if (resourceClass == 19) {
        *index = emitter->AddLayoutBaseB(resourceIndex);
        return true;
    }
    if (resourceClass == 20) {
        *index = emitter->GetLayoutValueF();
        return true;
    }
    return false;
}

CompilerStatus Kind25Instruction::SendPerChannel(NativeCodeEmitter* emitter, const uint8_t* send,
                                                 uint32_t passes) {
    NativeSequence q(this, emitter);
    const uint32_t payload = q.Reg(Destination(0));
    for (uint32_t i = 0; i < passes; ++i) {
        if (programType == 2) {
            const IROperand& mask = Source(sourceCount - 1u);
            q.Begin(kOpAnd, 3, 0);
            q.w->SetMaskControl(1);
            q.Dst(payload, 0, kTypeUD);
            q.Src(0, q.Reg(mask), mask.subRegister & 0x7F, kTypeUD);
            q.SrcImm(1, (channelGroup == 1 || channelGroup == 3) ? 0x100u << i : 1u << i, kTypeUD);
        } else {
            q.Begin(kOpMove, 0, 0);
            q.w->SetMaskControl(1);
            q.Dst(payload, 7, kTypeUD);
            q.SrcImm(0, 1u << i, kTypeUD);
        }
        if (!StatusSucceeded(q.Append())) return q.status;
        q.status = emitter->AppendInstruction(send);
        if (!q.Ok()) return q.status;
    }
    return q.status;
}

CompilerStatus Kind25Instruction::EncodeUntypedWrite(bool second, bool extended,
                                                     NativeCodeEmitter* emitter) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    const uint32_t step = simdWidth / 8u;
    const uint32_t control = (~componentMask & 15) | (simdWidth == 8 ? 0x20 : 0x10);
    const uint32_t type = simdWidth == 8 ? kTypeUD : kTypeUW;
    const uint32_t size = ExecutionSizeCodeForWidth(simdWidth);
    MessagePayloadEncoder e(this, emitter, registersPerComponent, sendConditional,
                            programType == 2);
    const uint32_t l = GetLeadingRegisterCount();
    if (l != 0 && e.CopyNeeded(0) && !StatusSucceeded(e.HeaderFromMask())) return e.q.status;
    if (e.CopyNeeded(l) && !StatusSucceeded(e.SourceCopy(l, 0, size, e.NoMask())))
        return e.q.status;
    uint32_t n = l + step;
    const uint32_t addresses = second ? 2 : 1;
    if (second && !extended) {
        if (e.CopyNeeded(n) && !StatusSucceeded(e.SourceCopy(n, 1, size, e.NoMask())))
            return e.q.status;
        n += step;
    }
    // Data: the leading run of components of the mask.
    for (uint32_t i = 0; i < dataSources && ((componentMask >> i) & 1); ++i, n += step)
        if (e.CopyNeeded(n) && !StatusSucceeded(e.SourceCopy(n, addresses + i, size, e.NoMask())))
            return e.q.status;
    uint32_t binding;
    if (!BindingIndex(emitter, &binding)) return kStatusFailed;
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataWriteDescriptor(
        n, 0, l, 0, 0, kColumnUntypedWrite, GetAtomicTargetHint(), control, binding);
    bool address = false;
    if (resourceClass == 19 &&
        !StatusSucceeded(
            e.PreSend(descriptor, PreSendLimitRangeB(*emitter->layoutRow, binding), &address)))
        return e.q.status;
    e.BuildSend(nullptr, size, channelGroup, false, e.NoMask(), -1, GetAtomicSharedFunction(), type,
                descriptor, address, e.payload);
    if (second && extended) e.q.w->SetExtendedDescriptor(Source(1).value);
    return e.q.Append();
}

CompilerStatus Kind25Instruction::EncodeTypedWrite(uint32_t coordinates,
                                                   NativeCodeEmitter* emitter) {
    const bool serialized =
        HasCompileOption(emitter->GetBackendContext(), kOptionSerializedTypedMessages);
    const uint32_t control = GetTypedControlBits(componentMask);
    MessagePayloadEncoder e(this, emitter, registersPerComponent, sendConditional,
                            programType == 2);
    if (!StatusSucceeded(e.TypedHeaderAndCoordinates(!serialized, false, coordinates, e.NoMask())))
        return e.q.status;
    uint32_t dataType;
    switch (dataFormat) {
        case 1:
            dataType = kTypeF;
            break;
        case 2:
        case 4:
            dataType = kTypeUD;
            break;
        case 3:
        case 5:
            dataType = kTypeD;
            break;
        default:
            return kStatusFailed;
    }
    uint32_t length = coordinates + 1;
    for (uint32_t i = 0; i < dataSources && ((componentMask >> i) & 1); ++i, ++length)
        if (e.CopyNeeded(length) &&
            !StatusSucceeded(e.SourceCopy(length, coordinates + i, 3, e.NoMask(), dataType)))
            return e.q.status;
    const uint32_t binding = emitter->AddLayoutBaseB(resourceIndex);
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataWriteDescriptor(
        length, 0, 1, 0, 0, kColumnTypedWrite, GetAtomicTargetHint(), control, binding);
    bool address = false;
    if (!StatusSucceeded(
            e.PreSend(descriptor, PreSendLimitRangeB(*emitter->layoutRow, binding), &address)))
        return e.q.status;
    e.BuildSend(nullptr, 3, channelGroup, false, e.NoMask(), -1, GetAtomicSharedFunction(), kTypeUD,
                descriptor, address, e.payload);
    if (!serialized) return e.q.Append();
    uint8_t send[16];
    memcpy(send, e.q.w->instruction, sizeof send);
    return SendPerChannel(emitter, send, 8);
}

CompilerStatus Kind25Instruction::EncodeUntypedAtomic(uint32_t operation, bool second,
                                                      NativeCodeEmitter* emitter) {
    const bool single = singleChannel != 0;
    const uint32_t width = single ? 8 : simdWidth;
    const uint32_t registers = single ? 1 : registersPerComponent;
    if (width != 8 && width != 16) return kStatusFailed;
    const uint32_t step = width / 8u;
    const uint32_t control = width == 8 ? operation | 0x10 : operation;
    const bool isSigned = ShapeOf(opcode).signedOperation;
    const uint32_t type =
        width == 8 ? (isSigned ? kTypeD : kTypeUD) : (isSigned ? kTypeW : kTypeUW);
    const uint32_t size = ExecutionSizeCodeForWidth(width);
    MessagePayloadEncoder e(this, emitter, registers, sendConditional, programType == 2);
    const uint32_t l = GetLeadingRegisterCount();
    if (l != 0) {
        if (single) {
            if (!StatusSucceeded(e.HeaderFill(true))) return e.q.status;
        } else if (e.CopyNeeded(0) && !StatusSucceeded(e.HeaderFromMask())) {
            return e.q.status;
        }
    }
    uint32_t p = l;
    const uint32_t addresses = second ? 2 : 1;
    for (uint32_t s = 0; s < addresses; ++s, p += step)
        if (e.CopyNeeded(p) && !StatusSucceeded(e.SourceCopy(p, s, size, e.NoMask())))
            return e.q.status;
    if (single || e.CopyNeeded(p)) {
        const CompilerStatus status =
            single ? e.LastChannelCopy(p, addresses) : e.SourceCopy(p, addresses, size, e.NoMask());
        if (!StatusSucceeded(status)) return status;
    }
    p += step;
    if (operation == 14) {
        if (e.CopyNeeded(p) && !StatusSucceeded(e.SourceCopy(p, addresses + 1, size, e.NoMask())))
            return e.q.status;
        p += step;
    }
    uint32_t binding;
    if (!BindingIndex(emitter, &binding)) return kStatusFailed;
    const uint32_t column = ShapeOf(opcode).column23 ? kColumnUntypedAtomicB : kColumnUntypedAtomic;
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataWriteDescriptor(
        p, 0, l, 0, 0, column, GetAtomicTargetHint(), control, binding);
    return e.Send(nullptr, single ? 0 : size, single ? 0 : channelGroup, single, e.NoMask(), -1,
                  GetAtomicSharedFunction(), type, descriptor, false, e.payload);
}

CompilerStatus Kind25Instruction::EncodeTypedAtomic(uint32_t operation, uint32_t coordinates,
                                                    NativeCodeEmitter* emitter) {
    const bool single = singleChannel != 0;
    const bool fragment = programType == 2;
    const bool serialized =
        HasCompileOption(emitter->GetBackendContext(), kOptionSerializedTypedMessages);
    uint32_t control = operation;
    if (fragment && (channelGroup == 1 || channelGroup == 3)) control |= 0x10;
    const uint32_t type = ShapeOf(opcode).signedOperation ? kTypeD : kTypeUD;
    MessagePayloadEncoder e(this, emitter, registersPerComponent, sendConditional,
                            programType == 2);
    if (!StatusSucceeded(e.TypedHeaderAndCoordinates(!serialized, single, coordinates, e.NoMask())))
        return e.q.status;
    if (single || e.CopyNeeded(coordinates + 1)) {
        const CompilerStatus status =
            single ? e.LastChannelCopy(coordinates + 1, coordinates)
                   : e.SourceCopy(coordinates + 1, coordinates, 3, e.NoMask());
        if (!StatusSucceeded(status)) return status;
    }
    uint32_t length = coordinates + 2;
    if (operation == 14) {
        if (e.CopyNeeded(coordinates + 2) &&
            !StatusSucceeded(e.SourceCopy(coordinates + 2, coordinates + 1, 3, e.NoMask())))
            return e.q.status;
        length += 1;
    }
    const uint32_t binding = emitter->AddLayoutBaseB(resourceIndex);
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataWriteDescriptor(
        length, 0, 1, 0, 0, kColumnTypedAtomic, GetAtomicTargetHint(), control, binding);
    e.BuildSend(nullptr, single ? 0 : 3, channelGroup, single, e.NoMask(), -1,
                GetAtomicSharedFunction(), type, descriptor, false, e.payload);
    if (!serialized) return e.q.Append();
    uint8_t send[16];
    memcpy(send, e.q.w->instruction, sizeof send);
    return SendPerChannel(emitter, send, single ? 1 : 8);
}

CompilerStatus Kind25Instruction::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    const Kind25Shape shape = ShapeOf(opcode);
    switch (shape.message) {
        case Kind25Message::kUntypedWrite:
            return EncodeUntypedWrite(shape.addresses == 2, shape.extended, emitter);
        case Kind25Message::kTypedWrite:
            return EncodeTypedWrite(shape.addresses, emitter);
        case Kind25Message::kUntypedAtomic:
            return EncodeUntypedAtomic(shape.operation, shape.addresses == 2, emitter);
        case Kind25Message::kTypedAtomic:
            return EncodeTypedAtomic(shape.operation, shape.addresses, emitter);
        default:
            return kStatusFailed;
    }
}

CompilerStatus CreateKind25Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registersPerComponent, uint8_t indexSource,
                                       uint32_t programType, CompilerPlatformRecord platform,
                                       uint32_t dataCount, IRInstruction** out) {
    auto setup = [&](Kind25Instruction* instruction) {
        return instruction->Setup(registersPerComponent, dataCount);
    };
    if (platform.CoreFamily() == 12)
        return CreateMessageInstruction<Kind25Instruction12, Kind25Instruction12>(
            arena, platform, out, setup, opcode, simdWidth, indexSource, programType);
    return CreateMessageInstruction<Kind25Instruction, Kind25Instruction10>(
        arena, platform, out, setup, opcode, simdWidth, indexSource, programType);
}

CompilerStatus Kind25Instruction12::Setup(uint32_t r, uint32_t dataCount) {
    // Sources of r registers (a mask source of one register last) and the
    // payload destination of `units` times r registers plus the header.
    uint32_t sources, units;
    switch (opcode) {
        case 576:
            // Like 516, which it replaces, no run-time surface index.
            indexSourceFlag = 0;
            sources = dataCount + 3;
            units = dataCount + 1;
            dataSources = dataCount;
            break;
        case 712:
        case 714:
        case 715:
        case 717:
            sources = units = 2;
            break;
        case 713:
        case 716:
        case 718:
        case 720:
            sources = units = 3;
            break;
        case 719:
            sources = units = 4;
            break;
        default:
            return Kind25Instruction10::Setup(r, dataCount);
    }
    registersPerComponent = r;
    const uint32_t h = GetLeadingRegisterCount() != 0 ? 1 : 0;
    const uint32_t e = h != 0 && programType == 2 ? 1 : 0;
    const CompilerStatus status = AllocateOperands(static_cast<uint8_t>(sources + e), 1, 0, 0);
    if (!StatusSucceeded(status)) return status;
    for (uint32_t s = 0; s < sources; ++s) Source(s).registerCount = static_cast<uint8_t>(r);
    if (e != 0) Source(sources).registerCount = 1;
    Destination(0).registerCount = static_cast<uint8_t>(units * r + h);
    return status;
}

CompilerStatus Kind25Instruction12::Encode(IREmitter* irEmitter) {
    if (opcode != 576) return Kind25Instruction10::Encode(irEmitter);
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    return EncodeUntypedWrite(true, true, emitter);
}

uint32_t Kind25Instruction12::GetDataSourceIndex() {
    return sourceCount - (GetLeadingRegisterCount() != 0 ? 2u : 1u);
}
