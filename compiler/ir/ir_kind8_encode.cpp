// Native encoding of kind 8 in vector mode (four-component swizzles and
// write masks), the region-mode packed conversions, the multiply sequences,
// and the arc-cosine and arc-tangent sequences.
#include "compiler/ir/backend_compile_options.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/kind_encoding.h"
#include "compiler/native/encoding_constants.h"
#include "compiler/native/native_code_emitter.h"

namespace {

constexpr uint32_t kOpMac = kOpMultiplyAccumulate;
constexpr uint32_t kOpDp4 = 0x54, kOpDph = 0x55, kOpDp3 = 0x56, kOpDp2 = 0x57;
constexpr uint32_t kTypeVF = 5;

uint32_t SourceBaseBit(uint32_t n) { return n == 0 ? 64 : 96; }

// Channel selects of a vector-mode source from the operand's channel byte.
void WriteSwizzle(NativeWriterBase* w, uint32_t n, uint8_t channel) {
    const uint32_t b = SourceBaseBit(n);
    SetBits(w->instruction, b + 3, b, channel & 0xF);
    SetBits(w->instruction, b + 19, b + 16, (channel >> 4) & 0xF);
}

}  // namespace

namespace {

void BeginVectorOf(NativeCodeEmitter* emitter, IRInstruction* instruction, uint32_t nativeOpcode) {
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    w->ResetToNop();
    w->SetOpcode(nativeOpcode);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(instruction->simdWidth));
    instruction->EncodeChannelControl(w, (instruction->flags >> 3) & 1);
    w->SetMaskControlEnum(KindMaskMode(instruction->flags));
}

}  // namespace

CompilerStatus EmitKeptChannelMove(NativeCodeEmitter* emitter, IRInstruction* instruction,
                                   const IROperand& destination, const IROperand& tied,
                                   uint32_t kept) {
    BeginVectorOf(emitter, instruction, kOpMove);
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(destination.value),
                              emitter->ElementOffset(destination.value), kTypeUD);
    w->SetDestinationWriteMask(kept);
    w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(tied.value),
                         emitter->ElementOffset(tied.value), kTypeUD);
    WriteSwizzle(w, 0, kIdentitySwizzle);
    return emitter->AppendInstruction(w->instruction);
}

void Kind8Instruction::BeginVector(NativeCodeEmitter* emitter, uint32_t nativeOpcode) {
    BeginVectorOf(emitter, this, nativeOpcode);
}

uint32_t Kind8Instruction::PredicateControl() const {
    if (extraSourceCount == 0) return 1;
    const IROperand& flag = ExtraSource(0);
    const uint32_t x = flag.Select(0);
    if (flag.Select(1) == x && flag.Select(2) == x && flag.Select(3) == x) return 2 + x;
    return 1;
}

void Kind8Instruction::EncodePredicate(NativeWriterBase* w) {
    if (extraSourceCount == 0) return;
    w->SetPredicate(PredicateControl(), predicateInverted & 1);
    w->SetFlagRegister(ExtraSource(0).value & 3);
}

void Kind8Instruction::EncodeVectorSource(NativeCodeEmitter* emitter, NativeWriterBase* w,
                                          uint32_t n, uint32_t s, uint32_t type,
                                          bool packedImmediate) {
    const IROperand& o = Source(s);
    if (o.IsImmediate()) {
        w->SetSourceImmediate(n, o.value, packedImmediate && type == kTypeF ? kTypeVF : type);
        return;
    }
    const uint32_t reg = emitter->HardwareRegister(o.value);
    const uint32_t element = emitter->ElementOffset(o.value) + (o.subRegister & 0x7F);
    emitter->VectorWriter()->SetSourceRegister(n, kFileGeneral, reg, element, type);
    w->SetSourceNegate(n, o.IsNegated() ? 1 : 0);
    w->SetSourceAbsolute(n, o.IsAbsolute() ? 1 : 0);
    WriteSwizzle(w, n, o.channel);
    if ((o.flags & kOperandReplicated) != 0) EncodeSourceVerticalStride(w, n, 0);
}

namespace {

// The vector-mode destination: register, type, saturate and write mask.
void VectorDestination(NativeCodeEmitter* emitter, const IROperand& d, uint32_t type) {
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(d.value),
                              emitter->ElementOffset(d.value), type);
    w->SetSaturate(d.IsSaturated() ? 1 : 0);
    w->SetDestinationWriteMask(d.channel & 0xF);
}

}  // namespace

CompilerStatus Kind8Instruction::EmitTiedSourceMove(IREmitter* emitter, uint32_t i) {
    NativeCodeEmitter* native = emitter->GetNativeCodeEmitter();
    if (native == nullptr) return IRInstruction::EmitTiedSourceMove(emitter, i);
    if (i >= destinationCount || FirstTiedSource() + i >= sourceCount) return kStatusOk;
    const IROperand& tied = Source(FirstTiedSource() + i);
    const IROperand& dst = Destination(i);
    // Before a predicated instruction the move carries every tied channel:
    // the channels the predicate leaves keep the old value. After the
    // instruction it must not overwrite what the instruction wrote.
    const uint32_t kept = (predicated != 0 ? tied.channel : tied.channel & ~dst.channel) & 0xF;
    if (!tied.IsPresent() || tied.value == dst.value || kept == 0) return kStatusOk;
    return EmitKeptChannelMove(native, this, dst, tied, kept);
}

