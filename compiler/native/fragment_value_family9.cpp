// Kind 28 of core families 9 and 10 (the flag from two payload words, the
// values expanded from payload bytes) and the pixel-interpolator queries.
#include "compiler/ir/kind_encoding.h"
#include "compiler/native/encoding_constants.h"
#include "compiler/native/fragment_value_instruction.h"
#include "compiler/native/kind_factory.h"
#include "compiler/native/native_code_emitter.h"
#include "compiler/native/send_descriptor_builder.h"

namespace {

constexpr uint32_t kFlagClass = 0x30;
constexpr uint32_t kInterpolatorFunction = 11;

}  // namespace

CompilerStatus Kind28Instruction9::Setup(uint32_t n) {
    if (opcode != 736 && opcode != 798) return Kind28Instruction::Setup(n);
    const uint8_t r = static_cast<uint8_t>(n);
    sourceCount = 2;
    destinationCount = opcode == 798 ? 1 : 0;
    extraDestinationCount = opcode == 736 ? 1 : 0;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    for (uint32_t s = 0; s < 2; ++s) Source(s).registerCount = opcode == 736 ? r : 1;
    if (opcode == 798) Destination(0).registerCount = r;
    return status;
}

CompilerStatus Kind28Instruction9::Encode(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    if (opcode == 736) return EncodeFlagFromWords(native);
    if (opcode == 798) return EncodeByteExpansion(native);
    return Kind28Instruction::Encode(emitter);
}

// 736: flag = payload word 14 of source 0 OR word (2 x sub-register) of
// source 1.
CompilerStatus Kind28Instruction9::EncodeFlagFromWords(NativeCodeEmitter* native) {
    const uint32_t f = ExtraDestination(0).value;
    NativeInstructionWriter* w = BeginRegionInstruction(native, kOpOr, 0, true);
    w->SetDestinationRegister(
        kFileArchitecture, native->RegisterMap()->Encode(kFlagClass, native->RegisterPairIndex(f)),
        native->RegisterPairHalf(f), kTypeUW);
    w->SetSourceRegister(0, kFileGeneral, Source(0).value, 14, kTypeUW);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceRegister(1, kFileGeneral, Source(1).value, 2u * Source(1).subRegister, kTypeUW);
    EncodeSourceRegion(w, 1, 0, 1, 0);
    return native->AppendInstruction(w->instruction);
}

// 798: per-channel values from payload bytes: the arithmetic form from the
// bits 6-7 of source 1 and byte 1 of source 0, or (with the mode flag, or at
// another width) the plain expansion of source 0's bytes.
CompilerStatus Kind28Instruction9::EncodeByteExpansion(NativeCodeEmitter* native) {
    const uint32_t d = Destination(0).value;
    const uint32_t s0 = Source(0).value, s1 = Source(1).value;
    const uint32_t selector = simdWidth == 16 ? 2 : (flags >> 3) & 1;
    CompilerStatus status = kStatusOk;
    auto append = [&](NativeInstructionWriter* w) {
        EncodeChannelControl(w, selector);
        status = native->AppendInstruction(w->instruction);
        return StatusSucceeded(status);
    };
    if (modeFlag == 0 && (simdWidth == 8 || simdWidth == 16)) {
        NativeInstructionWriter* w = BeginRegionInstruction(native, kOpAnd, 3, true);
        w->SetDestinationRegister(kFileGeneral, d, 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, s1, 0, kTypeUD);
        EncodeSourceRegion(w, 0, 0, 1, 0);
        w->SetSourceImmediate(1, 0xC0u, kTypeUD);
        if (!append(w)) return status;
        w = BeginRegionInstruction(native, kOpShr, 3, true);
        w->SetDestinationRegister(kFileGeneral, d, 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, d, 0, kTypeUD);
        EncodeSourceRegion(w, 0, 8, 8, 1);
        w->SetSourceImmediate(1, 5u, kTypeUD);
        if (!append(w)) return status;
        w = BeginRegionInstruction(native, kOpAdd, 2, true);
        w->SetDestinationRegister(kFileGeneral, d, 4, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, d, 0, kTypeUD);
        EncodeSourceRegion(w, 0, 4, 4, 1);
        w->SetSourceRegister(1, kFileGeneral, s0, 1, kTypeUB);
        EncodeSourceRegion(w, 1, 4, 4, 0);
        if (!append(w) || simdWidth != 16) return status;
        w = BeginRegionInstruction(native, kOpAdd, 3, true);
        w->SetDestinationRegister(kFileGeneral, d + 1, 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, d, 4, kTypeUD);
        EncodeSourceRegion(w, 0, 8, 8, 0);
        w->SetSourceRegister(1, kFileGeneral, s0, 1, kTypeUB);
        EncodeSourceRegion(w, 1, 1, 4, 0);
        append(w);
        return status;
    }
    const uint32_t b = channelGroup != 0 ? 4 : 0;
    for (uint32_t i = 0; i < 2; ++i) {
        NativeInstructionWriter* w = BeginRegionInstruction(native, kOpMove, 3, true);
        w->SetDestinationRegister(kFileGeneral, d + i, 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, s0, b + 2 * i, kTypeUB);
        EncodeSourceRegion(w, 0, 1, 4, 0);
        if (!append(w)) return status;
    }
    return status;
}

