#include "compiler/native/data_port_instructions.h"

#include "compiler/native/encoding_constants.h"
#include "compiler/native/kind_factory.h"
#include "compiler/native/message_encoding.h"

namespace {

constexpr uint32_t kDataCacheTarget = 12;
constexpr uint32_t kDataCacheIndex = 4;
constexpr uint32_t kReturnData = 0x20;
constexpr uint32_t kCompareExchange = 14;

struct AtomicGroup {
    uint32_t first;
    uint32_t operation;
};
// Five opcodes each: two buffer forms (one, two address components), three
// image forms (one to three coordinates).
constexpr AtomicGroup kKind51Atomics[] = {{906, 7}, {912, 10}, {917, 11}, {922, 12}, {927, 13},
                                          {932, 4}, {937, 1},  {942, 2},  {947, 3},  {952, 14}};
constexpr AtomicGroup kKind52Atomics[] = {{962, 7},  {967, 10}, {972, 11}, {977, 12}, {982, 13},
                                          {987, 14}, {992, 1},  {997, 2},  {1002, 3}};

// The operation of an atomic opcode and its form: k 0, 1 buffer with one or
// two address components, 2-4 image with 1-3 coordinates.
template <size_t N>
bool FindAtomic(const AtomicGroup (&groups)[N], uint32_t opcode, uint32_t* operation, uint32_t* k) {
    for (const AtomicGroup& g : groups) {
        if (opcode >= g.first && opcode < g.first + 5) {
            *operation = g.operation;
            *k = opcode - g.first;
            return true;
        }
    }
    return false;
}

bool WithoutData(uint32_t op) {
    return op == 5 || op == 6 || op == 15;
}

uint32_t SignedType(uint32_t op) {
    return op == 10 || op == 11 ? kTypeD : kTypeUD;
}

// Vector-mode payload moves.
class PayloadWriter {
  public:
    PayloadWriter(DataPortInstruction* i, NativeCodeEmitter* native)
        : i(i),
          native(native),
          v(native->VectorWriter()),
          p(native->HardwareRegister(i->GetEmitDestinationRegister())) {}

    // Payload component k is already in place when it needs no move.
    bool Needs(uint32_t k) { return i->LacksContiguousTiedSources(k, i->registerCount) != 0; }
    void Begin(uint32_t reg, uint32_t writeMask, bool forced, uint32_t type) {
        v->ResetToNop();
        v->SetOpcode(kOpMove);
        v->SetExecutionSize(ExecutionSizeCodeForWidth(i->simdWidth));
        if (forced)
            v->SetMaskControl(1);
        else
            v->SetMaskControlEnum(i->AllChannels() ? 1 : 0);
        v->SetDestinationRegister(kFileGeneral, p + reg, 0, type);
        v->SetDestinationWriteMask(writeMask);
    }
    CompilerStatus Move(uint32_t reg, uint32_t writeMask, uint32_t source, bool forced = false,
                        uint32_t type = kTypeUD) {
        if (source >= i->sourceCount) return kStatusFailed;
        const IROperand& s = i->Source(source);
        Begin(reg, writeMask, forced, type);
        v->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(s.value),
                             native->ElementOffset(s.value) + s.subRegister, type);
        SetSourceZeroSelects(v, s.channel);
        if (i->simdWidth == 4 || (s.flags & kOperandReplicated) != 0)
            EncodeSourceVerticalStride(v, 0, 0);
        return native->AppendInstruction(v->instruction);
    }
    CompilerStatus Zero(uint32_t reg, bool forced) {
        Begin(reg, 0xf, forced, kTypeUD);
        v->SetSourceImmediate(0, 0u, kTypeUD);
        return native->AppendInstruction(v->instruction);
    }

    DataPortInstruction* i;
    NativeCodeEmitter* native;
    NativeVectorInstructionWriter* v;
    uint32_t p;
};

uint32_t CoordinateMask(uint32_t dimensions) {
    return (1u << dimensions) - 1u;
}

uint32_t RangeBBound(NativeCodeEmitter* native) {
    const EmitterLayoutRow* row = native->layoutRow;
    return row != nullptr && row->rangeBLast >= row->baseB ? row->rangeBLast - row->baseB : 0;
}

}  // namespace

// ---- Shared -----------------------------------------------------------------