CompilerStatus Kind8Instruction::AppendThenTiedSourceMoves(NativeCodeEmitter* emitter,
                                                           const uint8_t* instruction,
                                                           uint32_t count) {
    CompilerStatus status = emitter->AppendInstruction(instruction);
    if (predicated != 0 || tiedSourceCount == 0) return status;
    for (uint32_t d = 0; d < count && StatusSucceeded(status); ++d)
        status = EmitTiedSourceMove(emitter, d);
    return status;
}

// The common procedure: the tied-source move before a predicated (or any
// select) instruction, the instruction, and the move after an unpredicated
// one with tied sources. sources: 1 or 2; immediates go to native source 1
// in two-source forms; a select is always predicated by its flag.
CompilerStatus Kind8Instruction::EncodeCommon(NativeCodeEmitter* emitter, uint32_t nativeOpcode,
                                              uint32_t destinationType, uint32_t sourceType,
                                              uint32_t sources, bool packed, bool select) {
    if (predicated != 0 || select) {
        const CompilerStatus status = EmitTiedSourceMove(emitter, 0);
        if (!StatusSucceeded(status)) return status;
    }
    BeginVector(emitter, nativeOpcode);
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    if (predicated != 0 || select) EncodePredicate(w);
    VectorDestination(emitter, Destination(0), destinationType);
    for (uint32_t s = 0; s < sources; ++s) {
        const uint32_t n = sources == 2 && Source(s).IsImmediate() ? 1 : s;
        EncodeVectorSource(emitter, w, n, s, sourceType, packed && (sources == 1 || n == 1));
    }
    CompilerStatus status = emitter->AppendInstruction(w->instruction);
    if (StatusSucceeded(status) && !select && predicated == 0 && tiedSourceCount != 0)
        status = EmitTiedSourceMove(emitter, 0);
    return status;
}

CompilerStatus Kind8Instruction::EncodeUnary(NativeCodeEmitter* emitter, uint32_t nativeOpcode,
                                             uint32_t type) {
    return EncodeCommon(emitter, nativeOpcode, type, type, 1, false, false);
}

CompilerStatus Kind8Instruction::EncodeConversion(NativeCodeEmitter* emitter,
                                                  uint32_t destinationType, uint32_t sourceType) {
    if (Source(0).IsImmediate() || Source(0).registerCount == 0) return kStatusFailed;
    return EncodeCommon(emitter, kOpMove, destinationType, sourceType, 1, false, false);
}

CompilerStatus Kind8Instruction::EncodeBinary(NativeCodeEmitter* emitter, uint32_t nativeOpcode,
                                              uint32_t type) {
    return EncodeCommon(emitter, nativeOpcode, type, type, 2, false, false);
}

CompilerStatus Kind8Instruction::EncodeBinaryImmediate(NativeCodeEmitter* emitter,
                                                       uint32_t nativeOpcode, uint32_t type,
                                                       bool packed) {
    if (!Source(1).IsImmediate()) return kStatusFailed;
    return EncodeCommon(emitter, nativeOpcode, type, type, 2, packed, false);
}

CompilerStatus Kind8Instruction::EncodeSelect(NativeCodeEmitter* emitter, uint32_t type) {
    return EncodeCommon(emitter, kOpSelect, type, type, 2, false, true);
}

CompilerStatus Kind8Instruction::EncodeSelectImmediate(NativeCodeEmitter* emitter, uint32_t type,
                                                       bool packed) {
    if (!Source(1).IsImmediate()) return kStatusFailed;
    return EncodeCommon(emitter, kOpSelect, type, type, 2, packed, true);
}

CompilerStatus Kind8Instruction::EncodeImmediateMove(NativeCodeEmitter* emitter) {
    const IROperand& d = Destination(0);
    if ((d.channel & 0xF) == 0) return kStatusOk;
    const bool packed = opcode == 119;
    const uint32_t type = packed || d.IsSaturated() ? kTypeF : kTypeUD;
    return EncodeCommon(emitter, kOpMove, type, type, 1, packed, false);
}