CompilerStatus Kind28Instruction11::Setup(uint32_t u) {
    if (opcode != 806) return Kind28Instruction9::Setup(u);
    sourceCount = 1;
    destinationCount = 1;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    Source(0).registerCount = 1;
    Destination(0).registerCount = static_cast<uint8_t>(u);
    return status;
}

// 806: the 16-bit scalar shifted by 0, 4, 8 and 12 across the channels,
// then each channel's low four bits. The shift counts are an immediate
// vector of eight 4-bit integers (an unsigned-byte immediate would shift
// every channel by its low byte, 0, and give each slot the first nibble).
CompilerStatus Kind28Instruction11::Encode(IREmitter* emitter) {
    if (opcode != 806) return Kind28Instruction9::Encode(emitter);
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    const uint32_t d = Destination(0).value;
    NativeInstructionWriter* w = BeginRegionInstruction(native, kOpShr, 3, true);
    EncodeChannelControl(w, 0);
    w->SetDestinationRegister(kFileGeneral, d, 0, kTypeUW);
    w->SetSourceRegister(0, kFileGeneral, Source(0).value, 0, kTypeUW);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceImmediate(1, 0x0C080400u, kTypeDF);
    KIND_TRY(native->AppendInstruction(w->instruction));
    w = BeginRegionInstruction(native, kOpAnd, ExecutionSizeCodeForWidth(simdWidth), true);
    EncodeChannelControl(w, simdWidth == 16 ? 2 : 0);
    w->SetDestinationRegister(kFileGeneral, d, 0, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, d, 0, kTypeUD);
    EncodeSourceRegion(w, 0, 1, 4, 0);
    w->SetSourceImmediate(1, 0xFu, kTypeUD);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus CreateKind28Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registersPerParameter, Kind28Instruction** out,
                                       CompilerPlatformRecord platform) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    Kind28Instruction* instruction = nullptr;
    if (family == 9 || family == 10)
        instruction = NewArenaInstruction<Kind28Instruction9>(arena, opcode, simdWidth);
    else if (IsKnownCoreFamily(family))
        instruction = NewArenaInstruction<Kind28Instruction11>(arena, opcode, simdWidth);
    else
        return kStatusOutOfMemory;
    return FinishKindInstruction(instruction, out, [registersPerParameter](Kind28Instruction* i) {
        return i->Setup(registersPerParameter);
    });
}

// ---- Pixel-interpolator queries ----

CompilerStatus Kind28InterpolatorInstruction::SetupInterpolatorOperands(uint32_t r, uint32_t half) {
    halfIndex = half;
    registersPerValue = r;
    sampleIndex = offsetX = offsetY = linear = 0;
    const uint8_t result = static_cast<uint8_t>(2 * r);
    switch (opcode) {
        case 799:
            sourceCount = 2;
            destinationCount = 2;
            break;
        case 800:
        case 802:
            sourceCount = 0;
            destinationCount = 1;
            break;
        case 801:
            sourceCount = dynamicSample != 0 ? 1 : 0;
            destinationCount = 1;
            break;
        default:
            return kStatusFailed;
    }
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    for (uint32_t s = 0; s < sourceCount; ++s)
        Source(s).registerCount = static_cast<uint8_t>(opcode == 799 ? r : 1);
    for (uint32_t d = 0; d < destinationCount; ++d) Destination(d).registerCount = result;
    return status;
}

bool Kind28InterpolatorInstruction::FindNaturallyTiedSource(uint32_t i, uint32_t k,
                                                            uint32_t* source, uint32_t* reg) {
    const uint32_t r = registersPerValue;
    if (opcode != 799 || i != 1 || r == 0) return false;
    const uint32_t s = k / r;
    if (s >= sourceCount || Source(s).IsScalar() || Source(s).IsImmediate()) return false;
    *source = s;
    *reg = k % r;
    return true;
}