CompilerStatus DataPortInstruction::Allocate(uint32_t sources, uint32_t destinations,
                                             uint32_t payload, uint32_t payloadCount, uint32_t n) {
    registerCount = n;
    sourceCount = static_cast<uint8_t>(sources);
    extraSourceCount = extraOperand != 0 ? 1 : 0;
    destinationCount = static_cast<uint8_t>(destinations);
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    for (uint32_t s = 0; s < AllSourceCount(); ++s) Source(s).registerCount = 1;
    for (uint32_t d = 0; d < destinationCount; ++d)
        Destination(d).registerCount = static_cast<uint8_t>(d == payload ? payloadCount : n);
    return status;
}

CompilerStatus DataPortInstruction::EmitPreSendSetup(IREmitter* emitter, uint32_t descriptor,
                                                     uint32_t bound) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr || sourceCount == 0) return kStatusFailed;
    const IROperand& offset = Source(sourceCount - 1u);
    ArchRegisterMap* map = native->RegisterMap();
    const uint32_t a0 = map->Encode(0x10, 0);
    const uint32_t acc = map->Encode(0x20, 0);
    if (HasOffsetSource() && !offset.IsImmediate()) {
        // acc = min(offset, bound), then a0.0 = acc + descriptor.
        NativeInstructionWriter* w = BeginDescriptorStep(native, kOpSelect, acc);
        w->SetFlagRegister(0);
        w->SetConditionOrFunction(kConditionLess);
        w->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(offset.value),
                             native->ElementOffset(offset.value) + offset.subRegister, kTypeUD);
        EncodeSourceRegion(w, 0, 0, 1, 0);
        w->SetSourceImmediate(1, bound, kTypeUD);
        KIND_TRY(native->AppendInstruction(w->instruction));
        w = BeginDescriptorStep(native, kOpAdd, a0);
        w->SetSourceArchitectureRegister(0, acc, 0);
        EncodeSourceRegion(w, 0, 0, 1, 0);
        w->SetSourceImmediate(1, descriptor, kTypeUD);
        return native->AppendInstruction(w->instruction);
    }
    uint32_t folded = descriptor;
    if (HasOffsetSource()) {
        const uint32_t add = offset.value < bound ? offset.value : bound;
        folded = (folded & ~0xffu) | ((folded + add) & 0xffu);
    }
    NativeInstructionWriter* w = BeginDescriptorStep(native, kOpMove, a0);
    w->SetSourceImmediate(0, folded, kTypeUD);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus DataPortInstruction::EncodeAtomicPayload(NativeCodeEmitter* native, uint32_t op,
                                                        uint32_t form, bool image,
                                                        uint32_t* length) {
    PayloadWriter m(this, native);
    // Buffers: address in P, data in P+1; images: header, coordinates, data.
    const uint32_t data = image ? 2 : 1;
    if (image) {
        if (m.Needs(0)) KIND_TRY(m.Zero(0, true));
        KIND_TRY(m.Zero(1, false));
        if (m.Needs(1)) KIND_TRY(m.Move(1, CoordinateMask(form), 0));
    } else if (m.Needs(0)) {
        KIND_TRY(m.Move(0, form == 1 ? 0x3 : 0x1, 0));
    }
    uint32_t l = data;
    if (!WithoutData(op)) {
        l = data + 1;
        if (m.Needs(data)) KIND_TRY(m.Move(data, 0x1, 1));
    }
    if (op == kCompareExchange && m.Needs(l)) KIND_TRY(m.Move(data, 0x2, 2));
    *length = l;
    return kStatusOk;
}