CompilerStatus Kind8Instruction::EncodePackedConversion(NativeCodeEmitter* emitter,
                                                        uint32_t destinationType,
                                                        uint32_t sourceType) {
    const bool wideDestination =
        destinationType == kTypeUD || destinationType == kTypeD || destinationType == kTypeF;
    const bool narrowSource = sourceType >= kTypeUW && sourceType <= kTypeB;
    if (!wideDestination || !narrowSource) return kStatusFailed;
    const uint32_t width = simdWidth;
    const uint32_t o = width < 8 ? width : 8;
    const uint32_t r = width == 1 ? 0 : 1;
    const bool sixteen = sourceType == kTypeUW || sourceType == kTypeW;
    const uint32_t h = (sixteen ? 2 : 4) * r;
    const uint32_t v = width > 8 ? (sixteen ? 16 : 32) : h * o;
    NativeInstructionWriter* w = emitter->RegionWriter();
    w->ResetToNop();
    w->SetOpcode(kOpMove);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(width));
    EncodeChannelControl(w, (flags >> 3) & 1);
    w->SetMaskControlEnum(KindMaskMode(flags));
    const IROperand& d = Destination(0);
    w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(d.value),
                              emitter->ElementOffset(d.value), destinationType);
    w->SetSaturate(d.IsSaturated() ? 1 : 0);
    const IROperand& s = Source(0);
    w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(s.value),
                         emitter->ElementOffset(s.value) + (s.subRegister & 0x7F), sourceType);
    w->SetSourceNegate(0, s.IsNegated() ? 1 : 0);
    w->SetSourceAbsolute(0, s.IsAbsolute() ? 1 : 0);
    if (s.IsScalar())
        EncodeSourceRegion(w, 0, 0, 1, 0);
    else
        EncodeSourceRegion(w, 0, v, o, h);
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind8Instruction::EncodeScalarByteMove(NativeCodeEmitter* emitter,
                                                      uint32_t sourceType) {
    if (simdWidth != 1 || predicated != 0 || specialSource[0] != 0 || specialSource[1] != 0)
        return kStatusFailed;
    NativeInstructionWriter* w = emitter->RegionWriter();
    w->ResetToNop();
    w->SetOpcode(kOpMove);
    w->SetExecutionSize(0);
    EncodeChannelControl(w, (flags >> 3) & 1);
    w->SetMaskControlEnum(KindMaskMode(flags));
    const IROperand& d = Destination(0);
    w->SetDestinationRegister(kFileGeneral, d.value, 0, kTypeUD);
    w->SetSaturate(d.IsSaturated() ? 1 : 0);
    const IROperand& s = Source(0);
    w->SetSourceRegister(0, kFileGeneral, s.value, s.subRegister & 0x7F, sourceType);
    w->SetSourceNegate(0, s.IsNegated() ? 1 : 0);
    w->SetSourceAbsolute(0, s.IsAbsolute() ? 1 : 0);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    return emitter->AppendInstruction(w->instruction);
}

namespace {

uint32_t Accumulator(NativeCodeEmitter* emitter) { return emitter->RegisterMap()->Encode(0x20, 0); }

}  // namespace

