#include "compiler/native/register_array_instructions.h"

#include <algorithm>

#include "compiler/native/encoding_constants.h"
#include "compiler/native/kind_factory.h"
#include "compiler/native/message_encoding.h"

namespace {

constexpr uint32_t kPerRowAddress = 15;  // vertical stride code: one address register per row

// Byte address in the register file of element `extra` of an operand.
uint32_t ByteAddress(NativeCodeEmitter* native, const IROperand& o, uint32_t extra = 0) {
    return (native->HardwareRegister(o.value) * 8 + native->ElementOffset(o.value) + extra) * 4;
}

uint32_t AddressRegister(NativeCodeEmitter* native) {
    return native->RegisterMap()->Encode(kAddressClass, 0);
}

NativeInstructionWriter* BeginRegion(NativeCodeEmitter* native, uint32_t op, uint32_t sizeCode,
                                     uint32_t mask) {
    NativeInstructionWriter* w = native->RegionWriter();
    w->ResetToNop();
    w->SetOpcode(op);
    w->SetExecutionSize(sizeCode);
    w->SetChannelQuarter(0);
    w->SetMaskControl(mask);
    return w;
}

void SetPerRowRegion(NativeWriterBase* w, uint32_t width, uint32_t horizontal) {
    EncodeSourceRegion(w, 0, 0, width, horizontal);
    SetBits(w->instruction, 88, 85, kPerRowAddress);
}

// a0.0:ud = value.
CompilerStatus SetAddress(NativeCodeEmitter* native, uint32_t value) {
    NativeInstructionWriter* w = BeginDescriptorStep(native, kOpMove, AddressRegister(native));
    w->SetSourceImmediate(0, value, kTypeUD);
    return native->AppendInstruction(w->instruction);
}

// One dword from the address in word `sub` of a0 into element `element` of reg.
CompilerStatus ReadIndirect(NativeCodeEmitter* native, uint32_t sizeCode, uint32_t reg,
                            uint32_t element, uint32_t sub) {
    NativeInstructionWriter* w = BeginRegion(native, kOpMove, sizeCode, 1);
    w->SetDestinationRegister(kFileGeneral, reg, element, kTypeUD);
    w->SetSourceIndirectAddress(0, kFileGeneral, sub, 0, kTypeUD);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    return native->AppendInstruction(w->instruction);
}

// The run-time index range that keeps an access of `span` bytes at byte
// offset element x elementStride + index x indexStride inside an array of
// `bytes` bytes. An element offset that no index can bring inside the array
// is moved to the nearest one that can.
struct IndexBounds {
    int32_t element;
    uint32_t low, high;
};

IndexBounds BoundIndex(int64_t bytes, int64_t span, int64_t element, int64_t elementStride,
                       int64_t indexStride) {
    auto bounds = [&](int64_t e, int64_t* low, int64_t* high) {
        const int64_t room = bytes - span - e * elementStride;
        *low = e < 0 ? (-e * elementStride + indexStride - 1) / indexStride : 0;
        *high = room >= 0 ? room / indexStride : -1;
        return *low <= *high;
    };
    int64_t low = 0, high = 0;
    if (!bounds(element, &low, &high)) {
        element =
            std::clamp<int64_t>(element, 0, std::max<int64_t>(0, (bytes - span) / elementStride));
        if (!bounds(element, &low, &high)) low = high = 0;
    }
    return {static_cast<int32_t>(element), static_cast<uint32_t>(low), static_cast<uint32_t>(high)};
}

uint32_t ArrayBytes(NativeCodeEmitter* native, uint32_t registers) {
    return registers * native->ElementsPerRegister() * 4;
}

// dst = min(source, high), then max(dst, low) when low is not 0, unsigned:
// any run-time index, negative ones too, ends inside [low, high]. The source
// is read `stride` elements apart.
struct ClampTarget {
    uint32_t file, reg, element, type;
};

CompilerStatus ClampIndex(NativeCodeEmitter* native, uint32_t sizeCode, uint32_t mask,
                          const ClampTarget& to, uint32_t sourceReg, uint32_t sourceElement,
                          uint32_t width, uint32_t stride, const IndexBounds& bounds) {
    NativeInstructionWriter* w = BeginRegion(native, kOpSelect, sizeCode, mask);
    w->SetFlagRegister(0);
    w->SetConditionOrFunction(kConditionLess);
    w->SetDestinationRegister(to.file, to.reg, to.element, to.type);
    w->SetSourceRegister(0, kFileGeneral, sourceReg, sourceElement, to.type);
    EncodeSourceRegion(w, 0, stride * width, width, stride);
    w->SetSourceImmediate(1, bounds.high, to.type);
    KIND_TRY(native->AppendInstruction(w->instruction));
    if (bounds.low == 0) return kStatusOk;
    w = BeginRegion(native, kOpSelect, sizeCode, mask);
    w->SetFlagRegister(0);
    w->SetConditionOrFunction(kConditionGreaterOrEqual);
    w->SetDestinationRegister(to.file, to.reg, to.element, to.type);
    w->SetSourceRegister(0, to.file, to.reg, to.element, to.type);
    w->SetSourceImmediate(1, bounds.low, to.type);
    return native->AppendInstruction(w->instruction);
}

}  // namespace