CompilerStatus DataPortInstruction::EmitDataSend(NativeCodeEmitter* native, uint32_t header,
                                                 uint32_t length, uint32_t control,
                                                 uint32_t binding, uint32_t operation,
                                                 uint32_t type, bool response) {
    if (((control & kReturnData) != 0) != response) return kStatusFailed;
    const uint32_t d = native->DescriptorBuilder()->BuildDataWriteDescriptor(
        length, response ? 1 : 0, header, 0, 0, operation, kDataCacheIndex, control, binding);
    const bool dynamic = NeedsPreSendSetup();
    if (dynamic) KIND_TRY(EmitPreSendSetup(native, d, RangeBBound(native)));
    NativeVectorInstructionWriter* v = native->VectorWriter();
    v->ResetToSend();
    v->SetOpcode(kOpSend);
    v->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
    v->SetMaskControlEnum(AllChannels() ? 1 : 0);
    v->SetChannelQuarter(0);
    v->SetConditionOrFunction(kDataCacheTarget);
    if (extraOperand != 0 && extraSourceCount != 0) {
        v->SetPredicate(1, 0);
        v->SetFlagRegister(ExtraSource(0).value);
    }
    if (response)
        v->SetDestinationRegister(kFileGeneral, native->HardwareRegister(Destination(0).value),
                                  native->ElementOffset(Destination(0).value), type);
    else
        v->SetDestinationRegister(kFileArchitecture, native->RegisterMap()->Encode(0, 0), 0, type);
    v->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(GetEmitDestinationRegister()), 0,
                         type);
    SetSendDescriptor(v, native, dynamic, d);
    return native->AppendInstruction(v->instruction);
}

// ---- Kind 51 ----------------------------------------------------------------

CompilerStatus Kind51Instruction::SetUp(uint32_t n) {
    if (opcode < kIROpcodeKind51First || opcode > kIROpcodeKind51Last) return kStatusFailed;
    const uint32_t e = offsetSource != 0 ? 1 : 0;
    uint32_t op = 0, k = 0;
    const bool atomic = FindAtomic(kKind51Atomics, opcode, &op, &k);
    imageFlag = (opcode >= 899 && opcode <= 901) || (atomic && k >= 2) ? 1 : 0;
    pureFlag = opcode <= 901 ? 1 : 0;
    uint32_t sources = 0, payload = n;
    switch (opcode) {
        case 895:
        case 897:
            sources = 1 + e;
            break;
        case 896:
            sources = 2 + e;
            break;
        case 898:
            sources = 2;
            break;
        case 899:
        case 900:
        case 901:
            sources = (opcode - 898) + e;
            payload = 2 * n;
            break;
        case 902:
        case 903:
        case 911:
            sources = 1;
            break;
        case 904:
        case 905:
            sources = 1;
            payload = simdWidth == 8 ? n + 1 : n;
            break;
        default:
            if (op == kCompareExchange) {
                sources = 3 + e;
                payload = (imageFlag != 0 ? 4 : 3) * n;
            } else {
                sources = 2 + e;
                payload = (imageFlag != 0 ? 3 : 2) * n;
            }
            break;
    }
    return Allocate(sources, 2, 1, payload, n);
}

bool Kind51Instruction::IsSameOperation(IRInstruction* other) {
    if (other == nullptr || other->kindId != kindId) return false;
    auto* o = static_cast<Kind51Instruction*>(other);
    return o->channelMask == channelMask && o->surfaceIndex == surfaceIndex &&
           o->registerCount == registerCount && o->offsetSource == offsetSource &&
           o->messageParamB == messageParamB && o->extraOperand == extraOperand;
}

CompilerStatus Kind51Instruction::Encode(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr || opcode < kIROpcodeKind51First || opcode > kIROpcodeKind51Last)
        return kStatusFailed;
    uint32_t op = 0, k = 0;
    if (FindAtomic(kKind51Atomics, opcode, &op, &k))
        return k < 2 ? EncodeAtomic(native, op, k, false) : EncodeAtomic(native, op, k - 1, true);
    switch (opcode) {
        case 895:
        case 897:
            return EncodeBufferRead(native, false);
        case 896:
        case 898:
            return EncodeBufferRead(native, true);
        case 899:
        case 900:
        case 901:
            return EncodeImageRead(native, opcode - 898);
        case 902:
            return EncodeAtomic(native, 5, 0, false);
        case 903:
        case 911:
            return EncodeAtomic(native, 15, 0, false);
        default:
            return EncodeCounterUpdate(native);
    }
}