CompilerStatus Kind28InterpolatorInstruction::AddSourceToDescriptor(NativeCodeEmitter* native,
                                                                    uint32_t* descriptor,
                                                                    bool* pending) {
    if (!*pending || sourceCount == 0) return kStatusOk;
    const IROperand& sample = Source(sourceCount - 1u);
    if (sample.IsImmediate()) {
        *descriptor = (*descriptor & ~0xF0u) | (((*descriptor & 0xF0u) + sample.value) & 0xF0u);
        *pending = false;
        return kStatusOk;
    }
    // The register carries the sample index already in the field's place;
    // only the field is added.
    const uint32_t address = native->RegisterMap()->Encode(kAddressClass, 0);
    NativeInstructionWriter* w = BeginRegionInstruction(native, kOpAnd, 0, true);
    w->SetDestinationArchitectureRegister(address, 0);
    w->SetDestinationType(kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(sample.value),
                         sample.subRegister & 0x7F, kTypeUD);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceImmediate(1, 0xF0u, kTypeUD);
    const CompilerStatus status = native->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    w = BeginRegionInstruction(native, kOpAdd, 0, true);
    w->SetDestinationArchitectureRegister(address, 0);
    w->SetDestinationType(kTypeUD);
    w->SetSourceArchitectureRegister(0, address, 0);
    w->SetSourceType(0, kTypeUD);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceImmediate(1, *descriptor, kTypeUD);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus Kind28InterpolatorInstruction::Encode(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr || opcode < 799 || opcode > 802) return kStatusFailed;
    uint32_t length, response, type, wide;
    if (simdWidth == 8) {
        length = opcode == 799 ? 2 : 1, response = 2, type = kTypeUD, wide = 0;
    } else if (simdWidth == 16) {
        length = opcode == 799 ? 4 : 1, response = 4, type = kTypeUW, wide = 1;
    } else {
        return kStatusFailed;
    }
    if (opcode == 799 && sourceCount == 0) return kStatusFailed;
    SendDescriptorBuilder* builder = native->DescriptorBuilder();
    uint32_t descriptor;
    switch (opcode) {
        case 800:
            descriptor = builder->BuildInterpolatorOffsetDescriptor(
                length, response, halfIndex, wide, 0, linear & 1, offsetX & 15, offsetY & 15);
            break;
        case 801:
            descriptor = builder->BuildInterpolatorSampleDescriptor(
                length, response, halfIndex, wide, 1, linear & 1, sampleIndex & 15);
            break;
        default:
            descriptor = builder->BuildInterpolatorDescriptor(length, response, halfIndex, wide,
                                                              opcode == 802 ? 2 : 3, linear & 1);
            break;
    }
    const uint32_t sizeCode = ExecutionSizeCodeForWidth(simdWidth);
    const uint32_t p = native->HardwareRegister(GetEmitDestinationRegister());
    CompilerStatus status = kStatusOk;
    if (opcode == 799) {
        for (uint32_t s = 0; s < 2; ++s) {
            if (LacksContiguousTiedSources(s * registersPerValue, registersPerValue) == 0) continue;
            const IROperand& o = Source(s);
            NativeInstructionWriter* w = native->RegionWriter();
            w->ResetToNop();
            w->SetOpcode(kOpMove);
            w->SetExecutionSize(sizeCode);
            w->SetChannelQuarter(channelGroup);
            w->SetDestinationRegister(kFileGeneral, p + s * registersPerValue, 0, kTypeUD);
            w->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(o.value),
                                 o.subRegister & 0x7F, kTypeUD);
            if (o.IsScalar()) EncodeSourceRegion(w, 0, 0, 1, 0);
            status = native->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        }
    }
    bool address = HasDynamicSampleIndex();
    if (address) {
        status = AddSourceToDescriptor(native, &descriptor, &address);
        if (!StatusSucceeded(status)) return status;
    }
    uint32_t payload = 0;
    if (opcode == 799)
        payload = p;
    else if (sourceCount == 0)
        payload = native->HardwareRegister(Destination(0).value);
    NativeInstructionWriter* w = native->RegionWriter();
    w->ResetToSend();
    w->SetOpcode(kOpSend);
    w->SetExecutionSize(sizeCode);
    w->SetChannelQuarter(0);
    w->SetConditionOrFunction(kInterpolatorFunction);
    w->SetDestinationRegister(kFileGeneral, native->HardwareRegister(Destination(0).value), 0,
                              type);
    w->SetSourceRegister(0, kFileGeneral, payload, 0, type);
    if (address)
        w->SetSourceArchitectureRegister(1, native->RegisterMap()->Encode(kAddressClass, 0), 0);
    else
        w->SetSourceImmediate(1, descriptor, kTypeUD);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus CreateKind28InterpolatorInstruction(IRArena* arena, uint32_t opcode,
                                                   uint8_t simdWidth, uint32_t registersPerValue,
                                                   uint32_t dynamicSample, uint32_t half,
                                                   CompilerPlatformRecord platform,
                                                   Kind28InterpolatorInstruction** out) {
    *out = nullptr;
    if (!IsKnownCoreFamily(platform.CoreFamily())) return kStatusOutOfMemory;
    Kind28InterpolatorInstruction* instruction =
        NewArenaInstruction<Kind28InterpolatorInstruction>(arena, opcode, simdWidth, dynamicSample);
    return FinishKindInstruction(instruction, out,
                                 [registersPerValue, half](Kind28InterpolatorInstruction* i) {
                                     return i->SetupInterpolatorOperands(registersPerValue, half);
                                 });
}
