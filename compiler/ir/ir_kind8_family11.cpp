// Kind 8 on families 11, 12 and next: the multiplies with high result and
// the integer multiply-adds through the accumulator, the half-float
// conversions (with the raw-copy frames of the later devices), the carries,
// and the IEEE-exact double-precision division, reciprocal and square root.
#include "compiler/ir/double_macro_sequence.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/kind_encoding.h"
#include "compiler/native/native_code_emitter.h"

namespace {

constexpr uint32_t kArchAccumulator = 0x20;
constexpr uint32_t kFullMask = 0xF;
constexpr uint8_t kIdentitySelects = 0xE4;

uint32_t Accumulator(NativeCodeEmitter* emitter) {
    return emitter->RegisterMap()->Encode(kArchAccumulator, 0);
}

void SetDestination(NativeCodeEmitter* emitter, NativeWriterBase* w, const IROperand& d,
                    uint32_t type, uint32_t mask) {
    emitter->VectorWriter()->SetDestinationRegister(
        kFileGeneral, emitter->HardwareRegister(d.value), emitter->ElementOffset(d.value), type);
    w->SetSaturate(d.IsSaturated() ? 1 : 0);
    w->SetDestinationWriteMask(mask & kFullMask);
}

// The low word of each dword of a multiplier: a word immediate, or the
// register read as words at twice its element offset.
void LowWordSource(NativeCodeEmitter* emitter, const IROperand& o) {
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    if (o.IsImmediate()) {
        w->SetSourceImmediate(1, o.value & 0xFFFFu, kTypeUW);
        return;
    }
    const uint32_t element = 2 * (emitter->ElementOffset(o.value) + (o.subRegister & 0x7F));
    w->SetSourceRegister(1, kFileGeneral, emitter->HardwareRegister(o.value), element, kTypeUW);
    w->SetSourceNegate(1, o.IsNegated() ? 1 : 0);
    w->SetSourceAbsolute(1, o.IsAbsolute() ? 1 : 0);
    const uint32_t b = 96;
    SetBits(w->instruction, b + 3, b, o.channel & 0xF);
    SetBits(w->instruction, b + 19, b + 16, (o.channel >> 4) & 0xF);
    if ((o.flags & kOperandReplicated) != 0) EncodeSourceVerticalStride(w, 1, 0);
}

}  // namespace

// ---- Kind8Instruction11 -----------------------------------------------------

bool Kind8Instruction11::IsLateDevice() const {
    return platform.CoreFamily() > 11 || platform.ProductCode() == 17;
}

bool Kind8Instruction11::IsOpcodeGroup49() {
    const bool partial = destinationCount != 0 && (Destination(0).channel & kFullMask) != kFullMask;
    if (opcode == 231) return partial;
    if (opcode == 232) return partial && IsLateDevice();
    return false;
}

bool Kind8Instruction11::IsFixedRegisterDestination(uint32_t i) {
    if (opcode == 181 || opcode == 182) return i == 1;
    return Kind8Instruction9::IsFixedRegisterDestination(i);
}

CompilerStatus Kind8Instruction11::SetupKind(uint32_t n) {
    uint8_t sources, count = 1;
    bool predicate = predicated != 0;
    switch (opcode) {
        case 181:
        case 182:
            sources = 3;
            break;
        case 173:
        case 174:
            sources = 2;
            break;
        case 243:
        case 244:
            sources = 2;
            predicate = false;
            count = static_cast<uint8_t>(n);
            break;
        default:
            return Kind8Instruction9::SetupKind(n);
    }
    sourceCount = sources;
    destinationCount = 2;
    extraSourceCount = predicate ? 1 : 0;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    for (uint32_t s = 0; s < sources; ++s) Source(s).registerCount = count;
    for (uint32_t d = 0; d < 2; ++d) Destination(d).registerCount = count;
    return status;
}