CompilerStatus Kind51Instruction::EmitReadSend(NativeCodeEmitter* native, uint32_t header,
                                               uint32_t length, uint32_t control, uint32_t binding,
                                               uint32_t operation) {
    const uint32_t d = native->DescriptorBuilder()->BuildDataReadDescriptor(
        length, 1, header, operation, control, 0, kDataCacheIndex, binding);
    const bool dynamic = NeedsPreSendSetup();
    if (dynamic) {
        const EmitterLayoutRow* row = native->layoutRow;
        uint32_t bound = 0;
        if (row != nullptr)
            bound = resourceClass == kResourceClassBuffer
                        ? (binding <= row->rangeBLast ? row->rangeBLast - binding : 0)
                        : SurfaceIndexBound(*row);
        KIND_TRY(EmitPreSendSetup(native, d, bound));
    }
    NativeVectorInstructionWriter* v = native->VectorWriter();
    v->ResetToSend();
    v->SetOpcode(kOpSend);
    v->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
    v->SetMaskControlEnum(AllChannels() ? 1 : 0);
    v->SetChannelQuarter(0);
    v->SetMessageTarget(kDataCacheIndex);
    v->SetDestinationRegister(kFileGeneral, native->HardwareRegister(Destination(0).value),
                              native->ElementOffset(Destination(0).value), kTypeUD);
    v->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(GetEmitDestinationRegister()), 0,
                         kTypeUD);
    SetSendDescriptor(v, native, dynamic, d);
    return native->AppendInstruction(v->instruction);
}

CompilerStatus Kind51Instruction::EncodeBufferRead(NativeCodeEmitter* native, bool twoAddresses) {
    PayloadWriter m(this, native);
    KIND_TRY(m.Move(0, 0x1, 0, true));
    if (twoAddresses) KIND_TRY(m.Move(0, 0x2, 1, true));
    uint32_t binding;
    if (resourceClass == kResourceClassTyped)
        binding = native->AddLayoutBaseG(surfaceIndex);
    else if (resourceClass == kResourceClassBuffer)
        binding = native->AddLayoutBaseB(surfaceIndex);
    else
        return kStatusFailed;
    return EmitReadSend(native, 0, 1, ~Destination(0).channel & 0xf, binding, 8);
}

CompilerStatus Kind51Instruction::EncodeImageRead(NativeCodeEmitter* native, uint32_t dimensions) {
    PayloadWriter m(this, native);
    if (m.Needs(0)) KIND_TRY(m.Zero(0, true));
    KIND_TRY(m.Zero(1, false));
    if (m.Needs(1)) KIND_TRY(m.Move(1, CoordinateMask(dimensions), 0));
    if (resourceClass != kResourceClassBuffer) return kStatusFailed;
    // The program's image remap table replaces the index where it has an entry.
    uint32_t index = surfaceIndex;
    if (native->entryValues != nullptr && surfaceIndex < native->entryCount &&
        native->GetEntryValue(surfaceIndex) != 0xffffffffu)
        index = native->GetEntryValue(surfaceIndex);
    return EmitReadSend(native, 1, 2, 0, native->AddLayoutBaseB(index), 9);
}

CompilerStatus Kind51Instruction::EncodeAtomic(NativeCodeEmitter* native, uint32_t op,
                                               uint32_t form, bool image) {
    uint32_t length = 0;
    KIND_TRY(EncodeAtomicPayload(native, op, form, image, &length));
    if (resourceClass != kResourceClassBuffer) return kStatusFailed;
    const uint32_t binding = !image && counterLayout != 0 ? native->AddLayoutBaseC(surfaceIndex)
                                                          : native->AddLayoutBaseB(surfaceIndex);
    const uint32_t operation = image ? 17 : counterLayout != 0 ? 15 : 16;
    return EmitDataSend(native, GetLeadingRegisterCount(), length, op | kReturnData, binding,
                        operation, SignedType(op), true);
}

