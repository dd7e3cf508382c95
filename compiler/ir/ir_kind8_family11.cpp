// Kind 8 on families 11, 12 and next: the multiplies with high result and
// the integer multiply-adds through the accumulator, the half-float
// conversions (with the raw-copy frames of the later devices), the carries,
// and the IEEE-exact double-precision division, reciprocal and square root.
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/kind_encoding.h"
#include "compiler/native/native_code_emitter.h"

namespace {

constexpr uint32_t kArchAccumulator = 0x20;
constexpr uint32_t kArchControl = 0x80;
constexpr uint32_t kOpAndNative = 0x05;
constexpr uint32_t kFullMask = 0xF;
constexpr uint8_t kIdentitySelects = 0xE4;
// The rounding-mode bits of cr0 cleared: round to nearest even.
constexpr uint32_t kRoundToNearestMask = 0xFFFFFFCFu;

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

// A double operand's register and element after adding `elements` doubles.
void AdvanceDouble(uint32_t* reg, uint32_t* element, uint32_t elements) {
    const uint32_t at = *element + elements;
    *reg += at / 4;
    *element = at % 4;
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

    BeginMultiply(emitter, this, kOpMultiply);
    w->SetDestinationRegister(kFileArchitecture, Accumulator(emitter), 0, type);
    EncodeVectorSource(emitter, w, 0, 0, type, false);
    LowWordSource(emitter, multiplier == 1 ? Source(1) : MovedMultiplier());
    status = emitter->AppendInstruction(w->instruction);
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

    BeginMultiply(emitter, this, kOpMultiply);
    w->SetDestinationRegister(kFileArchitecture, Accumulator(emitter), 0, type);
    EncodeVectorSource(emitter, w, 0, 0, type, false);
    LowWordSource(emitter, multiplier == 1 ? Source(1) : MovedMultiplier());
    status = emitter->AppendInstruction(w->instruction);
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
    return EncodeMacro(emitter);
}

namespace {

// One multiply-add step: dst = src0 + src1 x src2, each operand an IR
// source ('s') or destination ('d') with its special-accumulator select
// (8: none); a negated source reads its value negated.
struct MacroOperand {
    char file;
    uint8_t index;
    uint8_t accumulator;
    bool negate = false;
};
struct MacroStep {
    MacroOperand d, a, b, c;
};

constexpr MacroStep kDivideSteps[] = {
    {{'d', 1, 1}, {'s', 2, 8}, {'s', 0, 8}, {'d', 0, 0}},
    {{'d', 2, 2}, {'s', 3, 8}, {'s', 1, 8, true}, {'d', 0, 0}},
    {{'d', 3, 3}, {'s', 0, 8}, {'s', 1, 8, true}, {'d', 1, 1}},
    {{'d', 4, 4}, {'d', 0, 0}, {'d', 2, 2}, {'d', 0, 0}},
    {{'d', 5, 5}, {'s', 3, 8}, {'s', 1, 8, true}, {'d', 4, 4}},
    {{'d', 0, 6}, {'d', 0, 0}, {'d', 2, 2}, {'d', 4, 4}},
    {{'d', 1, 7}, {'d', 1, 1}, {'d', 3, 3}, {'d', 4, 4}},
    {{'d', 4, 0}, {'d', 4, 4}, {'d', 0, 6}, {'d', 5, 5}},
    {{'d', 3, 1}, {'s', 0, 8}, {'s', 1, 8, true}, {'d', 1, 7}},
};
// Steps 1, 3, 7, 8 and 9 belong to the division only.
constexpr bool kDivideOnly[] = {true, false, true, false, false, false, true, true, true};
constexpr MacroStep kDivideLast = {{'d', 0, 8}, {'d', 1, 7}, {'d', 3, 1}, {'d', 4, 0}};
constexpr MacroStep kReciprocalLast = {{'d', 0, 8}, {'d', 4, 4}, {'d', 0, 6}, {'d', 5, 5}};

constexpr MacroStep kSquareRootSteps[] = {
    {{'d', 2, 1}, {'s', 1, 8}, {'s', 3, 8}, {'d', 0, 0}},
    {{'d', 4, 2}, {'s', 1, 8}, {'s', 0, 8}, {'d', 0, 0}},
    {{'d', 3, 3}, {'s', 3, 8}, {'d', 4, 2, true}, {'d', 2, 1}},
    {{'d', 1, 4}, {'s', 2, 8}, {'s', 3, 8}, {'s', 2, 8}},
    {{'d', 1, 5}, {'s', 2, 8}, {'d', 1, 4}, {'d', 3, 3}},
    {{'d', 0, 6}, {'s', 1, 8}, {'d', 3, 3}, {'d', 4, 2}},
    {{'d', 3, 7}, {'s', 1, 8}, {'d', 3, 3}, {'d', 2, 1}},
    {{'d', 0, 6}, {'d', 4, 2}, {'d', 1, 5}, {'d', 0, 6}},
    {{'d', 1, 5}, {'d', 2, 1}, {'d', 1, 5}, {'d', 3, 7}},
    {{'d', 2, 1}, {'s', 0, 8}, {'d', 0, 6, true}, {'d', 0, 6}},
};
constexpr MacroStep kSquareRootLast = {{'d', 0, 8}, {'d', 0, 6}, {'d', 2, 1}, {'d', 1, 5}};

// A label id the emitter can place.
bool PlaceableLabel(uint32_t id) {
    return id >= 0x10000u && id <= 0xFFFFFFFEu;
}

}  // namespace

CompilerStatus Kind8DoubleMathInstruction11::EncodeMacro(NativeCodeEmitter* emitter) {
    const bool squareRoot = opcode == 249;
    const uint32_t passes = simdWidth == 8 && IsInMarkedBlock() ? 2 : 1;
    const uint32_t width = (simdWidth / 2u) / passes;
    const uint32_t sizeCode = ExecutionSizeCodeForWidth(width);
    const IROperand& save = Destination(squareRoot ? 5 : 6);
    const uint32_t cr0 = emitter->RegisterMap()->Encode(kArchControl, 0);
    NativeInstructionWriter* r = emitter->RegionWriter();
    NativeVectorInstructionWriter* v = emitter->VectorWriter();

    auto beginRegion = [&](uint32_t opcode, uint32_t size) {
        r->ResetToNop();
        r->SetOpcode(opcode);
        r->SetExecutionSize(size);
        r->SetChannelQuarter(0);
    };
    // MOV (1 channel, no mask) between cr0 and the save register.
    auto controlMove = [&](bool toSave) {
        beginRegion(kOpMove, 0);
        r->SetMaskControl(1);
        if (toSave) {
            r->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(save.value), 0,
                                      kTypeUD);
            r->SetSourceArchitectureRegister(0, cr0, 0);
            r->SetSourceType(0, kTypeUD);
        } else {
            r->SetDestinationArchitectureRegister(cr0, 0);
            r->SetDestinationType(kTypeUD);
            r->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(save.value), 0,
                                 kTypeUD);
        }
        EncodeSourceRegion(r, 0, 0, 1, 0);
        return emitter->AppendInstruction(r->instruction);
    };
    auto place = [&](uint32_t label) {
        return PlaceableLabel(label) ? emitter->PlaceLabel(label) : kStatusOk;
    };
    auto operand = [&](const MacroOperand& m) -> const IROperand& {
        return m.file == 's' ? Source(m.index) : Destination(m.index);
    };
    auto madm = [&](const MacroStep& step, uint32_t pass) {
        v->ResetToThreeSource();
        v->SetOpcode(kOpMultiplyAddSpecial);
        v->SetExecutionSize(sizeCode);
        v->SetChannelQuarter(channelGroup);
        v->SetMaskControlEnum(0);
        auto at = [&](const IROperand& o, uint32_t* reg, uint32_t* element) {
            *reg = emitter->HardwareRegister(o.value);
            *element = emitter->ElementOffset(o.value) + (o.subRegister & 0x7F);
            AdvanceDouble(reg, element, 4 * pass);
        };
        uint32_t reg, element;
        at(operand(step.d), &reg, &element);
        v->SetThreeSourceDestination(kFileGeneral, reg, element, kTypeDF);
        const MacroOperand* sources[3] = {&step.a, &step.b, &step.c};
        for (uint32_t n = 0; n < 3; ++n) {
            const IROperand& o = operand(*sources[n]);
            at(o, &reg, &element);
            v->SetThreeSourceRegister(n, kFileGeneral, reg, element, kTypeDF);
            const bool negate = sources[n]->negate != (sources[n]->file == 's' && o.IsNegated());
            v->SetThreeSourceNegate(n, negate ? 1 : 0);
        }
        // The selects take the write-mask and swizzle fields: set them last.
        v->SetDestinationSpecialAccumulator(step.d.accumulator);
        for (uint32_t n = 0; n < 3; ++n) v->SetSourceSpecialAccumulator(n, sources[n]->accumulator);
        return emitter->AppendInstruction(v->instruction);
    };

    CompilerStatus status = controlMove(true);
    for (uint32_t pass = 0; pass < passes && StatusSucceeded(status); ++pass) {
        // Round to nearest even during the refinement.
        beginRegion(kOpAndNative, 0);
        r->SetMaskControl(1);
        r->SetDestinationArchitectureRegister(cr0, 0);
        r->SetDestinationType(kTypeUD);
        r->SetSourceArchitectureRegister(0, cr0, 0);
        r->SetSourceType(0, kTypeUD);
        EncodeSourceRegion(r, 0, 0, 1, 0);
        r->SetSourceImmediate(1, kRoundToNearestMask, kTypeUD);
        status = emitter->AppendInstruction(r->instruction);
        if (!StatusSucceeded(status)) return status;

        // The approximation, with the flag of the channels it finished.
        v->ResetToNop();
        v->SetOpcode(kOpMath);
        v->SetExecutionSize(sizeCode);
        v->SetMaskControlEnum(0);
        v->SetChannelQuarter(channelGroup);
        v->SetNibbleControl(pass);
        v->SetConditionOrFunction(squareRoot ? 15 : 14);
        v->SetFlagRegister(ExtraDestination(0).value & 3);
        v->SetDestinationWriteMask(0);
        uint32_t reg = emitter->HardwareRegister(Destination(0).value);
        uint32_t element = emitter->ElementOffset(Destination(0).value);
        AdvanceDouble(&reg, &element, 4 * pass);
        v->SetDestinationRegister(kFileGeneral, reg, element, kTypeDF);
        auto mathSource = [&](uint32_t n) {
            const IROperand& o = Source(n);
            uint32_t sReg = emitter->HardwareRegister(o.value);
            uint32_t sElement = emitter->ElementOffset(o.value) + (o.subRegister & 0x7F);
            AdvanceDouble(&sReg, &sElement, 4 * pass);
            v->SetSourceRegister(n, kFileGeneral, sReg, sElement, kTypeDF);
            v->SetSourceNegate(n, o.IsNegated() ? 1 : 0);
            v->SetSourceAbsolute(n, o.IsAbsolute() ? 1 : 0);
            const uint32_t b = n == 0 ? 64 : 96;
            SetBits(v->instruction, b + 3, b, 8);
            SetBits(v->instruction, b + 19, b + 16, 0);
        };
        mathSource(0);
        if (squareRoot)
            v->SetSourceRegister(1, kFileArchitecture, emitter->RegisterMap()->Encode(0, 0), 0,
                                 kTypeDF);
        else
            mathSource(1);
        status = emitter->AppendInstruction(v->instruction);
        if (!StatusSucceeded(status)) return status;

        const uint32_t l1 = emitter->NewLabel(), l2 = emitter->NewLabel(), l3 = emitter->NewLabel();
        // Refine only where the approximation did not finish the result.
        v->ResetToNop();
        v->SetOpcode(kOpIf);
        v->SetExecutionSize(3);
        v->SetChannelQuarter(channelGroup);
        v->SetPredicate(1, 1);
        v->SetFlagRegister(ExtraDestination(0).value & 3);
        v->SetJumpOffset(static_cast<int32_t>(l1));
        v->SetUpdateOffset(static_cast<int32_t>(l2));
        status = emitter->AppendInstruction(v->instruction);
        if (!StatusSucceeded(status)) return status;

        if (squareRoot) {
            for (const MacroStep& step : kSquareRootSteps) {
                status = madm(step, pass);
                if (!StatusSucceeded(status)) return status;
            }
        } else {
            for (uint32_t k = 0; k < sizeof kDivideSteps / sizeof kDivideSteps[0]; ++k) {
                if (kDivideOnly[k] && mode != kModeDivide) continue;
                status = madm(kDivideSteps[k], pass);
                if (!StatusSucceeded(status)) return status;
            }
        }
        // The caller's rounding mode for the last step.
        status = controlMove(false);
        if (!StatusSucceeded(status)) return status;
        status = madm(squareRoot                ? kSquareRootLast
                      : mode == kModeReciprocal ? kReciprocalLast
                                                : kDivideLast,
                      pass);
        if (!StatusSucceeded(status)) return status;

        beginRegion(kOpElse, 3);
        r->SetJumpOffset(static_cast<int32_t>(l2));
        status = emitter->AppendInstruction(r->instruction);
        if (!StatusSucceeded(status)) return status;
        status = place(l1);
        if (!StatusSucceeded(status)) return status;
        status = controlMove(false);
        if (!StatusSucceeded(status)) return status;
        status = place(l2);
        if (!StatusSucceeded(status)) return status;
        beginRegion(kOpEndIf, 3);
        r->SetJumpOffset(static_cast<int32_t>(l3));
        status = emitter->AppendInstruction(r->instruction);
        if (!StatusSucceeded(status)) return status;
        status = place(l3);
    }
    return status;
}

CompilerStatus CreateKind8DoubleMathInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                                uint8_t registerCount, IRInstruction** out,
                                                CompilerPlatformRecord platform) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (family != 11 && family != kNextCoreFamily) return kStatusFailed;
    Kind8DoubleMathInstruction11* instruction =
        NewArenaInstruction<Kind8DoubleMathInstruction11>(arena, simdWidth, opcode, 0, platform);
    if (instruction == nullptr) return kStatusOutOfMemory;
    IRInstruction* held = instruction;
    const CompilerStatus status = instruction->SetupKind(registerCount);
    if (!StatusSucceeded(status)) {
        ReleaseInstructionReference(&held);
        return status & ~1u;
    }
    *out = held;
    return status | 1u;
}