CompilerStatus Kind8Instruction11::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    switch (opcode) {
        case 173:
            return EncodeMultiplyHigh11(emitter, kTypeD);
        case 174:
            return EncodeMultiplyHigh11(emitter, kTypeUD);
        case 181:
            return EncodeMultiplyAdd11(emitter, kTypeD);
        case 182:
            return EncodeMultiplyAdd11(emitter, kTypeUD);
        case 231:
            return EncodeHalfConversion11(emitter, true);
        case 232:
            return EncodeHalfConversion11(emitter, false);
        case 243:
            return EncodeCarry11(emitter, kOpAddCarry);
        case 244:
            return EncodeCarry11(emitter, kOpSubtractBorrow);
        default:
            return Kind8Instruction9::Encode(irEmitter);
    }
}

namespace {

// The multiply encoders' start: channel quarter from the channel-group byte,
// no channel mask when flag bit 5 is set.
void BeginMultiply(NativeCodeEmitter* emitter, const IRInstruction* in, uint32_t opcode) {
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    w->ResetToNop();
    w->SetOpcode(opcode);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(in->simdWidth));
    w->SetChannelQuarter(in->channelGroup);
    w->SetMaskControlEnum((in->flags >> 5) & 1);
}

}  // namespace

CompilerStatus Kind8Instruction11::EncodeMultiplyIntoAccumulator(NativeCodeEmitter* emitter,
                                                                 uint32_t type,
                                                                 uint32_t multiplier) {
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    BeginMultiply(emitter, this, kOpMultiply);
    w->SetDestinationRegister(kFileArchitecture, Accumulator(emitter), 0, type);
    EncodeVectorSource(emitter, w, 0, 0, type, false);
    LowWordSource(emitter, multiplier == 1 ? Source(1) : MovedMultiplier());
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind8Instruction11::EncodeMultiplyHigh11(NativeCodeEmitter* emitter, uint32_t type) {
    CompilerStatus status = kStatusOk;
    auto tiedMoves = [&]() {
        for (uint32_t d = 0; d < 2 && StatusSucceeded(status); ++d)
            status = EmitTiedSourceMove(emitter, d);
        return status;
    };
    if (tiedSourceCount != 0 && predicated != 0 && !StatusSucceeded(tiedMoves())) return status;
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    const IROperand& high = Destination(0);
    const IROperand& low = Destination(1);
    const uint32_t multiplier = PreMoveMultiplier(emitter, type, &status);
    if (!StatusSucceeded(status)) return status;

    status = EncodeMultiplyIntoAccumulator(emitter, type, multiplier);
    if (!StatusSucceeded(status)) return status;

    BeginMultiply(emitter, this, kOpMultiplyHigh);
    w->SetAccWriteControl(1);
    if (predicated != 0) EncodePredicate(w);
    const uint32_t mask = (low.channel & ~high.channel & kFullMask) == 0 ? high.channel : kFullMask;
    SetDestination(emitter, w, high, type, mask);
    w->SetSaturate(0);
    EncodeVectorSource(emitter, w, 0, 0, type, false);
    EncodeMultiplierSource(emitter, multiplier, type);
    status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;

    if ((low.channel & kFullMask) != 0) {
        BeginMultiply(emitter, this, kOpMove);
        if (predicated != 0) EncodePredicate(w);
        SetDestination(emitter, w, low, type, low.channel);
        w->SetSaturate(0);
        w->SetSourceRegister(0, kFileArchitecture, Accumulator(emitter), 0, type);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    if (tiedSourceCount != 0 && predicated == 0) tiedMoves();
    return status;
}

uint32_t Kind8Instruction11::PreMoveMultiplier(NativeCodeEmitter* emitter, uint32_t type,
                                               CompilerStatus* status) {
    *status = kStatusOk;
    const IROperand& m = Source(1);
    const NativeBackendContextView* context = emitter->GetBackendContext();
    if (context == nullptr || !context->MultiplySourcePreMove() || m.IsImmediate() ||
        (!m.IsNegated() && !m.IsAbsolute()))
        return 1;
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    BeginMultiply(emitter, this, kOpMove);
    SetDestination(emitter, w, Destination(1), type, kFullMask);
    w->SetSaturate(0);
    EncodeVectorSource(emitter, w, 0, 1, type, false);
    *status = emitter->AppendInstruction(w->instruction);
    return 2;
}

IROperand Kind8Instruction11::MovedMultiplier() {
    IROperand o = Destination(1);
    o.subRegister &= 0x7F;
    o.channel = kIdentitySelects;
    o.flags = 0;
    return o;
}

void Kind8Instruction11::EncodeMultiplierSource(NativeCodeEmitter* emitter, uint32_t multiplier,
                                                uint32_t type) {
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    if (multiplier == 1) {
        EncodeVectorSource(emitter, w, 1, 1, type, false);
        return;
    }
    const IROperand o = MovedMultiplier();
    w->SetSourceRegister(1, kFileGeneral, emitter->HardwareRegister(o.value),
                         emitter->ElementOffset(o.value), type);
}

CompilerStatus Kind8Instruction11::EmitTiedCopy(NativeCodeEmitter* emitter) {
    if (tiedSourceCount == 0) return kStatusOk;
    const IROperand& tied = Source(sourceCount - tiedSourceCount);
    const IROperand& d = Destination(0);
    if (tied.registerCount == 0 ||
        emitter->HardwareRegister(tied.value) == emitter->HardwareRegister(d.value))
        return kStatusOk;
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    BeginMultiply(emitter, this, kOpMove);
    if (tied.registerCount == 2) w->SetExecutionSize(3);
    w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(d.value),
                              emitter->ElementOffset(d.value), kTypeUD);
    w->SetDestinationWriteMask(tied.channel & kFullMask);
    w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(tied.value),
                         emitter->ElementOffset(tied.value), kTypeUD);
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind8Instruction11::EncodeMultiplyAdd11(NativeCodeEmitter* emitter, uint32_t type) {
    CompilerStatus status = EmitTiedCopy(emitter);
    if (!StatusSucceeded(status)) return status;
    const uint32_t multiplier = PreMoveMultiplier(emitter, type, &status);
    if (!StatusSucceeded(status)) return status;
    NativeVectorInstructionWriter* w = emitter->VectorWriter();

    status = EncodeMultiplyIntoAccumulator(emitter, type, multiplier);
    if (!StatusSucceeded(status)) return status;

    // The MACH completes the low 32 bits of the product in the accumulator.
    BeginMultiply(emitter, this, kOpMultiplyHigh);
    w->SetAccWriteControl(1);
    w->SetDestinationRegister(kFileArchitecture, emitter->RegisterMap()->Encode(0, 0), 0, type);
    EncodeVectorSource(emitter, w, 0, 0, type, false);
    EncodeMultiplierSource(emitter, multiplier, type);
    status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;

    const IROperand& d = Destination(0);
    BeginMultiply(emitter, this, kOpAdd);
    if (predicated != 0) EncodePredicate(w);
    SetDestination(emitter, w, d, type, d.channel);
    w->SetSourceRegister(0, kFileArchitecture, Accumulator(emitter), 0, type);
    EncodeVectorSource(emitter, w, 1, 2, type, false);
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind8Instruction11::EncodeHalfConversion11(NativeCodeEmitter* emitter, bool toHalf) {
    CompilerStatus status = EmitTiedCopy(emitter);
    if (!StatusSucceeded(status)) return status;
    const NativeBackendContextView* context = emitter->GetBackendContext();
    const bool frame =
        toHalf ? IsLateDevice() || (context != nullptr && context->HalfConversionWorkaround())
               : IsLateDevice();
    NativeVectorInstructionWriter* v = emitter->VectorWriter();
    NativeInstructionWriter* r = emitter->RegionWriter();
    const IROperand& d = Destination(0);
    const IROperand& s = Source(0);
    const uint32_t dReg = emitter->HardwareRegister(d.value);
    const uint32_t dElement = emitter->ElementOffset(d.value);
    auto vector = [&](uint32_t opcode) {
        BeginVector(emitter, opcode);
        if (predicated != 0) EncodePredicate(v);
    };
    auto region = [&](uint32_t opcode) {
        r->ResetToNop();
        r->SetOpcode(opcode);
        r->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
        EncodeChannelControl(r, (flags >> 3) & 1);
        r->SetMaskControlEnum(KindMaskMode(flags));
        if (predicated != 0 && extraSourceCount != 0) {
            r->SetPredicate(1, predicateInverted & 1);
            r->SetFlagRegister(ExtraSource(0).value & 3);
        }
    };
    if (!frame) {
        if (toHalf) {
            // Clears the high halves first.
            vector(kOpMove);
            SetDestination(emitter, v, d, kTypeF, d.channel);
            v->SetSaturate(0);
            v->SetSourceImmediate(0, 0u, kTypeF);
            status = emitter->AppendInstruction(v->instruction);
            if (!StatusSucceeded(status)) return status;
        }
        vector(kOpMove);
        SetDestination(emitter, v, d, toHalf ? kTypeHF : kTypeF, d.channel);
        if (toHalf) {
            EncodeVectorSource(emitter, v, 0, 0, kTypeF, false);
        } else {
            EncodeVectorSource(emitter, v, 0, 0, kTypeHF, false);
            if (!s.IsImmediate())
                v->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(s.value),
                                     2 * (emitter->ElementOffset(s.value) + (s.subRegister & 0x7F)),
                                     kTypeHF);
        }
        return emitter->AppendInstruction(v->instruction);
    }

    // The frame: the unwritten channels saved in the accumulator and put back.
    const bool partial = (d.channel & kFullMask) != kFullMask;
    if (partial) {
        vector(kOpMove);
        v->SetDestinationRegister(kFileArchitecture, Accumulator(emitter), 0, kTypeUD);
        v->SetDestinationWriteMask(kFullMask);
        v->SetSourceRegister(0, kFileGeneral, dReg, dElement, kTypeUD);
        status = emitter->AppendInstruction(v->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    const bool copied =
        toHalf || s.channel != kIdentitySelects || (s.flags & kOperandReplicated) != 0;
    if (copied) {
        // A raw copy of the source into the destination.
        vector(kOpMove);
        v->SetDestinationRegister(kFileGeneral, dReg, dElement, kTypeUD);
        v->SetDestinationWriteMask(kFullMask);
        EncodeVectorSource(emitter, v, 0, 0, kTypeUD, false);
        v->SetSourceNegate(0, 0);
        v->SetSourceAbsolute(0, 0);
        status = emitter->AppendInstruction(v->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    region(kOpMove);
    const uint32_t fromReg = copied ? dReg : emitter->HardwareRegister(s.value);
    const uint32_t fromElement =
        copied ? dElement : emitter->ElementOffset(s.value) + (s.subRegister & 0x7F);
    if (toHalf) {
        // Each float converted into the low half of its own dword.
        r->SetDestinationRegister(kFileGeneral, dReg, 2 * dElement, kTypeHF);
        SetBits(r->instruction, 62, 61, 2);
        r->SetSaturate(d.IsSaturated() ? 1 : 0);
        r->SetSourceRegister(0, kFileGeneral, fromReg, fromElement, kTypeF);
    } else {
        r->SetDestinationRegister(kFileGeneral, dReg, dElement, kTypeF);
        r->SetSaturate(d.IsSaturated() ? 1 : 0);
        r->SetSourceRegister(0, kFileGeneral, fromReg, 2 * fromElement, kTypeHF);
        EncodeSourceRegion(r, 0, 16, 8, 2);
    }
    r->SetSourceNegate(0, s.IsNegated() ? 1 : 0);
    r->SetSourceAbsolute(0, s.IsAbsolute() ? 1 : 0);
    status = emitter->AppendInstruction(r->instruction);
    if (!StatusSucceeded(status)) return status;
    if (toHalf) {
        // The word above each half cleared.
        region(kOpMove);
        r->SetDestinationRegister(kFileGeneral, dReg, 2 * dElement + 1, kTypeUW);
        SetBits(r->instruction, 62, 61, 2);
        r->SetSourceImmediate(0, 0u, kTypeUW);
        status = emitter->AppendInstruction(r->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    if (partial) {
        vector(kOpMove);
        v->SetDestinationRegister(kFileGeneral, dReg, dElement, kTypeUD);
        v->SetDestinationWriteMask(~d.channel & kFullMask);
        v->SetSourceRegister(0, kFileArchitecture, Accumulator(emitter), 0, kTypeUD);
        status = emitter->AppendInstruction(v->instruction);
    }
    return status;
}

CompilerStatus Kind8Instruction11::EncodeCarry11(NativeCodeEmitter* emitter,
                                                 uint32_t nativeOpcode) {
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    const IROperand& result = Destination(0);
    const IROperand& carry = Destination(1);
    w->ResetToNop();
    w->SetOpcode(nativeOpcode);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
    w->SetChannelQuarter(channelGroup);
    w->SetMaskControlEnum(0);
    w->SetAccWriteControl(1);
    SetDestination(emitter, w, result, kTypeUD, result.channel | carry.channel);
    w->SetSaturate(0);
    EncodeVectorSource(emitter, w, 0, 0, kTypeUD, false);
    EncodeVectorSource(emitter, w, 1, 1, kTypeUD, false);
    CompilerStatus status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    w->ResetToNop();
    w->SetOpcode(kOpMove);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
    w->SetChannelQuarter(channelGroup);
    w->SetMaskControlEnum(0);
    SetDestination(emitter, w, carry, kTypeUD, carry.channel);
    w->SetSaturate(0);
    w->SetSourceRegister(0, kFileArchitecture, Accumulator(emitter), 0, kTypeUD);
    return emitter->AppendInstruction(w->instruction);
}

// ---- Kind8DoubleMathInstruction11 --------------------------------------------

bool Kind8DoubleMathInstruction11::IsOpcodeGroup51(uint32_t d, uint32_t flag) {
    return !IsMacro() && Kind8Instruction11::IsOpcodeGroup51(d, flag);
}

bool Kind8DoubleMathInstruction11::IsOpcodeGroup52() {
    return !IsMacro() && Kind8Instruction11::IsOpcodeGroup52();
}

bool Kind8DoubleMathInstruction11::IsOpcodeGroup53() {
    return !IsMacro() && Kind8Instruction11::IsOpcodeGroup53();
}

bool Kind8DoubleMathInstruction11::IsPureComputation() {
    return !IsMacro() && IRInstruction::IsPureComputation();
}

bool Kind8DoubleMathInstruction11::IsFixedRegisterDestination(uint32_t i) {
    if (IsMacro()) return i != 0;
    return Kind8Instruction11::IsFixedRegisterDestination(i);
}

bool Kind8DoubleMathInstruction11::IsNonCopyInstruction() {
    return !IsMacro() && Kind8Instruction11::IsNonCopyInstruction();
}

CompilerStatus Kind8DoubleMathInstruction11::SetupKind(uint32_t n) {
    if (!IsMacro()) return Kind8Instruction11::SetupKind(n);
    const CompilerStatus status = AllocateOperands(4, opcode == 248 ? 7 : 6, 0, 1);
    if (!StatusSucceeded(status)) return status & ~1u;
    for (uint32_t s = 0; s < sourceCount; ++s) Source(s).registerCount = static_cast<uint8_t>(n);
    for (uint32_t d = 0; d < destinationCount; ++d)
        Destination(d).registerCount = static_cast<uint8_t>(n);
    return status;
}

CompilerStatus Kind8DoubleMathInstruction11::Encode(IREmitter* irEmitter) {
    if (!IsMacro()) return Kind8Instruction11::Encode(irEmitter);
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    if (mode > kModeSquareRoot) return 0;
    DoubleMacroForm form;
    form.squareRoot = opcode == 249;
    form.mode = mode;
    form.passes = simdWidth == 8 && IsInMarkedBlock() ? 2 : 1;
    form.width = (simdWidth / 2u) / form.passes;
    return EncodeDoubleMacroSequence(this, emitter, form);
}

CompilerStatus CreateKind8DoubleMathInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                                uint8_t registerCount, IRInstruction** out,
                                                CompilerPlatformRecord platform) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (family != 11 && family != 12 && family != kNextCoreFamily) return kStatusFailed;
    Kind8DoubleMathInstruction11* instruction =
        NewArenaInstruction<Kind8DoubleMathInstruction11>(arena, simdWidth, opcode, 0, platform);
    if (instruction == nullptr) return kStatusOutOfMemory;
    return AdoptSetUpInstruction(instruction, instruction->SetupKind(registerCount), out);
}