CompilerStatus Kind51Instruction::EncodeCounterUpdate(NativeCodeEmitter* native) {
    if (resourceClass != kResourceClassBuffer || destinationCount < 2) return kStatusFailed;
    const bool decrement = opcode == 905;
    const uint32_t b = native->AddLayoutBaseB(surfaceIndex);
    const uint32_t q = Destination(1).value;
    const uint32_t t = Destination(0).value;
    NativeInstructionWriter* r = native->RegionWriter();
    NativeVectorInstructionWriter* v = native->VectorWriter();
    auto region = [&](uint32_t op, uint32_t sizeCode) {
        r->ResetToNop();
        r->SetOpcode(op);
        r->SetExecutionSize(sizeCode);
        r->SetMaskControl(1);
    };
    // dst.element = src0.element0 + immediate, one channel of signed dwords.
    auto add = [&](uint32_t dst, uint32_t dstElement, uint32_t src, uint32_t srcElement,
                   int32_t immediate) {
        region(kOpAdd, 0);
        r->SetDestinationRegister(kFileGeneral, dst, dstElement, kTypeD);
        r->SetSourceRegister(0, kFileGeneral, src, srcElement, kTypeD);
        r->SetSourceImmediate(1, immediate, kTypeD);
        return native->AppendInstruction(r->instruction);
    };
    static const uint32_t kFirstHeaderValue[6] = {0, 0, 0, 0, 0, 508};
    v->ResetToNop();
    v->SetOpcode(kOpMove);
    v->SetExecutionSize(0);
    v->SetMaskControl(1);
    v->SetDestinationRegister(kFileGeneral, q, 0, kTypeUD);
    v->SetSourceImmediate(0, programType < 6 ? kFirstHeaderValue[programType] : 0u, kTypeUD);
    KIND_TRY(native->AppendInstruction(v->instruction));
    if (simdWidth == 4 && decrement) {
        region(kOpMove, 0);
        r->SetDestinationRegister(kFileGeneral, q, 2, kTypeD);
        r->SetSourceImmediate(0, -1, kTypeD);
        KIND_TRY(native->AppendInstruction(r->instruction));
    }
    if (simdWidth == 8) {
        // Q+1 holds +-1 in the enabled channels; Q.2 their count over both halves.
        region(kOpMove, 3);
        r->SetDestinationRegister(kFileGeneral, q + 1, 0, kTypeD);
        r->SetSourceImmediate(0, 0, kTypeD);
        KIND_TRY(native->AppendInstruction(r->instruction));
        v->ResetToNop();
        v->SetOpcode(kOpMove);
        v->SetExecutionSize(3);
        v->SetMaskControl(0);
        v->SetChannelQuarter(channelGroup);
        v->SetDestinationRegister(kFileGeneral, q + 1, 0, kTypeD);
        v->SetSourceImmediate(0, decrement ? -1 : 1, kTypeD);
        KIND_TRY(native->AppendInstruction(v->instruction));
        region(kOpAdd, 0);
        r->SetDestinationRegister(kFileGeneral, q, 2, kTypeD);
        r->SetSourceRegister(0, kFileGeneral, q + 1, 0, kTypeD);
        EncodeSourceRegion(r, 0, 0, 1, 0);
        r->SetSourceRegister(1, kFileGeneral, q + 1, 4, kTypeD);
        EncodeSourceRegion(r, 1, 0, 1, 0);
        KIND_TRY(native->AppendInstruction(r->instruction));
    }
    const uint32_t selector = simdWidth == 4 && !decrement ? 1 : 2;
    const uint32_t d = native->DescriptorBuilder()->BuildReturnBufferAtomicIndexedDescriptor(
        1, 1, 0, selector, b - 160, 0);
    v->ResetToSend();
    v->SetOpcode(kOpSend);
    v->SetExecutionSize(3);
    v->SetMaskControlEnum(1);
    v->SetChannelQuarter(0);
    v->SetConditionOrFunction(6);
    v->SetDestinationRegister(kFileGeneral, t, 0, kTypeUD);
    v->SetSourceRegister(0, kFileGeneral, q, 0, kTypeUD);
    v->SetSourceImmediate(1, d, kTypeUD);
    KIND_TRY(native->AppendInstruction(v->instruction));
    if (simdWidth == 4 && decrement) return add(t, 0, t, 0, -1);
    if (simdWidth != 8) return kStatusOk;
    // The second half's result follows from the first's by the halves enabled.
    KIND_TRY(add(q + 1, 0, q, 2, decrement ? 1 : -1));
    if (decrement) KIND_TRY(add(t, 0, t, 0, -1));
    region(kOpAdd, 0);
    r->SetDestinationRegister(kFileGeneral, t, 4, kTypeD);
    r->SetSourceRegister(0, kFileGeneral, t, 0, kTypeD);
    EncodeSourceRegion(r, 0, 0, 1, 0);
    r->SetSourceRegister(1, kFileGeneral, q + 1, 0, kTypeD);
    EncodeSourceRegion(r, 1, 0, 1, 0);
    return native->AppendInstruction(r->instruction);
}

// ---- Kind 52 ----------------------------------------------------------------