// ---- Kind 15 ----------------------------------------------------------------

CompilerStatus Kind15Instruction::Setup(uint32_t registers) {
    arrayRegisters = registers;
    // An array larger than an operand's span is refused, not cut short.
    if ((opcode != kIROpcodeArrayReadFixed && opcode != kIROpcodeArrayReadIndexed) ||
        registers > kMaxOperandRegisters)
        return kStatusFailed;
    const bool indexed = opcode == kIROpcodeArrayReadIndexed;
    sourceCount = indexed ? 3 : 2;
    destinationCount = indexed ? 2 : 1;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    const uint8_t result = mode == 0 ? 2 : 1;
    Source(0).registerCount = result;
    Destination(0).registerCount = result;
    Source(1).registerCount = static_cast<uint8_t>(registers);
    if (indexed) {
        Source(2).registerCount = 1;
        Destination(1).registerCount = 1;
    }
    return status;
}

bool Kind15Instruction::IsSameOperation(IRInstruction* other) {
    if (other == nullptr || other->kindId != kindId) return false;
    auto* o = static_cast<Kind15Instruction*>(other);
    return o->mode == mode && o->position == position;
}

CompilerStatus Kind15Instruction::Encode(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr ||
        (opcode != kIROpcodeArrayReadFixed && opcode != kIROpcodeArrayReadIndexed))
        return kStatusFailed;
    const IROperand& result = Destination(0);
    if (result.value != Source(0).value) {
        NativeInstructionWriter* w = BeginRegion(native, kOpMove, 3, 1);
        w->SetDestinationRegister(kFileGeneral, native->HardwareRegister(result.value),
                                  native->ElementOffset(result.value), kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(Source(0).value),
                             native->ElementOffset(Source(0).value), kTypeUD);
        KIND_TRY(native->AppendInstruction(w->instruction));
    }
    return opcode == kIROpcodeArrayReadFixed ? EncodeFixed(native) : EncodeIndexed(native);
}

CompilerStatus Kind15Instruction::EncodeFixed(NativeCodeEmitter* native) {
    const uint32_t d = native->HardwareRegister(Destination(0).value);
    const uint32_t e = native->ElementOffset(Destination(0).value);
    const IROperand& array = Source(1);
    if (mode == 1) {
        // Dword p & 3 of register p >> 2 for the first vertex, four dwords on
        // for the second.
        const uint32_t address = ByteAddress(native, array, 8 * (position >> 2) + (position & 3));
        KIND_TRY(SetAddress(native, address));
        KIND_TRY(ReadIndirect(native, 0, d, e, 0));
        KIND_TRY(SetAddress(native, address + 16));
        return ReadIndirect(native, 0, d, e + 1, 0);
    }
    KIND_TRY(SetAddress(native, ByteAddress(native, array, position)));
    return ReadIndirect(native, mode == 2 ? 1 : 0, d, e, 0);
}

