#include "compiler/native/integer_sequence_instruction.h"

#include "compiler/ir/kind_encoding.h"
#include "compiler/native/encoding_constants.h"
#include "compiler/native/kind_factory.h"
#include "compiler/native/native_code_emitter.h"

namespace {

constexpr uint32_t kAccumulatorClass = 0x20;
constexpr uint32_t kFlagClass = 0x30;

// A general-register source as it stands; scalar operands read one element.
void GeneralSource(NativeInstructionWriter* w, uint32_t s, const IROperand& o, uint32_t type,
                   uint32_t subRegister) {
    w->SetSourceRegister(s, kFileGeneral, o.value, subRegister, type);
    if (o.IsScalar()) EncodeSourceRegion(w, s, 0, 1, 0);
}

void ScalarSource(NativeInstructionWriter* w, uint32_t s, uint32_t file, uint32_t reg,
                  uint32_t subRegister, uint32_t type) {
    w->SetSourceRegister(s, file, reg, subRegister, type);
    EncodeSourceRegion(w, s, 0, 1, 0);
}

}  // namespace

CompilerStatus Kind40Instruction::SetupKind40Operands(uint32_t size, uint32_t, uint32_t) {
    const uint8_t s = static_cast<uint8_t>(size);
    struct Shape {
        uint8_t sources, destinations, extraSources, extraDestinations;
    };
    Shape shape{};
    switch (opcode) {
        case 809:
            shape = {3, 1, 0, 0};
            break;
        case 810:
            shape = {1, 1, 0, 0};
            break;
        case 811:
            shape = {1, 0, 1, 0};
            break;
        case 812:
            shape = {2, 0, 0, 0};
            break;
        case 813:
            shape = {2, 0, 0, 1};
            break;
        case 814:
        case 815:
            shape = {2, 0, 0, 0};
            break;
        case 816:
            shape = {0, 1, 0, 0};
            break;
        case 817:
            shape = {1, 1, 0, 0};
            break;
        default:
            return kStatusFailed;
    }
    sourceCount = shape.sources;
    destinationCount = shape.destinations;
    extraSourceCount = shape.extraSources;
    extraDestinationCount = shape.extraDestinations;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    const uint8_t wide = simdWidth > 8 ? 2 : 1;
    for (uint32_t i = 0; i < AllSourceCount(); ++i) Source(i).registerCount = 1;
    for (uint32_t i = 0; i < AllDestinationCount(); ++i) Destination(i).registerCount = 1;
    switch (opcode) {
        case 809:
            Source(0).registerCount = s;
            Source(1).registerCount = s;
            Destination(0).registerCount = s;
            break;
        case 810:
            Destination(0).registerCount = s;
            break;
        case 812:
        case 813:
            Source(0).registerCount = wide;
            break;
        default:
            break;
    }
    return status;
}

CompilerStatus Kind40Instruction::Encode(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    switch (opcode) {
        case 809:
            return EncodeHighMultiplyAdd(native);
        case 810:
            return EncodeWordExtend(native);
        case 811:
            return EncodeLastChannelOffset(native);
        case 812:
            return EncodeIndexedRead(native);
        case 813:
            return EncodePredicatedCompare(native);
        case 814:
            return EncodeShift(native);
        case 815:
            return EncodeScaledOffset(native);
        case 816:
            return EncodeHeaderClear(native);
        case 817:
            return EncodeThreadHeader(native);
        default:
            return kStatusFailed;
    }
}

