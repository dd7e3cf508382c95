#include "compiler/native/fragment_value_instruction.h"

#include "compiler/native/encoding_constants.h"
#include "compiler/native/kind_factory.h"
#include "compiler/native/native_code_emitter.h"

namespace {

constexpr uint32_t kTypeVector = 6;
constexpr uint32_t kMathExponent = 3;

bool AnyScalarSource(const IRInstruction* i) {
    for (uint32_t s = 0; s < i->sourceCount; ++s)
        if (i->Source(s).IsScalar()) return true;
    return false;
}

void ScalarRegion(NativeWriterBase* w, uint32_t src) {
    EncodeSourceRegion(w, src, 0, 1, 0);
}

}  // namespace

CompilerStatus Kind28Instruction::Setup(uint32_t n) {
    if (opcode < kIROpcodeKind28First || opcode > kIROpcodeKind28Last) return kStatusFailed;
    const bool flag = opcode >= 734;
    sourceCount = opcode >= 731 && opcode <= 733 ? 2 : 1;
    destinationCount = flag ? 0 : 1;
    extraDestinationCount = flag ? 1 : 0;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    const uint8_t r = static_cast<uint8_t>(n);
    Source(0).registerCount = opcode >= 731 && opcode <= 733 ? r : 1;
    if (sourceCount > 1) Source(1).registerCount = 1;
    if (!flag) Destination(0).registerCount = r;
    if (opcode == 732 || opcode == 733) {
        uint32_t total = 0;
        for (uint32_t s = 0; s < AllSourceCount(); ++s) total += Source(s).registerCount;
        operandSize = static_cast<uint8_t>(total - extraSourceCount);
    }
    return status;
}

CompilerStatus Kind28Instruction::Encode(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    switch (opcode) {
        // A subspan's four channels are its pixels (0, 0), (1, 0), (0, 1)
        // and (1, 1) from its origin: x adds 0, 1, 0, 1 and y 0, 0, 1, 1
        // (one 4-bit element per channel).
        case 729:
            return EncodeCoordinate(native, 4, 8, 0x10101010u);
        case 730:
            return EncodeCoordinate(native, 5, 9, 0x11001100u);
        case 731:
            return EncodeLinearFactor(native);
        case 732:
            return EncodeExponentialFactor(native, false);
        case 733:
            return EncodeExponentialFactor(native, true);
        case 734:
            return EncodeSignTest(native);
        case 735:
            return EncodeFlagLoad(emitter);
        default:
            return kStatusFailed;
    }
}

CompilerStatus Kind28Instruction::EncodeCoordinate(NativeCodeEmitter* native, uint32_t first,
                                                   uint32_t second, uint32_t vector) {
    if (AnyScalarSource(this)) return kStatusFailed;
    NativeInstructionWriter* w = native->RegionWriter();
    const uint32_t d = Destination(0).value;
    const uint32_t s = Source(0).value;
    for (uint32_t k = 0; k < (simdWidth == 16 ? 2u : 1u); ++k) {
        // Words e, e + 2 for channels 0-3 and 4-7, plus the channel's offset.
        w->ResetToNop();
        w->SetOpcode(kOpAdd);
        w->SetExecutionSize(3);
        w->SetMaskControlEnum(1);
        w->SetDestinationRegister(kFileGeneral, d + k, 0, kTypeF);
        w->SetSourceRegister(0, kFileGeneral, s, k == 0 ? first : second, kTypeUW);
        EncodeSourceRegion(w, 0, 2, 4, 0);
        w->SetSourceImmediate(1, vector, kTypeVector);
        KIND_TRY(native->AppendInstruction(w->instruction));
    }
    return kStatusOk;
}