CompilerStatus Kind15Instruction::EncodeIndexed(NativeCodeEmitter* native) {
    const IROperand& index = Source(2);
    const IROperand& scratch = Destination(1);
    const uint32_t t = native->HardwareRegister(scratch.value);
    const uint32_t te = native->ElementOffset(scratch.value);
    const uint32_t d = native->HardwareRegister(Destination(0).value);
    const uint32_t e = native->ElementOffset(Destination(0).value);
    const uint32_t a0 = AddressRegister(native);
    NativeVectorInstructionWriter* v = native->VectorWriter();
    // Vector-mode step on the scratch register: op, size, write mask, element.
    auto vector = [&](uint32_t op, uint32_t sizeCode, uint32_t writeMask, uint32_t element,
                      const IROperand* from, uint32_t immediate) {
        v->ResetToNop();
        v->SetOpcode(op);
        v->SetExecutionSize(sizeCode);
        v->SetMaskControl(1);
        v->SetDestinationRegister(kFileGeneral, t, te + element, kTypeUD);
        v->SetDestinationWriteMask(writeMask);
        if (from != nullptr) {
            v->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(from->value),
                                 native->ElementOffset(from->value), kTypeUD);
            SetSourceZeroSelects(v, from->channel);
        } else {
            v->SetSourceRegister(0, kFileGeneral, t, te + element, kTypeUD);
        }
        v->SetSourceImmediate(1, immediate, kTypeUD);
        return native->AppendInstruction(v->instruction);
    };
    const uint32_t base = ByteAddress(native, Source(1), position);
    // The scaled index is clamped so that dword index + p stays in the array
    // (in mode 1 the array holds four dwords of each vertex per register).
    const uint32_t dwords =
        mode == 1 ? 4 * arrayRegisters : arrayRegisters * native->ElementsPerRegister();
    const IndexBounds bounds{0, 0, position < dwords ? 4 * (dwords - 1 - position) : 0};
    const uint32_t sizeCode = mode == 0 ? 2 : 3;
    KIND_TRY(vector(kOpMultiply, sizeCode, 0xf, 0, &index, 4));
    KIND_TRY(ClampIndex(native, sizeCode, 1, {kFileGeneral, t, te, kTypeUD}, t, te, 1u << sizeCode,
                        1, bounds));
    if (mode == 0) {
        NativeInstructionWriter* w = BeginDescriptorStep(native, kOpAdd, a0);
        w->SetSourceRegister(0, kFileGeneral, t, te, kTypeUD);
        EncodeSourceRegion(w, 0, 0, 1, 0);
        w->SetSourceImmediate(1, base, kTypeUD);
        KIND_TRY(native->AppendInstruction(w->instruction));
        return ReadIndirect(native, 0, d, e, 0);
    }
    static const SourceRegion kHalves{8, 2, 4};
    if (mode == 1) {
        // Byte address of dword k = index + p in interleaved registers:
        // (k >> 2) x 32 + (k & 3) x 4, plus 16 for the second vertex.
        NativeInstructionWriter* w = BeginRegion(native, kOpAdd, 3, 1);
        w->SetDestinationRegister(kFileGeneral, t, te, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, t, te, kTypeUD);
        w->SetSourceImmediate(1, 4 * position, kTypeUD);
        KIND_TRY(native->AppendInstruction(w->instruction));
        KIND_TRY(vector(kOpAnd, 3, 0x2, 0, nullptr, 15));
        KIND_TRY(vector(kOpShl, 3, 0x1, 0, nullptr, 1));
        KIND_TRY(vector(kOpAnd, 3, 0x1, 0, nullptr, 0xffffffe0u));
        KIND_TRY(vector(kOpOr, 2, 0x1, 4, nullptr, 16));
        w = BeginRegion(native, kOpOr, 1, 1);
        w->SetDestinationRegister(kFileArchitecture, a0, 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, t, te, kTypeUD);
        EncodeSourceRegion(w, 0, kHalves.verticalStride, kHalves.width, kHalves.horizontalStride);
        w->SetSourceRegister(1, kFileGeneral, t, te + 1, kTypeUD);
        EncodeSourceRegion(w, 1, kHalves.verticalStride, kHalves.width, kHalves.horizontalStride);
        KIND_TRY(native->AppendInstruction(w->instruction));
        w = BeginRegion(native, kOpAdd, 1, 1);
        w->SetDestinationRegister(kFileArchitecture, a0, 0, kTypeUD);
        w->SetSourceArchitectureRegister(0, a0, 0);
        w->SetSourceImmediate(1, ByteAddress(native, Source(1)), kTypeUD);
        KIND_TRY(native->AppendInstruction(w->instruction));
    } else {
        NativeInstructionWriter* w = BeginRegion(native, kOpAdd, 1, 1);
        w->SetDestinationRegister(kFileArchitecture, a0, 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, t, te, kTypeUD);
        EncodeSourceRegion(w, 0, kHalves.verticalStride, kHalves.width, kHalves.horizontalStride);
        w->SetSourceImmediate(1, base, kTypeUD);
        KIND_TRY(native->AppendInstruction(w->instruction));
    }
    KIND_TRY(ReadIndirect(native, 0, d, e, 0));
    return ReadIndirect(native, 0, d, e + 1, 2);
}