CompilerStatus Kind8Instruction::EncodeMultiplyHighLow(NativeCodeEmitter* emitter, uint32_t type) {
    CompilerStatus status;
    if (predicated != 0) {
        for (uint32_t d = 0; d < 2; ++d) {
            status = EmitTiedSourceMove(emitter, d);
            if (!StatusSucceeded(status)) return status;
        }
    }
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    const IROperand& high = Destination(0);
    const IROperand& low = Destination(1);
    const uint32_t offset = emitter->ElementOffset(high.value);
    // MUL into the accumulator, unpredicated.
    BeginVector(emitter, kOpMultiply);
    w->SetDestinationRegister(kFileArchitecture, Accumulator(emitter), offset, type);
    for (uint32_t s = 0; s < 2; ++s)
        EncodeVectorSource(emitter, w, Source(s).IsImmediate() ? 1 : s, s, type, false);
    status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    // MACH: the high word.
    BeginVector(emitter, kOpMultiplyHigh);
    w->SetAccWriteControl(1);
    if (predicated != 0) EncodePredicate(w);
    w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(high.value), offset, type);
    if ((low.channel & ~high.channel & 0xF) == 0) w->SetDestinationWriteMask(high.channel & 0xF);
    for (uint32_t s = 0; s < 2; ++s)
        EncodeVectorSource(emitter, w, Source(s).IsImmediate() ? 1 : s, s, type, false);
    status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    // MOV: the low word from the accumulator.
    if ((low.channel & 0xF) != 0) {
        BeginVector(emitter, kOpMove);
        if (predicated != 0) EncodePredicate(w);
        VectorDestination(emitter, low, type);
        w->SetSourceRegister(0, kFileArchitecture, Accumulator(emitter), offset, type);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    if (predicated == 0 && tiedSourceCount != 0) {
        for (uint32_t d = 0; d < 2; ++d) {
            status = EmitTiedSourceMove(emitter, d);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return status;
}

CompilerStatus Kind8Instruction::EncodeMultiplyAdd(NativeCodeEmitter* emitter) {
    // Three-source instructions take neither immediates nor a predicate here.
    if (predicated != 0) return kStatusFailed;
    for (uint32_t s = 0; s < 3; ++s)
        if (Source(s).IsImmediate() || Source(s).registerCount == 0) return kStatusFailed;
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    w->ResetToThreeSource();
    w->SetOpcode(kOpMultiplyAdd);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
    EncodeChannelControl(w, (flags >> 3) & 1);
    w->SetMaskControlEnum(KindMaskMode(flags));
    const IROperand& d = Destination(0);
    w->SetSaturate(d.IsSaturated() ? 1 : 0);
    w->SetThreeSourceDestination(0, emitter->HardwareRegister(d.value),
                                 emitter->ElementOffset(d.value), kTypeF);
    w->SetThreeSourceWriteMask(d.channel & 1, (d.channel >> 1) & 1, (d.channel >> 2) & 1,
                               (d.channel >> 3) & 1);
    // The native multiply-add adds its source 0 to the product of sources
    // 1 and 2: IR source 2 goes first.
    for (uint32_t s = 0; s < 3; ++s) {
        const IROperand& o = Source(s);
        const uint32_t n = (s + 1) % 3;
        w->SetThreeSourceRegister(n, kFileGeneral, emitter->HardwareRegister(o.value),
                                  emitter->ElementOffset(o.value) + (o.subRegister & 0x7F), kTypeF);
        w->SetThreeSourceNegate(n, o.IsNegated() ? 1 : 0);
        w->SetThreeSourceAbsolute(n, o.IsAbsolute() ? 1 : 0);
        w->SetThreeSourceSwizzle(n, o.Select(0), o.Select(1), o.Select(2), o.Select(3));
        w->SetThreeSourceReplicate(n, (o.flags & kOperandReplicated) != 0 ? 1 : 0);
    }
    CompilerStatus status = emitter->AppendInstruction(w->instruction);
    if (StatusSucceeded(status) && tiedSourceCount != 0) status = EmitTiedSourceMove(emitter, 0);
    return status;
}

CompilerStatus Kind8Instruction::EncodeIntegerMultiplyAdd(NativeCodeEmitter* emitter,
                                                          uint32_t type) {
    CompilerStatus status;
    if (predicated != 0) {
        status = EmitTiedSourceMove(emitter, 0);
        if (!StatusSucceeded(status)) return status;
    }
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    const IROperand& d = Destination(0);
    const uint32_t offset = emitter->ElementOffset(d.value);
    BeginVector(emitter, kOpMultiply);
    w->SetDestinationRegister(kFileArchitecture, Accumulator(emitter), offset, type);
    for (uint32_t s = 0; s < 2; ++s)
        EncodeVectorSource(emitter, w, Source(s).IsImmediate() ? 1 : s, s, type, false);
    status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    BeginVector(emitter, kOpMultiplyHigh);
    w->SetAccWriteControl(1);
    w->SetDestinationRegister(kFileArchitecture, emitter->RegisterMap()->Encode(0, 0), offset, type);
    for (uint32_t s = 0; s < 2; ++s)
        EncodeVectorSource(emitter, w, Source(s).IsImmediate() ? 1 : s, s, type, false);
    status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    BeginVector(emitter, kOpAdd);
    if (predicated != 0) EncodePredicate(w);
    VectorDestination(emitter, d, type);
    w->SetSourceRegister(0, kFileArchitecture, Accumulator(emitter), offset, type);
    EncodeVectorSource(emitter, w, 1, 2, type, false);
    status = emitter->AppendInstruction(w->instruction);
    if (StatusSucceeded(status) && predicated == 0 && tiedSourceCount != 0)
        status = EmitTiedSourceMove(emitter, 0);
    return status;
}

CompilerStatus Kind8Instruction::EncodeMath(NativeCodeEmitter* emitter, uint32_t function,
                                            uint32_t type) {
    if (predicated != 0) {
        const CompilerStatus status = EmitTiedSourceMove(emitter, 0);
        if (!StatusSucceeded(status)) return status;
    }
    BeginVector(emitter, kOpMath);
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    w->SetConditionOrFunction(function);
    if (predicated != 0) EncodePredicate(w);
    VectorDestination(emitter, Destination(0), type);
    const uint32_t sources = sourceCount - tiedSourceCount;
    EncodeVectorSource(emitter, w, 0, 0, type, false);
    if (sources >= 2)
        EncodeVectorSource(emitter, w, 1, 1, type, false);
    else
        w->SetSourceRegister(1, kFileArchitecture, emitter->RegisterMap()->Encode(0, 0), 0, type);
    return AppendThenTiedSourceMoves(emitter, w->instruction);
}

namespace {

// One region-mode math instruction on scratch register t in place.
CompilerStatus ScratchMath(Kind8Instruction* in, NativeCodeEmitter* emitter, uint32_t t,
                           uint32_t function, bool predicated) {
    NativeInstructionWriter* w = emitter->RegionWriter();
    w->ResetToNop();
    w->SetOpcode(kOpMath);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(in->simdWidth));
    in->EncodeChannelControl(w, (in->flags >> 3) & 1);
    w->SetConditionOrFunction(function);
    if (predicated) {
        w->SetPredicate(1, 0);
        w->SetFlagRegister(in->ExtraDestination(0).value & 3);
    }
    const uint32_t reg = emitter->HardwareRegister(in->Destination(1).value) + t;
    w->SetDestinationRegister(kFileGeneral, reg, 0, kTypeF);
    w->SetSourceRegister(0, kFileGeneral, reg, 0, kTypeF);
    w->SetSourceArchitectureRegister(1, emitter->RegisterMap()->Encode(0, 0), 0);
    return emitter->AppendInstruction(w->instruction);
}

}  // namespace

CompilerStatus Kind8Instruction::EncodeScratchReciprocalSquareRoot(NativeCodeEmitter* emitter,
                                                                   uint32_t t) {
    const CompilerStatus status = ScratchMath(this, emitter, t, 4, false);
    if (!StatusSucceeded(status)) return status;
    return ScratchMath(this, emitter, t, 1, false);
}

CompilerStatus Kind8Instruction::EncodeScratchPredicatedReciprocal(NativeCodeEmitter* emitter,
                                                                   uint32_t t) {
    return ScratchMath(this, emitter, t, 1, true);
}

CompilerStatus Kind8Instruction::EncodeScratchReciprocal(NativeCodeEmitter* emitter, uint32_t t) {
    return ScratchMath(this, emitter, t, 1, false);
}

// ---- Arc cosine and arc tangent ----

namespace {

// Builds the float sequences of the arc functions in vector mode.
class ArcSequence {
  public:
    ArcSequence(Kind8Instruction* in, NativeCodeEmitter* emitter) : in(in), emitter(emitter) {
        scratch = emitter->HardwareRegister(in->Destination(1).value);
        result = emitter->HardwareRegister(in->Destination(0).value);
        flag = in->ExtraDestination(0).value;
        mask = in->Destination(0).channel & 0xF;
    }

    enum class Predicate { kNone, kOn, kInverted };
    enum class Kind { kScratch, kResult, kAccumulator, kSource, kImmediate, kNull };
    struct Operand {
        Kind kind;
        uint32_t value = 0;  // scratch index or immediate bits
        bool negate = false;
        bool absolute = false;
    };

    static Operand T(uint32_t i) { return {Kind::kScratch, i}; }
    static Operand Imm(uint32_t bits) { return {Kind::kImmediate, bits}; }
    static Operand Negated(Operand o) {
        o.negate = !o.negate;
        return o;
    }
    Operand X(bool absolute = false) const {
        const IROperand& s = in->Source(0);
        Operand o{Kind::kSource, 0, s.IsNegated(), s.IsAbsolute()};
        if (absolute) {
            o.absolute = true;
            o.negate = false;
        }
        return o;
    }

    CompilerStatus Emit(uint32_t opcode, Predicate predicate, Operand destination, Operand a) {
        return Emit(opcode, predicate, destination, a, Operand{Kind::kNull}, 0);
    }
    CompilerStatus Emit(uint32_t opcode, Predicate predicate, Operand destination, Operand a,
                        Operand b, uint32_t condition = 0, bool verticalStrideOne = false,
                        bool saturate = false) {
        NativeVectorInstructionWriter* w = emitter->VectorWriter();
        w->ResetToNop();
        w->SetOpcode(opcode);
        w->SetExecutionSize(ExecutionSizeCodeForWidth(in->simdWidth));
        in->EncodeChannelControl(w, (in->flags >> 3) & 1);
        w->SetMaskControlEnum(0);
        if (condition != 0) {
            w->SetConditionOrFunction(condition);
            w->SetFlagRegister(flag & 3);
        }
        if (predicate != Predicate::kNone) {
            w->SetPredicate(1, predicate == Predicate::kInverted ? 1 : 0);
            w->SetFlagRegister(flag & 3);
        }
        Place(w, destination, kTypeF);
        w->SetDestinationWriteMask(mask);
        w->SetSaturate(saturate ? 1 : 0);
        if (destination.kind == Kind::kNull &&
            HasCompileOption(emitter->GetBackendContext(), kOptionThreadSwitch))
            w->SetThreadControl(2);
        Source(w, 0, a);
        if (b.kind != Kind::kNull) Source(w, 1, b);
        if (verticalStrideOne) EncodeSourceVerticalStride(w, 0, 1);
        return emitter->AppendInstruction(w->instruction);
    }

    // Region-mode one-channel move of the flag to or from scratch t (UW).
    CompilerStatus FlagMove(bool save, uint32_t t) {
        NativeInstructionWriter* w = emitter->RegionWriter();
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(0);
        w->SetMaskControlEnum(1);
        const uint32_t flagRegister =
            emitter->RegisterMap()->Encode(0x30, emitter->RegisterPairIndex(flag));
        const uint32_t half = emitter->RegisterPairHalf(flag);
        const uint32_t reg = scratch + t;
        const uint32_t element = 2 * emitter->ElementOffset(in->Destination(1).value);
        if (save) {
            w->SetDestinationRegister(kFileGeneral, reg, element, kTypeUW);
            w->SetSourceArchitectureRegister(0, flagRegister, 2 * half);
            w->SetSourceType(0, kTypeUW);
        } else {
            w->SetDestinationArchitectureRegister(flagRegister, 2 * half);
            w->SetDestinationType(kTypeUW);
            w->SetSourceRegister(0, kFileGeneral, reg, element, kTypeUW);
        }
        EncodeSourceRegion(w, 0, 0, 1, 0);
        return emitter->AppendInstruction(w->instruction);
    }

    Kind8Instruction* in;
    NativeCodeEmitter* emitter;
    uint32_t scratch, result, flag, mask;

  private:
    void Place(NativeVectorInstructionWriter* w, const Operand& o, uint32_t type) {
        switch (o.kind) {
            case Kind::kScratch:
                w->SetDestinationRegister(kFileGeneral, scratch + o.value, 0, type);
                break;
            case Kind::kResult:
                w->SetDestinationRegister(kFileGeneral, result, 0, type);
                break;
            case Kind::kAccumulator:
                w->SetDestinationRegister(kFileArchitecture,
                                          emitter->RegisterMap()->Encode(0x20, 0), 0, type);
                break;
            default:
                w->SetDestinationRegister(kFileArchitecture, emitter->RegisterMap()->Encode(0, 0),
                                          0, type);
                break;
        }
    }
    void Source(NativeVectorInstructionWriter* w, uint32_t n, const Operand& o) {
        switch (o.kind) {
            case Kind::kImmediate:
                w->SetSourceImmediate(n, o.value, kTypeF);
                return;
            case Kind::kScratch:
                w->SetSourceRegister(n, kFileGeneral, scratch + o.value, 0, kTypeF);
                WriteSwizzle(w, n, kIdentitySwizzle);
                break;
            case Kind::kResult:
                w->SetSourceRegister(n, kFileGeneral, result, 0, kTypeF);
                WriteSwizzle(w, n, kIdentitySwizzle);
                break;
            case Kind::kAccumulator:
                w->SetSourceRegister(n, kFileArchitecture, emitter->RegisterMap()->Encode(0x20, 0),
                                     0, kTypeF);
                WriteSwizzle(w, n, kIdentitySwizzle);
                break;
            case Kind::kSource: {
                const IROperand& s = in->Source(0);
                w->SetSourceRegister(n, kFileGeneral, emitter->HardwareRegister(s.value),
                                     emitter->ElementOffset(s.value) + (s.subRegister & 0x7F),
                                     kTypeF);
                WriteSwizzle(w, n, s.channel);
                if ((s.flags & kOperandReplicated) != 0) EncodeSourceVerticalStride(w, n, 0);
                break;
            }
            default:
                return;
        }
        w->SetSourceNegate(n, o.negate ? 1 : 0);
        w->SetSourceAbsolute(n, o.absolute ? 1 : 0);
    }
};

constexpr uint32_t kOne = 0x3F800000;

}  // namespace

CompilerStatus Kind8Instruction::EncodeArcCosine(NativeCodeEmitter* emitter) {
    using P = ArcSequence::Predicate;
    ArcSequence q(this, emitter);
    const ArcSequence::Operand acc{ArcSequence::Kind::kAccumulator};
    const ArcSequence::Operand d{ArcSequence::Kind::kResult};
    const ArcSequence::Operand null{ArcSequence::Kind::kNull};
    auto T = ArcSequence::T;
    auto I = ArcSequence::Imm;
    CompilerStatus s;
#define STEP(call)                      \
    do {                                \
        s = (call);                     \
        if (!StatusSucceeded(s)) return s; \
    } while (0)
    STEP(q.Emit(kOpCompare, P::kNone, null, q.X(), I(0), kConditionLessOrEqual));
    STEP(q.FlagMove(true, 4));
    STEP(q.Emit(kOpCompare, P::kNone, null, q.X(true), I(0x3F7FFFDE), kConditionLess));
    STEP(q.Emit(kOpAdd, P::kOn, T(7), ArcSequence::Negated(q.X(true)), I(kOne)));
    STEP(q.Emit(kOpMultiply, P::kOn, T(0), T(7), T(7)));
    STEP(q.Emit(kOpMove, P::kOn, acc, I(0x3E27D82F)));
    STEP(q.Emit(kOpMac, P::kOn, T(1), T(7), I(0x3D433119)));
    STEP(q.Emit(kOpMultiply, P::kOn, T(2), T(0), T(0)));
    STEP(q.Emit(kOpMove, P::kOn, acc, I(0xBBB4C349), null, 0, true));
    STEP(q.Emit(kOpMac, P::kOn, T(3), T(7), I(0x3C7761A7)));
    STEP(q.Emit(kOpMove, P::kOn, acc, I(0xB6F2E8FA), null, 0, true));
    STEP(q.Emit(kOpMac, P::kOn, acc, T(7), I(0x400004C7)));
    STEP(q.Emit(kOpMac, P::kOn, acc, T(1), T(0)));
    STEP(q.Emit(kOpMac, P::kOn, T(1), T(3), T(2)));
    STEP(q.Emit(kOpMultiply, P::kOn, T(5), T(7), I(0x40000000)));
    STEP(EncodeScratchReciprocalSquareRoot(emitter, 5));
    STEP(q.Emit(kOpMultiply, P::kOn, d, T(1), T(5)));
    STEP(q.Emit(kOpMove, P::kInverted, d, I(0), null, 0, true));
    STEP(q.FlagMove(false, 4));
    STEP(q.Emit(kOpAdd, P::kOn, d, ArcSequence::Negated(d), I(0x40490FDA)));
    if (Destination(0).IsSaturated())
        STEP(q.Emit(kOpMove, P::kNone, d, d, null, 0, false, true));
    return s;
}

CompilerStatus Kind8Instruction::EncodeArcTangent(NativeCodeEmitter* emitter) {
    using P = ArcSequence::Predicate;
    ArcSequence q(this, emitter);
    const ArcSequence::Operand acc{ArcSequence::Kind::kAccumulator};
    const ArcSequence::Operand d{ArcSequence::Kind::kResult};
    const ArcSequence::Operand null{ArcSequence::Kind::kNull};
    auto T = ArcSequence::T;
    auto I = ArcSequence::Imm;
    CompilerStatus s;
    STEP(q.Emit(kOpMove, P::kNone, T(6), q.X(true)));
    STEP(q.Emit(kOpCompare, P::kNone, null, T(6), I(kOne), kConditionGreater));
    STEP(EncodeScratchPredicatedReciprocal(emitter, 6));
    STEP(q.Emit(kOpMultiply, P::kNone, T(0), T(6), T(6)));
    STEP(q.Emit(kOpMove, P::kNone, acc, I(0x3B0495A6)));
    STEP(q.Emit(kOpMac, P::kNone, T(1), T(6), I(0xB8FE9126)));
    STEP(q.Emit(kOpMove, P::kNone, acc, I(0x3F8F8FEF), null, 0, true));
    STEP(q.Emit(kOpMac, P::kNone, T(3), T(6), I(0x3ECAB1F7)));
    STEP(q.Emit(kOpMultiply, P::kNone, T(2), T(0), T(0)));
    STEP(q.Emit(kOpMove, P::kNone, acc, I(0x3E3AF35E), null, 0, true));
    STEP(q.Emit(kOpMac, P::kNone, acc, T(6), I(0xBC745BF2)));
    STEP(q.Emit(kOpMac, P::kNone, T(1), T(1), T(0)));
    STEP(q.Emit(kOpMove, P::kNone, acc, I(kOne)));
    STEP(q.Emit(kOpMac, P::kNone, acc, T(6), I(0x3F230D0F)));
    STEP(q.Emit(kOpMac, P::kNone, acc, T(3), T(0)));
    STEP(q.Emit(kOpMac, P::kNone, T(5), T(1), T(2)));
    STEP(EncodeScratchReciprocal(emitter, 5));
    STEP(q.Emit(kOpMove, P::kNone, acc, I(0x3F230DD8)));
    STEP(q.Emit(kOpMac, P::kNone, T(1), T(6), I(0x3F49BA2C)));
    STEP(q.Emit(kOpMove, P::kNone, acc, I(0x283424DC)));
    STEP(q.Emit(kOpMac, P::kNone, acc, T(6), I(kOne)));
    STEP(q.Emit(kOpMac, P::kNone, acc, T(1), T(0)));
    STEP(q.Emit(kOpMac, P::kNone, T(3), T(2), I(0x3E3E2718)));
    STEP(q.Emit(kOpMultiply, P::kNone, d, T(3), T(5)));
    STEP(q.Emit(kOpAdd, P::kNone, T(6), ArcSequence::Negated(d), I(0x3FC90FDB)));
    STEP(q.Emit(kOpMove, P::kOn, d, T(6)));
    STEP(q.Emit(kOpCompare, P::kNone, null, q.X(), I(0), kConditionLessOrEqual));
    STEP(q.Emit(kOpMove, P::kOn, d, ArcSequence::Negated(d)));
    if (Destination(0).IsSaturated())
        STEP(q.Emit(kOpMove, P::kNone, d, d, null, 0, false, true));
#undef STEP
    return s;
}

// ---- Dispatch ----

CompilerStatus Kind8Instruction::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    switch (opcode) {
        case 118: case 119: return EncodeImmediateMove(emitter);
        case 120: return EncodeConversion(emitter, kTypeD, kTypeF);
        case 121: return EncodeConversion(emitter, kTypeF, kTypeD);
        case 129: return EncodeConversion(emitter, kTypeUD, kTypeF);
        case 130: return EncodeConversion(emitter, kTypeF, kTypeUD);
        case 122: return EncodePackedConversion(emitter, kTypeD, kTypeW);
        case 123: return EncodePackedConversion(emitter, kTypeD, kTypeB);
        case 124: return EncodePackedConversion(emitter, kTypeF, kTypeB);
        case 125: return EncodePackedConversion(emitter, kTypeF, kTypeUB);
        case 126: return EncodePackedConversion(emitter, kTypeUD, kTypeUB);
        case 127: return EncodePackedConversion(emitter, kTypeF, kTypeW);
        case 128: return EncodePackedConversion(emitter, kTypeF, kTypeUW);
        case 131: return EncodeUnary(emitter, kOpMove, kTypeD);
        case 132: return EncodeUnary(emitter, kOpMove, kTypeF);
        case 133: return EncodeUnary(emitter, kOpMove, kTypeUD);
        case 136: return EncodeUnary(emitter, kOpFrac, kTypeF);
        case 148: return EncodeUnary(emitter, kOpNot, kTypeUD);
        case 139: return EncodeArcCosine(emitter);
        case 140: return EncodeArcTangent(emitter);
        case 150: return EncodeBinaryImmediate(emitter, kOpAdd, kTypeF, true);
        case 151: return EncodeBinaryImmediate(emitter, kOpMultiply, kTypeF, true);
        case 152: return EncodeBinaryImmediate(emitter, kOpAdd, kTypeUD, false);
        case 153: return EncodeBinaryImmediate(emitter, kOpMultiply, kTypeD, false);
        case 154: return EncodeBinaryImmediate(emitter, kOpMultiply, kTypeUD, false);
        case 159: return EncodeBinary(emitter, kOpAnd, kTypeUD);
        case 160: return EncodeBinary(emitter, kOpOr, kTypeUD);
        case 161: return EncodeBinary(emitter, kOpAsr, kTypeD);
        case 162: return EncodeBinary(emitter, kOpShl, kTypeUD);
        case 163: return EncodeBinary(emitter, kOpShr, kTypeUD);
        case 164: return EncodeBinary(emitter, kOpXor, kTypeUD);
        case 165: return EncodeBinary(emitter, kOpAdd, kTypeF);
        case 166: return EncodeBinary(emitter, kOpMultiply, kTypeF);
        case 168: return EncodeBinary(emitter, kOpAdd, kTypeD);
        case 169: return EncodeBinary(emitter, kOpDp2, kTypeF);
        case 170: return EncodeBinary(emitter, kOpDp3, kTypeF);
        case 171: return EncodeBinary(emitter, kOpDp4, kTypeF);
        case 172: return EncodeBinary(emitter, kOpDph, kTypeF);
        case 173: return EncodeMultiplyHighLow(emitter, kTypeD);
        case 174: return EncodeMultiplyHighLow(emitter, kTypeUD);
        case 179: return EncodeMath(emitter, 8, kTypeF);
        case 180:
            return EncodeMultiplyAdd(emitter);
        case 181: return EncodeIntegerMultiplyAdd(emitter, kTypeD);
        case 182: return EncodeIntegerMultiplyAdd(emitter, kTypeUD);
        case 183: return EncodeSelect(emitter, kTypeF);
        case 184: return EncodeSelectImmediate(emitter, kTypeF, true);
        case 185: return EncodeSelect(emitter, kTypeD);
        case 186: return EncodeSelect(emitter, kTypeUD);
        case 213: return EncodeScalarByteMove(emitter, kTypeUB);
        default: return kStatusFailed;
    }
}