CompilerStatus Kind28Instruction::EncodeLinearFactor(NativeCodeEmitter* native) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    NativeInstructionWriter* w = native->RegionWriter();
    const uint32_t q = simdWidth == 16 ? 2 : 0;
    const uint32_t c = Source(1).value;
    NativeBackendContextView* context = native->GetBackendContext();
    const bool split = simdWidth == 16 && context != nullptr && context->SplitAccumulatorWrites();
    // acc = c4 (+ 0.0), then D = sat(acc + |s| x -c5).
    for (uint32_t pass = 0; pass < (split ? 2u : 1u); ++pass) {
        w->ResetToNop();
        w->SetOpcode(kOpAdd);
        w->SetExecutionSize(ExecutionSizeCodeForWidth(split ? 8 : simdWidth));
        if (!split) {
            EncodeChannelControl(w, q);
        } else if (pass == 0) {
            w->SetChannelQuarter(channelGroup == 2 ? 2 : 0);
        } else {
            static const uint32_t kSecond[3] = {1, 0, 3};
            w->SetChannelQuarter(channelGroup <= 2 ? kSecond[channelGroup] : 0);
        }
        w->SetDestinationRegister(kFileArchitecture, native->RegisterMap()->Encode(32, pass), 0,
                                  kTypeF);
        w->SetSourceRegister(0, kFileGeneral, c, 4, kTypeF);
        ScalarRegion(w, 0);
        w->SetSourceImmediateFloat(1, kTypeF, SourcePacking{}, 0.0f);
        KIND_TRY(native->AppendInstruction(w->instruction));
    }
    w->ResetToNop();
    w->SetOpcode(kOpMultiplyAccumulate);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
    EncodeChannelControl(w, q);
    w->SetSaturate(1);
    w->SetDestinationRegister(kFileGeneral, Destination(0).value, 0, kTypeF);
    w->SetSourceRegister(0, kFileGeneral, Source(0).value, Source(0).subRegister, kTypeF);
    w->SetSourceAbsolute(0, 1);
    if (Source(0).IsScalar()) ScalarRegion(w, 0);
    w->SetSourceRegister(1, kFileGeneral, c, 5, kTypeF);
    w->SetSourceNegate(1, 1);
    ScalarRegion(w, 1);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus Kind28Instruction::EncodeExponentialFactor(NativeCodeEmitter* native, bool squared) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    NativeInstructionWriter* w = native->RegionWriter();
    const uint32_t q = simdWidth == 16 ? 2 : 0;
    const uint32_t d = Destination(0).value;
    auto begin = [&](uint32_t op) {
        w->ResetToNop();
        w->SetOpcode(op);
        w->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
        EncodeChannelControl(w, q);
        w->SetDestinationRegister(kFileGeneral, d, 0, kTypeF);
    };
    // D = s x c (exponential: |s| x -c6; squared: s x c7, then D x -D).
    begin(kOpMultiply);
    w->SetSourceRegister(0, kFileGeneral, Source(0).value, Source(0).subRegister, kTypeF);
    if (!squared) w->SetSourceAbsolute(0, 1);
    if (Source(0).IsScalar()) ScalarRegion(w, 0);
    w->SetSourceRegister(1, kFileGeneral, Source(1).value, squared ? 7 : 6, kTypeF);
    if (!squared) w->SetSourceNegate(1, 1);
    ScalarRegion(w, 1);
    KIND_TRY(native->AppendInstruction(w->instruction));
    if (squared) {
        begin(kOpMultiply);
        w->SetSourceRegister(0, kFileGeneral, d, 0, kTypeF);
        w->SetSourceRegister(1, kFileGeneral, d, 0, kTypeF);
        w->SetSourceNegate(1, 1);
        KIND_TRY(native->AppendInstruction(w->instruction));
    }
    // D = sat(2^D).
    begin(kOpMath);
    w->SetConditionOrFunction(kMathExponent);
    w->SetSaturate(1);
    w->SetSourceRegister(0, kFileGeneral, d, 0, kTypeF);
    w->SetSourceRegister(1, kFileArchitecture, native->RegisterMap()->Encode(0, 0), 0, kTypeF);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus Kind28Instruction::EncodeSignTest(NativeCodeEmitter* native) {
    if (AnyScalarSource(this) || (simdWidth != 8 && simdWidth != 16)) return kStatusFailed;
    NativeInstructionWriter* w = native->RegionWriter();
    w->ResetToNop();
    w->SetOpcode(kOpCompare);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
    EncodeChannelControl(w, simdWidth == 16 ? 2 : 0);
    w->SetConditionOrFunction(kConditionGreaterOrEqual);
    NativeBackendContextView* context = native->GetBackendContext();
    if (context != nullptr && context->SwitchThreadOnMaskCompare()) w->SetThreadControl(2);
    w->SetFlagRegister(ExtraDestination(0).value);
    w->SetDestinationRegister(kFileArchitecture, native->RegisterMap()->Encode(0, 0), 0, kTypeW);
    w->SetSourceRegister(0, kFileGeneral, Source(0).value, 0, kTypeW);
    ScalarRegion(w, 0);
    w->SetSourceImmediate(1, 0u, kTypeW);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus Kind28Instruction::EncodeFlagLoad(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    const uint32_t f = ExtraDestination(0).value;
    NativeInstructionWriter* w = native->RegionWriter();
    w->ResetToNop();
    w->SetOpcode(kOpMove);
    w->SetExecutionSize(0);
    w->SetDestinationRegister(kFileArchitecture,
                              native->RegisterMap()->Encode(48, native->RegisterPairIndex(f)),
                              native->RegisterPairHalf(f), kTypeUW);
    w->SetSourceRegister(0, kFileGeneral, Source(0).value, 14, kTypeUW);
    ScalarRegion(w, 0);
    w->SetMaskControlEnum(1);
    return native->AppendInstruction(w->instruction);
}