// ---- Kind 48 ----------------------------------------------------------------

CompilerStatus Kind48Instruction::Setup(uint32_t n) {
    arrayRegisters = n;
    if (n > kMaxOperandRegisters) return kStatusFailed;
    const uint8_t count = static_cast<uint8_t>(n);
    switch (opcode) {
        case kIROpcodeArrayRead:
        case kIROpcodeArrayReadShared:
            sourceCount = 3;
            destinationCount = 1;
            break;
        case kIROpcodeArrayReadBytes:
            sourceCount = 2;
            destinationCount = 1;
            break;
        case kIROpcodeArrayWrite:
        case kIROpcodeArrayWriteShared:
            sourceCount = 4;
            destinationCount = simdWidth == 8 ? 2 : 1;
            break;
        default:
            return kStatusFailed;
    }
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    for (uint32_t s = 0; s < sourceCount; ++s) Source(s).registerCount = 1;
    for (uint32_t d = 0; d < destinationCount; ++d) Destination(d).registerCount = 1;
    Source(0).registerCount = count;
    if (IsWrite()) Destination(0).registerCount = count;
    return status;
}

bool Kind48Instruction::FindNaturallyTiedSource(uint32_t d, uint32_t c, uint32_t* source,
                                                uint32_t* component) {
    if (!IsWrite() || d != 0 || sourceCount == 0) return false;
    *source = 0;
    *component = c;
    return !Source(0).IsImmediate();
}

CompilerStatus Kind48Instruction::Encode(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    switch (opcode) {
        case kIROpcodeArrayRead:
        case kIROpcodeArrayReadShared:
            return EncodeVectorRead(native);
        case kIROpcodeArrayReadBytes:
            return EncodeByteRead(native);
        case kIROpcodeArrayWrite:
        case kIROpcodeArrayWriteShared:
            return EncodeVectorWrite(native);
        default:
            return kStatusFailed;
    }
}