CompilerStatus Kind40Instruction::EncodeHighMultiplyAdd(NativeCodeEmitter* native) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    const uint32_t size = ExecutionSizeCodeForWidth(simdWidth);
    const uint32_t quarter = simdWidth == 8 && (flags & 0x08) != 0 ? 1 : 0;
    const uint32_t acc = native->RegisterMap()->Encode(kAccumulatorClass, 0);
    auto product = [&](uint32_t op, bool intoAccumulator) {
        NativeInstructionWriter* w = BeginRegionInstruction(native, op, size, false);
        w->SetChannelQuarter(quarter);
        if (!intoAccumulator) w->SetAccWriteControl(1);
        w->SetDestinationRegister(kFileArchitecture,
                                  intoAccumulator ? acc : native->RegisterMap()->Encode(0, 0), 0,
                                  kTypeUD);
        GeneralSource(w, 0, Source(0), kTypeUD, Source(0).subRegister);
        GeneralSource(w, 1, Source(1), kTypeUD, Source(1).subRegister);
        return native->AppendInstruction(w->instruction);
    };
    KIND_TRY(product(kOpMultiply, true));
    KIND_TRY(product(kOpMultiplyHigh, false));
    NativeInstructionWriter* w = BeginRegionInstruction(native, kOpAdd, size, false);
    w->SetChannelQuarter(quarter);
    w->SetDestinationRegister(kFileGeneral, Destination(0).value, 0, kTypeUD);
    w->SetSourceRegister(0, kFileArchitecture, acc, 0, kTypeUD);
    GeneralSource(w, 1, Source(2), kTypeUW, Source(2).subRegister);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus Kind40Instruction::EncodeWordExtend(NativeCodeEmitter* native) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    NativeInstructionWriter* w =
        BeginRegionInstruction(native, kOpMove, ExecutionSizeCodeForWidth(simdWidth), false);
    w->SetChannelQuarter(simdWidth == 8 && (flags & 0x08) != 0 ? 1 : 0);
    w->SetDestinationRegister(kFileGeneral, Destination(0).value, 0, kTypeUD);
    GeneralSource(w, 0, Source(0), kTypeUW, Source(0).subRegister);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus Kind40Instruction::EncodeLastChannelOffset(NativeCodeEmitter* native) {
    const uint32_t r = Source(0).value;
    const uint32_t e = Source(0).subRegister;
    const uint32_t flag = ExtraSource(0).value;
    const uint32_t flagRegister =
        native->RegisterMap()->Encode(kFlagClass, native->RegisterPairIndex(flag));
    NativeInstructionWriter* w = BeginRegionInstruction(native, kOpAnd, 0, true);
    w->SetDestinationRegister(kFileGeneral, r, e, kTypeUD);
    ScalarSource(w, 0, kFileArchitecture, flagRegister, native->RegisterPairHalf(flag), kTypeUW);
    w->SetSourceImmediate(1, 0xffffu, kTypeUW);
    KIND_TRY(native->AppendInstruction(w->instruction));
    if ((flags & 0x08) != 0) {
        w = BeginRegionInstruction(native, kOpShr, 0, true);
        w->SetDestinationRegister(kFileGeneral, r, e, kTypeUD);
        ScalarSource(w, 0, kFileGeneral, r, e, kTypeUD);
        w->SetSourceImmediate(1, 8u, kTypeUW);
        KIND_TRY(native->AppendInstruction(w->instruction));
    }
    w = BeginRegionInstruction(native, kOpLeadingZeros, 0, true);
    w->SetDestinationRegister(kFileGeneral, r, e, kTypeUD);
    ScalarSource(w, 0, kFileGeneral, r, e, kTypeUD);
    KIND_TRY(native->AppendInstruction(w->instruction));
    // 31 - leading zeros = the highest enabled channel; four bytes each.
    w = BeginRegionInstruction(native, kOpAdd, 0, true);
    w->SetDestinationRegister(kFileGeneral, r, 2 * e, kTypeUW);
    ScalarSource(w, 0, kFileGeneral, r, 2 * e, kTypeUW);
    w->SetSourceNegate(0, 1);
    w->SetSourceImmediate(1, 31u, kTypeUW);
    KIND_TRY(native->AppendInstruction(w->instruction));
    w = BeginRegionInstruction(native, kOpMultiply, 0, true);
    w->SetDestinationRegister(kFileGeneral, r, 2 * e, kTypeUW);
    ScalarSource(w, 0, kFileGeneral, r, 2 * e, kTypeUW);
    w->SetSourceImmediate(1, 4u, kTypeUW);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus Kind40Instruction::EncodeIndexedRead(NativeCodeEmitter* native) {
    const IROperand& index = Source(1);
    NativeInstructionWriter* w = BeginRegionInstruction(native, kOpAdd, 0, true);
    w->SetDestinationRegister(kFileArchitecture, native->RegisterMap()->Encode(kAddressClass, 0), 0,
                              kTypeUW);
    w->SetSourceRegister(0, kFileGeneral, index.value, 2u * index.subRegister, kTypeUW);
    w->SetSourceImmediate(1, 32u * Source(0).value, kTypeUW);
    KIND_TRY(native->AppendInstruction(w->instruction));
    w = BeginRegionInstruction(native, kOpMove, 0, true);
    w->SetDestinationRegister(kFileGeneral, index.value, index.subRegister, kTypeUD);
    w->SetSourceIndirectAddress(0, kFileGeneral, 0, 0, kTypeUD);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus Kind40Instruction::EncodePredicatedCompare(NativeCodeEmitter* native) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    const bool split = simdWidth == 16 && native->CompileOption(34, 7);
    const uint32_t compares = split ? 2 : 1;
    for (uint32_t k = 0; k < compares; ++k) {
        NativeInstructionWriter* w = BeginRegionInstruction(
            native, kOpCompare, split ? 3 : ExecutionSizeCodeForWidth(simdWidth), false);
        if (split) {
            static const uint32_t kSecond[3] = {1, 0, 3};
            w->SetChannelQuarter(k == 0 ? (channelGroup == 2 ? 2 : 0)
                                        : (channelGroup <= 2 ? kSecond[channelGroup] : 0));
        } else {
            EncodeChannelControl(w, simdWidth == 8 ? (flags >> 3) & 1 : 2);
        }
        w->SetMaskControlEnum(KindMaskMode(flags));
        w->SetConditionOrFunction(2);
        w->SetFlagRegister(ExtraDestination(0).value);
        w->SetPredicate(1, 0);
        if (native->CompileOption(38, 2)) w->SetThreadControl(2);
        w->SetDestinationRegister(kFileArchitecture, native->RegisterMap()->Encode(0, 0), 0,
                                  kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, Source(0).value + k, 0, kTypeUD);
        ScalarSource(w, 1, kFileGeneral, Source(1).value, Source(1).subRegister, kTypeUD);
        KIND_TRY(native->AppendInstruction(w->instruction));
    }
    return kStatusOk;
}

CompilerStatus Kind40Instruction::EncodeShift(NativeCodeEmitter* native) {
    NativeInstructionWriter* w = BeginRegionInstruction(native, kOpShr, 0, true);
    w->SetDestinationRegister(kFileGeneral, Source(1).value, Source(1).subRegister, kTypeUD);
    GeneralSource(w, 0, Source(0), kTypeUD, Source(0).subRegister);
    w->SetSourceImmediate(1, 11u, kTypeUD);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus Kind40Instruction::EncodeScaledOffset(NativeCodeEmitter* native) {
    uint32_t v = 0;
    if (!native->GetComputeValue(&v) || v == 0) return kStatusOk;
    const uint32_t acc = native->RegisterMap()->Encode(kAccumulatorClass, 0);
    const uint32_t scaled = static_cast<uint32_t>(
        native->RegionWriter()->ConvertOffsetUnits(static_cast<int32_t>(v), 0));
    for (uint32_t op : {uint32_t{kOpMultiply}, uint32_t{kOpMultiplyHigh}}) {
        NativeInstructionWriter* w = BeginRegionInstruction(native, op, 3, true);
        if (op == kOpMultiplyHigh) w->SetAccWriteControl(1);
        w->SetDestinationRegister(kFileArchitecture,
                                  op == kOpMultiply ? acc : native->RegisterMap()->Encode(0, 0), 0,
                                  kTypeUD);
        ScalarSource(w, 0, kFileGeneral, Source(0).value, Source(0).subRegister, kTypeUD);
        w->SetSourceImmediate(1, scaled, kTypeUD);
        KIND_TRY(native->AppendInstruction(w->instruction));
    }
    NativeInstructionWriter* w = BeginRegionInstruction(native, kOpMove, 0, true);
    w->SetDestinationRegister(kFileGeneral, Source(1).value, Source(1).subRegister, kTypeUD);
    ScalarSource(w, 0, kFileArchitecture, acc, Source(1).subRegister, kTypeUD);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus Kind40Instruction::EncodeHeaderClear(NativeCodeEmitter* native) {
    const uint32_t d = Destination(0).value;
    if (tiedSourceCount != 0) {
        const IROperand& tied = Source(FirstTiedSource());
        if (tied.IsPresent() && tied.value != d) {
            NativeInstructionWriter* w = BeginRegionInstruction(native, kOpMove, 3, true);
            w->SetDestinationRegister(kFileGeneral, d, 0, kTypeUD);
            w->SetSourceRegister(0, kFileGeneral, tied.value, 0, kTypeUD);
            KIND_TRY(native->AppendInstruction(w->instruction));
        }
    }
    NativeInstructionWriter* w = BeginRegionInstruction(native, kOpMove, 0, true);
    w->SetDestinationRegister(kFileGeneral, d, 2, kTypeUD);
    w->SetSourceImmediate(0, 0u, kTypeUD);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus Kind40Instruction::EncodeThreadHeader(NativeCodeEmitter* native) {
    const uint32_t d = Destination(0).value;
    NativeInstructionWriter* w = BeginRegionInstruction(native, kOpMove, 3, true);
    w->SetDestinationRegister(kFileGeneral, d, 0, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, Source(0).value, 0, kTypeUD);
    KIND_TRY(native->AppendInstruction(w->instruction));
    w = BeginRegionInstruction(native, kOpMove, 0, true);
    w->SetDestinationRegister(kFileGeneral, d, 2, kTypeUD);
    w->SetSourceImmediate(0, 0u, kTypeUD);
    KIND_TRY(native->AppendInstruction(w->instruction));
    struct Step {
        uint32_t op, element, immediate;
    };
    for (const Step& s : {Step{kOpAnd, 5, 0x3ff}, Step{kOpOr, 7, 0xffff}}) {
        w = BeginRegionInstruction(native, s.op, 0, true);
        w->SetDestinationRegister(kFileGeneral, d, s.element, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, d, s.element, kTypeUD);
        w->SetSourceImmediate(1, s.immediate, kTypeUD);
        KIND_TRY(native->AppendInstruction(w->instruction));
    }
    return kStatusOk;
}