CompilerStatus Kind52Instruction::SetUp(uint32_t n) {
    if (opcode < kIROpcodeKind52First || opcode > kIROpcodeKind52Last) return kStatusFailed;
    const uint32_t e = offsetSource != 0 ? 1 : 0;
    uint32_t op = 0, k = 0;
    const bool atomic = FindAtomic(kKind52Atomics, opcode, &op, &k);
    imageFlag = (opcode >= 959 && opcode <= 961) || (atomic && k >= 2) ? 1 : 0;
    uint32_t sources = 0, payload = 2 * n;
    if (opcode == 957) {
        sources = 2 + e;
    } else if (opcode == 958) {
        sources = 3;
    } else if (op == kCompareExchange) {
        sources = 3;
        payload = (imageFlag != 0 ? 4 : 3) * n;
    } else {
        sources = 2 + e;
        payload = (imageFlag != 0 ? 3 : 2) * n;
    }
    return Allocate(sources, 1, 0, payload, n);
}

CompilerStatus Kind52Instruction::Encode(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr || opcode < kIROpcodeKind52First || opcode > kIROpcodeKind52Last)
        return kStatusFailed;
    if (opcode == 957 || opcode == 958) return EncodeBufferWrite(native, opcode == 958);
    if (opcode <= 961) return EncodeImageWrite(native, opcode - 958);
    uint32_t op = 0, k = 0;
    FindAtomic(kKind52Atomics, opcode, &op, &k);
    const bool image = k >= 2;
    uint32_t length = 0;
    KIND_TRY(EncodeAtomicPayload(native, op, image ? k - 1 : k, image, &length));
    if (resourceClass != kResourceClassBuffer) return kStatusFailed;
    return EmitDataSend(native, image ? 1 : 0, length, op, native->AddLayoutBaseB(surfaceIndex),
                        image ? 17 : 16, SignedType(op), false);
}

CompilerStatus Kind52Instruction::EncodeBufferWrite(NativeCodeEmitter* native, bool twoAddresses) {
    PayloadWriter m(this, native);
    if (m.Needs(0)) KIND_TRY(m.Move(0, 0x1, 0));
    if (twoAddresses && m.Needs(0)) KIND_TRY(m.Move(0, 0x2, 1));
    const uint32_t mask = channelMask == 1 ? 0x1 : channelMask == 3 ? 0x3 : 0xf;
    KIND_TRY(m.Move(1, mask, twoAddresses ? 2 : 1));
    if (resourceClass != kResourceClassBuffer) return kStatusFailed;
    return EmitDataSend(native, 0, 2, ~channelMask & 0xf, native->AddLayoutBaseB(surfaceIndex), 9,
                        kTypeUD, false);
}

CompilerStatus Kind52Instruction::EncodeImageWrite(NativeCodeEmitter* native, uint32_t dimensions) {
    PayloadWriter m(this, native);
    if (m.Needs(0)) KIND_TRY(m.Zero(0, true));
    KIND_TRY(m.Zero(1, false));
    if (m.Needs(1)) KIND_TRY(m.Move(1, CoordinateMask(dimensions), 0));
    uint32_t type;
    switch (dataFormat) {
        case 1:
            type = kTypeF;
            break;
        case 2:
        case 4:
            type = kTypeUD;
            break;
        case 3:
        case 5:
            type = kTypeD;
            break;
        default:
            return kStatusFailed;
    }
    if (m.Needs(2)) KIND_TRY(m.Move(2, 0xf, 1, false, type));
    if (resourceClass != kResourceClassBuffer) return kStatusFailed;
    return EmitDataSend(native, 1, 3, 0, native->AddLayoutBaseB(surfaceIndex), 10, kTypeUD, false);
}

CompilerStatus CreateKind51Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t n, uint8_t extraOperand, uint8_t offsetSource,
                                       uint32_t programType, Kind51Instruction** out) {
    return FinishKindInstruction(
        NewArenaInstruction<Kind51Instruction>(arena, opcode, simdWidth, extraOperand, offsetSource,
                                               programType),
        out, [n](Kind51Instruction* i) { return i->SetUp(n); });
}

CompilerStatus CreateKind52Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t n, uint8_t extraOperand, uint8_t offsetSource,
                                       Kind52Instruction** out) {
    return FinishKindInstruction(NewArenaInstruction<Kind52Instruction>(arena, opcode, simdWidth,
                                                                        extraOperand, offsetSource),
                                 out, [n](Kind52Instruction* i) { return i->SetUp(n); });
}