CompilerStatus Kind48Instruction::EncodeAddress(NativeCodeEmitter* native, int32_t element,
                                                bool write) {
    const bool shared = opcode == kIROpcodeArrayReadShared || opcode == kIROpcodeArrayWriteShared;
    const uint32_t s = simdWidth;
    const uint32_t size = ExecutionSizeCodeForWidth(s);
    const uint32_t mask = AllChannels() ? 1 : 0;
    const uint32_t elementStride = s == 8 && !shared ? 32 : 16;
    const uint32_t indexShift = s == 8 && opcode != kIROpcodeArrayReadShared ? 5 : 4;
    const uint32_t h = shared ? 0 : 16;
    // Each access covers 16 bytes per vertex; the second vertex reads h on.
    const IndexBounds bounds = BoundIndex(ArrayBytes(native, arrayRegisters), s == 8 ? 16 + h : 16,
                                          element, elementStride, int64_t{1} << indexShift);
    const uint32_t x = ByteAddress(native, write ? Destination(0) : Source(0)) +
                       static_cast<uint32_t>(bounds.element) * elementStride;
    const IROperand& index = Source(1);
    const uint32_t c = index.channel & 3;
    const uint32_t a0 = AddressRegister(native);
    NativeInstructionWriter* w = nullptr;
    if (write) {
        // Channels the shift leaves alone end up at the scratch register (or 0).
        const uint32_t y = s == 8 && destinationCount > 1 ? ByteAddress(native, Destination(1)) : 0;
        w = BeginRegion(native, kOpMove, 3, 1);
        w->SetDestinationRegister(kFileArchitecture, a0, 0, kTypeUW);
        w->SetSourceImmediate(0, (y - (x + h)) & 0xffffu, kTypeUW);
        KIND_TRY(native->AppendInstruction(w->instruction));
    }
    // The index, clamped so that the access, constant offset included, stays
    // inside the array, then scaled to bytes.
    KIND_TRY(ClampIndex(native, size, mask, {kFileArchitecture, a0, 0, kTypeUW},
                        native->HardwareRegister(index.value),
                        2 * (index.subRegister + native->ElementOffset(index.value)), s, 2,
                        bounds));
    w = BeginRegion(native, kOpShl, size, mask);
    w->SetDestinationRegister(kFileArchitecture, a0, 0, kTypeUW);
    w->SetSourceRegister(0, kFileArchitecture, a0, 0, kTypeUW);
    w->SetSourceImmediate(1, indexShift, kTypeUW);
    KIND_TRY(native->AppendInstruction(w->instruction));
    w = BeginRegion(native, kOpAdd, 0, 1);
    w->SetDestinationRegister(kFileArchitecture, a0, 2, kTypeUW);
    w->SetSourceRegister(0, kFileArchitecture, a0, c, kTypeUW);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceImmediate(1, x & 0xffffu, kTypeUW);
    KIND_TRY(native->AppendInstruction(w->instruction));
    if (s != 8) return kStatusOk;
    w = BeginRegion(native, kOpAdd, 0, 1);
    w->SetDestinationRegister(kFileArchitecture, a0, 3, kTypeUW);
    w->SetSourceRegister(0, kFileArchitecture, a0, c + 4, kTypeUW);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceImmediate(1, (x + h) & 0xffffu, kTypeUW);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus Kind48Instruction::EncodeVectorRead(NativeCodeEmitter* native) {
    KIND_TRY(EncodeAddress(native, static_cast<int32_t>(Source(2).value), false));
    const IROperand& result = Destination(0);
    NativeInstructionWriter* w =
        BeginRegion(native, kOpMove, ExecutionSizeCodeForWidth(simdWidth), AllChannels() ? 1 : 0);
    w->SetDestinationRegister(kFileGeneral, native->HardwareRegister(result.value),
                              native->ElementOffset(result.value), kTypeUD);
    w->SetSourceIndirectAddress(0, kFileGeneral, 2, 0, kTypeUD);
    SetPerRowRegion(w, 4, 1);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus Kind48Instruction::EncodeVectorWrite(NativeCodeEmitter* native) {
    const IROperand& to = Destination(0);
    const IROperand& from = Source(0);
    const uint32_t n = arrayRegisters;
    const uint32_t size = ExecutionSizeCodeForWidth(simdWidth);
    if (to.value != from.value) {
        // Copy in the order that never overwrites a register still to be read.
        // The copies run under the channel mask as the write does: the
        // disabled channels of the result's registers may hold another
        // value still live there (in an if, the value the else takes).
        const bool ascending = from.value > to.value && from.value < to.value + n;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t r = ascending ? k : n - 1 - k;
            NativeInstructionWriter* w = BeginRegion(native, kOpMove, size, AllChannels() ? 1 : 0);
            w->SetDestinationRegister(kFileGeneral, native->HardwareRegister(to.value + r),
                                      native->ElementOffset(to.value + r), kTypeUD);
            w->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(from.value + r),
                                 native->ElementOffset(from.value + r), kTypeUD);
            KIND_TRY(native->AppendInstruction(w->instruction));
        }
    }
    KIND_TRY(EncodeAddress(native, static_cast<int32_t>(Source(3).value), true));
    const IROperand& value = Source(2);
    const uint32_t element = native->ElementOffset(value.value) + value.subRegister;
    for (uint32_t half = 0; half < (simdWidth == 8 ? 2u : 1u); ++half) {
        NativeInstructionWriter* w =
            BeginRegion(native, kOpMove, 2, half == 0 ? (AllChannels() ? 1 : 0) : 1);
        w->SetDestinationIndirectAddress(kFileGeneral, 2 + half, 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(value.value),
                             element + 4 * half, kTypeUD);
        KIND_TRY(native->AppendInstruction(w->instruction));
    }
    return kStatusOk;
}