CompilerStatus Kind8Instruction9::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    constexpr uint32_t kOpRoundUp = 0x44;
    switch (opcode) {
        case 134: return EncodeMath(emitter, 7, kTypeF);
        case 135: return EncodeMath(emitter, 3, kTypeF);
        case 137: return EncodeMath(emitter, 2, kTypeF);
        case 138: return EncodeMath(emitter, 1, kTypeF);
        case 145: return EncodeMath(emitter, 5, kTypeF);
        case 146: return EncodeMath(emitter, 6, kTypeF);
        case 147: return EncodeMath(emitter, 4, kTypeF);
        case 167: return EncodeMath(emitter, 10, kTypeF);
        case 175: return EncodeMath(emitter, 12, kTypeD);
        case 176: return EncodeMath(emitter, 13, kTypeD);
        case 177: return EncodeMath(emitter, 12, kTypeUD);
        case 178: return EncodeMath(emitter, 13, kTypeUD);
        case 247: return EncodeMath(emitter, 9, kTypeF);
        case 141: return EncodeUnary(emitter, kOpRoundDown, kTypeF);
        case 142: return EncodeUnary(emitter, kOpRoundEven, kTypeF);
        case 143: return EncodeUnary(emitter, kOpRoundZero, kTypeF);
        case 144: return EncodeUnary(emitter, kOpRoundUp, kTypeF);
        case 233: return EncodeUnary(emitter, kOpFirstBitHigh, kTypeUD);
        case 234: return EncodeUnary(emitter, kOpFirstBitLow, kTypeUD);
        case 235: return EncodeUnary(emitter, kOpFirstBitHigh, kTypeD);
        case 240: return EncodeUnary(emitter, kOpCountBits, kTypeUD);
        case 241: return EncodeUnary(emitter, kOpBitFieldReverse, kTypeUD);
        case 231: return EncodeHalfConversion(emitter, 0x13);
        case 232: return EncodeHalfConversion(emitter, 0x14);
        case 236: return EncodeBinary(emitter, kOpShl, kTypeD);
        case 237: return EncodeBinary(emitter, kOpAsr, kTypeD);
        case 238: return EncodeBitFieldExtract(emitter, kTypeUD);
        case 239: return EncodeBitFieldExtract(emitter, kTypeD);
        case 242: return EncodeBitFieldInsert(emitter);
        case 243: return EncodeCarry(emitter, kOpAddCarry);
        case 244: return EncodeCarry(emitter, kOpSubtractBorrow);
        case 180: return EncodeThreeSource(emitter, kOpMultiplyAdd);
        case 206: return EncodeThreeSource(emitter, kOpLinearInterpolate);
        case 187: return EncodeMinMax(emitter, 4, kTypeF);
        case 188: return EncodeMinMax(emitter, 4, kTypeD);
        case 189: return EncodeMinMax(emitter, 4, kTypeUD);
        case 190: return EncodeMinMax(emitter, 5, kTypeF);
        case 191: return EncodeMinMax(emitter, 5, kTypeD);
        case 192: return EncodeMinMax(emitter, 5, kTypeUD);
        default: return Kind8Instruction::Encode(irEmitter);
    }
}