CompilerStatus Kind48Instruction::EncodeByteRead(NativeCodeEmitter* native) {
    const IROperand& index = Source(1);
    const IROperand& result = Destination(0);
    const uint32_t b0 = ByteAddress(native, Source(0));
    const uint32_t e = native->ElementOffset(index.value) + index.subRegister;
    const uint32_t c = index.channel & 3;
    const uint32_t mask = AllChannels() ? 1 : 0;
    const uint32_t a0 = AddressRegister(native);
    const uint32_t d = native->HardwareRegister(result.value);
    const uint32_t de = native->ElementOffset(result.value);
    const uint32_t bytes = ArrayBytes(native, arrayRegisters);
    auto addWords = [&](uint32_t firstWord, uint32_t reg, uint32_t word, uint32_t immediate) {
        NativeInstructionWriter* w = BeginRegion(native, kOpAdd, 2, 1);
        w->SetDestinationRegister(kFileArchitecture, a0, firstWord, kTypeUW);
        w->SetSourceRegister(0, kFileGeneral, reg, word, kTypeUW);
        EncodeSourceRegion(w, 0, 0, 1, 0);
        w->SetSourceImmediate(1, immediate & 0xffffu, kTypeUW);
        return native->AppendInstruction(w->instruction);
    };
    if (simdWidth == 8) {
        for (uint32_t op : {uint32_t{kOpAnd}, uint32_t{kOpAdd}}) {
            NativeInstructionWriter* w = BeginRegion(native, op, 3, mask);
            w->SetDestinationRegister(kFileGeneral, d, de, kTypeUD);
            if (op == kOpAnd) {
                w->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(index.value), e,
                                     kTypeUD);
                w->SetSourceImmediate(1, 16u, kTypeUD);
            } else {
                w->SetSourceRegister(0, kFileGeneral, d, de, kTypeUD);
                w->SetSourceRegister(1, kFileGeneral, native->HardwareRegister(index.value), e,
                                     kTypeUD);
            }
            KIND_TRY(native->AppendInstruction(w->instruction));
        }
        // Byte k of a vertex lies at k + (k & 16); the second vertex reads 16
        // bytes on, so the offset is clamped to leave it inside the array.
        KIND_TRY(ClampIndex(native, 3, mask, {kFileGeneral, d, de, kTypeUD}, d, de, 8, 1,
                            {0, 0, bytes > 17 ? bytes - 17 : 0}));
        KIND_TRY(addWords(0, d, 2 * (de + c), b0));
        KIND_TRY(addWords(4, d, 2 * (de + 4 + c), b0 + 16));
    } else {
        KIND_TRY(ClampIndex(native, 2, mask, {kFileGeneral, d, de, kTypeUD},
                            native->HardwareRegister(index.value), e, 4, 1,
                            {0, 0, bytes > 0 ? bytes - 1 : 0}));
        KIND_TRY(addWords(0, d, 2 * (de + c), b0));
    }
    NativeInstructionWriter* w =
        BeginRegion(native, kOpMove, ExecutionSizeCodeForWidth(simdWidth), mask);
    w->SetDestinationRegister(kFileGeneral, d, de, kTypeUD);
    w->SetSourceIndirectAddress(0, kFileGeneral, 0, 0, kTypeUB);
    SetPerRowRegion(w, 1, 0);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus CreateKind15Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t mode, uint32_t arrayRegisters, uint32_t position,
                                       Kind15Instruction** out) {
    return FinishKindInstruction(
        NewArenaInstruction<Kind15Instruction>(arena, opcode, simdWidth, mode, position), out,
        [arrayRegisters](Kind15Instruction* i) { return i->Setup(arrayRegisters); });
}

CompilerStatus CreateKind48Instruction(IRArena* arena, uint32_t opcode, uint32_t word,
                                       uint8_t simdWidth, uint32_t arrayRegisters,
                                       Kind48Instruction** out) {
    return FinishKindInstruction(
        NewArenaInstruction<Kind48Instruction>(arena, opcode, simdWidth, word), out,
        [arrayRegisters](Kind48Instruction* i) { return i->Setup(arrayRegisters); });
}
