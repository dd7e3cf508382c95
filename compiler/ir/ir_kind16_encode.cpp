// Native encoding of the generic kind-16 opcodes: the one-source, two-source
// and conversion frame (optionally split into two 8-channel halves), and the
// immediate load, rounding with flag, quad differences, channel-mask chain,
// select, carry and plane encoders.
#include "compiler/ir/backend_compile_options.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/kind_encoding.h"
#include "compiler/native/native_code_emitter.h"

namespace {

#include "compiler/ir/kind16_conversion_table.inc"

bool IsFrameType(uint32_t type) { return type <= kTypeB || type == kTypeF; }
bool IsNarrowType(uint32_t type) { return type >= kTypeUW && type <= kTypeB; }

}  // namespace

// The frame shared by the one-source, two-source and conversion encoders.
struct Kind16Frame {
    Kind16Instruction* in;
    NativeCodeEmitter* emitter;
    NativeInstructionWriter* w;
    uint32_t nativeOpcode;
    uint32_t dstType;
    uint32_t srcType;
    bool split = false;
    uint32_t function = 0;
    bool swapped = false;

    bool SpecialOption() const {
        return HasCompileOption(emitter->GetBackendContext(), kOptionSpecialRegister);
    }

    // Channel control and mask control of the instruction (half 0 or 1 when
    // split).
    void Controls(int half) {
        if (split) {
            w->SetExecutionSize(3);
            in->EncodeChannelControl(w, half == 1 ? 1 : 0);
        } else {
            w->SetExecutionSize(ExecutionSizeCodeForWidth(in->simdWidth));
            in->EncodeChannelControl(w, in->simdWidth == 16 ? 2 : ((in->flags & 0x08) ? 1 : 0));
        }
        w->SetMaskControlEnum(KindMaskMode(in->flags));
    }

    void Predicate() {
        if (in->HasImplicitDestinationRead() == 0 || in->extraSourceCount == 0) return;
        w->SetPredicate(1, in->GetIndirectAddressComponent() & 1);
        w->SetFlagRegister(in->ExtraSource(0).value);
    }

    void Destination(int half) {
        const IROperand& d = in->Destination(0);
        uint32_t reg = emitter->HardwareRegister(d.value);
        uint32_t element = 0;
        if (half == 1) AdvanceHalf(&reg, &element, d);
        if (in->specialDestination0 != 0 && SpecialOption()) {
            w->SetDestinationArchitectureRegister(
                emitter->RegisterMap()->Encode(0x20, static_cast<uint32_t>(half == 1)), 0);
            w->SetDestinationType(dstType);
        } else {
            w->SetDestinationRegisterStrided(kFileGeneral, reg, element, dstType, KindPacking(d));
        }
        SetBits(w->instruction, 62, 61,
                HorizontalStrideCode(KindOperandStep(d) * KindElementFactor(dstType)));
        w->SetSaturate(d.IsSaturated() ? 1 : 0);
    }

    // Native source n from IR source s.
    void Source(uint32_t s, uint32_t n, int half, bool negate, bool absolute) {
        const IROperand& o = in->Source(s);
        if (o.IsImmediate()) {
            uint32_t type = srcType, value = o.value;
            if (in->sourceCount == 1 || n == 0) {
                if (type == kTypeUB) type = kTypeUW;
                if (type == kTypeB) {
                    type = kTypeW;
                    value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(value)));
                }
            }
            w->SetSourceImmediate(n, value, type);
            return;
        }
        const uint32_t f = KindElementFactor(srcType);
        uint32_t element =
            in->unscaledSubRegister != 0 ? (o.subRegister & 0x7F) : (o.subRegister & 0x7F) * f;
        uint32_t reg = emitter->HardwareRegister(o.value);
        if (half == 1 && !o.IsScalar()) AdvanceHalf(&reg, &element, o);
        if (s < 2 && in->specialSource[s] != 0 && SpecialOption()) {
            w->SetSourceArchitectureRegister(
                n, emitter->RegisterMap()->Encode(0x20, static_cast<uint32_t>(half == 1)), element);
            w->SetSourceType(n, srcType);
        } else {
            w->SetSourceRegisterStrided(n, kFileGeneral, reg, element, srcType, KindPacking(o));
        }
        w->SetSourceNegate(n, negate ? 1 : 0);
        w->SetSourceAbsolute(n, absolute ? 1 : 0);
        if (o.IsScalar()) {
            EncodeSourceRegion(w, n, 0, 1, 0);
            return;
        }
        const uint32_t width = in->simdWidth < 8 ? in->simdWidth : 8;
        const uint32_t step = KindOperandStep(o);
        const uint32_t h = width > 1 ? f * step : 0;
        const uint32_t v = in->simdWidth <= 8 ? width * f * step : 8 * f * step;
        EncodeSourceRegion(w, n, v, width, h);
    }

    // Eight channels on: a packed operand holds sixteen elements a register.
    static void AdvanceHalf(uint32_t* reg, uint32_t* element, const IROperand& o) {
        const RegisterOffsetDescriptor descriptor{static_cast<uint8_t>(o.HasHalfFlag() ? 1 : 0)};
        AdvanceRegisterOffset(reg, element, 8, &descriptor);
    }

    CompilerStatus Emit(int half, uint32_t sources) {
        w->ResetToNop();
        w->SetOpcode(nativeOpcode);
        Controls(half);
        if (function != 0) w->SetConditionOrFunction(function);
        Predicate();
        Destination(half);
        for (uint32_t s = 0; s < sources; ++s) {
            const IROperand& o = in->Source(s);
            const bool subtract = s == 1 && (in->opcode == 346 || in->opcode == 349 ||
                                             in->opcode == 352);
            uint32_t n = swapped ? 1 - s : s;
            if (sources == 2 && o.IsImmediate()) n = 1;
            Source(s, n, half, subtract ? true : o.IsNegated(), subtract ? false : o.IsAbsolute());
        }
        // A one-source math function reads the null register as source 1.
        if (nativeOpcode == kOpMath && sources == 1) w->SetSourceArchitectureRegister(1, 0, 0);
        return emitter->AppendInstruction(w->instruction);
    }

    // The MOVs that bring the old destination value into place before a
    // predicated one-source operation.
    CompilerStatus OldValueMove(uint32_t moveType) {
        if (in->HasImplicitDestinationRead() == 0 || in->tiedSourceCount == 0) return kStatusOk;
        const IROperand& tied = in->Source(in->FirstTiedSource());
        const IROperand& d = in->Destination(0);
        if (tied.value == d.value) return kStatusOk;
        CompilerStatus status = kStatusOk;
        for (int half = 0; half < (split ? 2 : 1); ++half) {
            w->ResetToNop();
            w->SetOpcode(kOpMove);
            if (split) {
                w->SetExecutionSize(3);
                in->EncodeChannelControl(w, static_cast<uint32_t>(half));
            } else {
                w->SetExecutionSize(ExecutionSizeCodeForWidth(in->simdWidth));
                in->EncodeChannelControl(w, in->simdWidth == 16 ? 2 : 0);
            }
            w->SetMaskControlEnum(KindMaskMode(in->flags));
            uint32_t dr = emitter->HardwareRegister(d.value), de = 0;
            uint32_t sr = emitter->HardwareRegister(tied.value), se = 0;
            if (half == 1) {
                AdvanceHalf(&dr, &de, d);
                AdvanceHalf(&sr, &se, tied);
            }
            w->SetDestinationRegisterStrided(kFileGeneral, dr, de, moveType, KindPacking(d));
            w->SetSourceRegisterStrided(0, kFileGeneral, sr, se, moveType, KindPacking(tied));
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        }
        return status;
    }
};

CompilerStatus Kind16Instruction::EmitPredicatedTiedMoves(NativeCodeEmitter* emitter) {
    if (HasImplicitDestinationRead() == 0) return kStatusOk;
    NativeInstructionWriter* w = emitter->RegionWriter();
    CompilerStatus status = kStatusOk;
    for (uint32_t i = 0; i < destinationCount && i < tiedSourceCount; ++i) {
        const IROperand& d = Destination(i);
        const IROperand& tied = Source(FirstTiedSource() + i);
        if (d.registerCount == 0 || tied.value == d.value) continue;
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
        w->SetChannelQuarter(channelGroup);
        w->SetMaskControlEnum(AllChannels() ? 1 : 0);
        w->SetDestinationRegisterStrided(kFileGeneral, emitter->HardwareRegister(d.value), 0,
                                         kTypeUD, KindPacking(d));
        w->SetSourceRegisterStrided(0, kFileGeneral, emitter->HardwareRegister(tied.value),
                                    tied.subRegister & 0x7F, kTypeUD, KindPacking(tied));
        if (tied.IsScalar()) EncodeSourceRegion(w, 0, 0, 1, 0);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

namespace {

Kind16Frame MakeFrame(Kind16Instruction* in, NativeCodeEmitter* emitter, uint32_t nativeOpcode,
                      uint32_t dstType, uint32_t srcType) {
    return Kind16Frame{in, emitter, emitter->RegionWriter(), nativeOpcode, dstType, srcType};
}

bool SplitCommon(Kind16Frame& f, bool narrow, uint32_t sources) {
    Kind16Instruction* in = f.in;
    if (in->simdWidth != 16) return false;
    if (narrow) return true;
    const IROperand& d = in->Destination(0);
    if (d.HasHalfFlag()) {
        for (uint32_t s = 0; s < sources; ++s)
            if (in->Source(s).Packing() == 0) return true;
    }
    return f.SpecialOption() && (in->specialDestination0 != 0 || in->specialSource[0] != 0);
}

}  // namespace

CompilerStatus Kind16Instruction::EncodeOneSource(NativeCodeEmitter* emitter,
                                                  uint32_t nativeOpcode, uint32_t type,
                                                  uint32_t function) {
    if ((simdWidth != 8 && simdWidth != 16) || !IsFrameType(type)) return kStatusFailed;
    const IROperand& d = Destination(0);
    const IROperand& s = Source(0);
    if (IsImmediateLoad() && !d.IsSaturated() && d.Packing() == 0 && s.Packing() == 0 &&
        (type == kTypeD || type == kTypeF))
        type = kTypeUD;
    Kind16Frame f = MakeFrame(this, emitter, nativeOpcode, type, type);
    f.function = function;
    f.split = SplitCommon(f, IsNarrowType(type), 1) ||
              (simdWidth == 16 && platform.CoreFamily() < 11 && d.registerCount == 2 &&
               s.registerCount == 1 && !s.IsScalar());
    CompilerStatus status = f.OldValueMove(type == kTypeF ? kTypeUD : type);
    if (!StatusSucceeded(status)) return status;
    for (int half = 0; half < (f.split ? 2 : 1); ++half) {
        status = f.Emit(half, 1);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

CompilerStatus Kind16Instruction::EncodeConversion(NativeCodeEmitter* emitter,
                                                   uint32_t destinationType, uint32_t sourceType) {
    if ((simdWidth != 8 && simdWidth != 16) || !IsFrameType(destinationType) ||
        !IsFrameType(sourceType))
        return kStatusFailed;
    Kind16Frame f = MakeFrame(this, emitter, kOpMove, destinationType, sourceType);
    f.split = SplitCommon(f, IsNarrowType(destinationType) || IsNarrowType(sourceType), 1);
    CompilerStatus status = f.OldValueMove(destinationType == kTypeF ? kTypeD : destinationType);
    if (!StatusSucceeded(status)) return status;
    for (int half = 0; half < (f.split ? 2 : 1); ++half) {
        status = f.Emit(half, 1);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

CompilerStatus Kind16Instruction::EncodeTwoSource(NativeCodeEmitter* emitter,
                                                  uint32_t nativeOpcode, uint32_t type,
                                                  uint32_t function, bool swapped) {
    if ((simdWidth != 1 && simdWidth != 8 && simdWidth != 16) || !IsFrameType(type))
        return kStatusFailed;
    Kind16Frame f = MakeFrame(this, emitter, nativeOpcode, type, type);
    f.function = function;
    f.swapped = swapped;
    f.split = SplitCommon(f, IsNarrowType(type), 2);
    CompilerStatus status = EmitPredicatedTiedMoves(emitter);
    if (!StatusSucceeded(status)) return status;
    for (int half = 0; half < (f.split ? 2 : 1); ++half) {
        status = f.Emit(half, 2);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

CompilerStatus Kind16Instruction::EncodeImmediateLoad(NativeCodeEmitter* emitter) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    CompilerStatus status = EmitPredicatedTiedMoves(emitter);
    if (!StatusSucceeded(status)) return status;
    const uint32_t type = Destination(0).IsSaturated() ? kTypeF : kTypeUD;
    Kind16Frame f = MakeFrame(this, emitter, kOpMove, type, type);
    return f.Emit(0, 1);
}

CompilerStatus Kind16Instruction::EncodeRoundingWithFlag(NativeCodeEmitter* emitter,
                                                         uint32_t nativeOpcode) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    CompilerStatus status = EmitPredicatedTiedMoves(emitter);
    if (!StatusSucceeded(status)) return status;
    Kind16Frame f = MakeFrame(this, emitter, nativeOpcode, kTypeF, kTypeF);
    NativeInstructionWriter* w = f.w;
    w->ResetToNop();
    w->SetOpcode(nativeOpcode);
    f.Controls(0);
    w->SetConditionOrFunction(7);
    f.Predicate();
    // The round-increment flag: a predicated rounding reads and writes it.
    if (extraDestinationCount != 0) w->SetFlagRegister(ExtraDestination(0).value);
    f.Destination(0);
    const IROperand& s = Source(0);
    f.Source(0, 0, 0, s.IsNegated(), s.IsAbsolute());
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind16Instruction::EncodeQuadDifference(NativeCodeEmitter* emitter,
                                                       uint32_t element) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    CompilerStatus status = EmitPredicatedTiedMoves(emitter);
    if (!StatusSucceeded(status)) return status;
    Kind16Frame f = MakeFrame(this, emitter, kOpAdd, kTypeF, kTypeF);
    NativeInstructionWriter* w = f.w;
    w->ResetToNop();
    w->SetOpcode(kOpAdd);
    f.Controls(0);
    f.Predicate();
    f.Destination(0);
    const IROperand& s = Source(0);
    const uint32_t reg = emitter->HardwareRegister(s.value);
    const uint32_t own = s.subRegister & 0x7F;
    for (uint32_t n = 0; n < 2; ++n) {
        const uint32_t e = s.IsScalar() ? own : (n == 0 ? element : 0);
        w->SetSourceRegister(n, kFileGeneral, reg, e, kTypeF);
        w->SetSourceAbsolute(n, s.IsAbsolute() ? 1 : 0);
        const bool negate = s.IsNegated();
        w->SetSourceNegate(n, (n == 1 ? !negate : negate) ? 1 : 0);
        if (s.IsScalar())
            EncodeSourceRegion(w, n, 0, 1, 0);
        else
            EncodeSourceRegion(w, n, 4, 4, 0);
    }
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind16Instruction::EncodeMaskChain(NativeCodeEmitter* emitter) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t word = GetMaskWordIndex();
    const uint32_t d = emitter->HardwareRegister(Destination(0).value);
    CompilerStatus status = kStatusOk;
    if (Destination(0).value != Source(4).value) {
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(3);
        EncodeChannelControl(w, simdWidth == 16 ? 2 : 0);
        w->SetMaskControlEnum(1);
        w->SetDestinationRegister(kFileGeneral, d, 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(Source(4).value),
                             Source(4).subRegister & 0x7F, kTypeUD);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    bool anded = false;
    static const uint32_t kPairs[3][2] = {{1, 0}, {2, 1}, {3, 2}};
    for (const auto& pair : kPairs) {
        const IROperand& newer = Source(pair[0]);
        const IROperand& older = Source(pair[1]);
        if (newer.value == older.value) continue;
        w->ResetToNop();
        w->SetOpcode(kOpAnd);
        w->SetExecutionSize(0);
        w->SetMaskControlEnum(1);
        w->SetDestinationRegister(kFileGeneral, d, word, kTypeUW);
        w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(newer.value), word,
                             kTypeUW);
        const uint32_t running = anded ? d : emitter->HardwareRegister(older.value);
        w->SetSourceRegister(1, kFileGeneral, running, word, kTypeUW);
        EncodeSourceRegion(w, 1, 0, 1, 0);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
        anded = true;
    }
    if (!anded) {
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(0);
        w->SetMaskControlEnum(1);
        w->SetDestinationRegister(kFileGeneral, d, word, kTypeUW);
        w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(Source(0).value), word,
                             kTypeUW);
        status = emitter->AppendInstruction(w->instruction);
    }
    return status;
}

CompilerStatus Kind16Instruction::EncodeSelect(NativeCodeEmitter* emitter, uint32_t type) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    Kind16Frame f = MakeFrame(this, emitter, kOpSelect, type, type);
    bool split = false;
    if (simdWidth == 16) {
        const bool marked = specialSource[0] != 0 || specialSource[1] != 0;
        split = f.SpecialOption() && marked;
        if (Destination(0).HasHalfFlag())
            for (uint32_t s = 0; s < 2; ++s)
                if (Source(s).Packing() == 0) split = true;
    }
    f.split = split;
    NativeInstructionWriter* w = f.w;
    CompilerStatus status = kStatusOk;
    for (int half = 0; half < (split ? 2 : 1); ++half) {
        w->ResetToNop();
        w->SetOpcode(kOpSelect);
        if (split) {
            w->SetExecutionSize(3);
            uint32_t quarter;
            if (half == 0)
                quarter = channelGroup == 2 ? 2 : 0;
            else
                quarter = channelGroup == 0 ? 1 : channelGroup == 1 ? 0 : 3;
            w->SetChannelQuarter(quarter);
        } else {
            w->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
            EncodeChannelControl(w, simdWidth == 16 ? 2 : ((flags & 0x08) ? 1 : 0));
        }
        w->SetMaskControlEnum(KindMaskMode(flags));
        w->SetPredicate(1, GetIndirectAddressComponent() & 1);
        w->SetFlagRegister(ExtraSource(0).value);
        f.Destination(half);
        for (uint32_t s = 0; s < 2; ++s) {
            const IROperand& o = Source(s);
            f.Source(s, o.IsImmediate() ? 1 : s, half, o.IsNegated(), o.IsAbsolute());
        }
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

namespace {

// ADD of two UD sources into destination 0 (carry encoders).
void PlainAdd(Kind16Instruction* in, NativeCodeEmitter* emitter, NativeInstructionWriter* w,
              bool negateSource1) {
    w->ResetToNop();
    w->SetOpcode(kOpAdd);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(in->simdWidth));
    in->EncodeChannelControl(w, in->simdWidth == 16 ? 2 : 0);
    w->SetMaskControlEnum(in->AllChannels() ? 1 : 0);
    w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(in->Destination(0).value),
                              in->Destination(0).subRegister & 0x7F, kTypeUD);
    for (uint32_t s = 0; s < 2; ++s) {
        const IROperand& o = in->Source(s);
        const bool negate = o.IsNegated() != (s == 1 && negateSource1);
        if (o.IsImmediate()) {
            w->SetSourceImmediate(1, negate ? 0u - o.value : o.value, kTypeUD);
            continue;
        }
        w->SetSourceRegister(s, kFileGeneral, emitter->HardwareRegister(o.value),
                             o.subRegister & 0x7F, kTypeUD);
        w->SetSourceNegate(s, negate ? 1 : 0);
        if (o.IsScalar()) EncodeSourceRegion(w, s, 0, 1, 0);
    }
}

}  // namespace

CompilerStatus Kind16Instruction::EncodeCarryOut(NativeCodeEmitter* emitter) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    NativeInstructionWriter* w = emitter->RegionWriter();
    PlainAdd(this, emitter, w, opcode == 379);
    if (extraDestinationCount != 0 && ExtraDestination(0).registerCount != 0) {
        w->SetFlagRegister(ExtraDestination(0).value);
        w->SetConditionOrFunction(8);
    }
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind16Instruction::EncodeCarryIn(NativeCodeEmitter* emitter) {
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    NativeInstructionWriter* w = emitter->RegionWriter();
    PlainAdd(this, emitter, w, opcode == 380);
    CompilerStatus status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    w->ResetToNop();
    w->SetOpcode(kOpAdd);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
    EncodeChannelControl(w, simdWidth == 16 ? 2 : 0);
    w->SetMaskControlEnum(AllChannels() ? 1 : 0);
    w->SetPredicate(1, 0);
    w->SetFlagRegister(ExtraSource(0).value);
    const uint32_t d = emitter->HardwareRegister(Destination(0).value);
    const uint32_t e = Destination(0).subRegister & 0x7F;
    w->SetDestinationRegister(kFileGeneral, d, e, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, d, e, kTypeUD);
    w->SetSourceImmediate(1, opcode == 378 ? 1u : 0xFFFFFFFFu, kTypeD);
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind16Instruction::EncodePlane(NativeCodeEmitter* emitter, uint32_t element) {
    NativeInstructionWriter* w = emitter->RegionWriter();
    w->ResetToNop();
    w->SetOpcode(kOpPlane);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
    EncodeChannelControl(w, simdWidth == 16 ? 2 : 0);
    const IROperand& d = Destination(0);
    w->SetSaturate(d.IsSaturated() ? 1 : 0);
    w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(d.value), 0, kTypeF);
    w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(Source(0).value), element,
                         kTypeF);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceRegister(1, kFileGeneral, emitter->HardwareRegister(Source(1).value), 0, kTypeF);
    if (simdWidth != 8 && simdWidth != 16) return kStatusFailed;
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind16Instruction::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    const uint32_t op = opcode;
    if (op == 250) return EncodeImmediateLoad(emitter);
    if (op == 251) return EncodeOneSource(emitter, kOpLeadingZeros, kTypeUD);
    if (op >= 252 && op <= 269) {
        static const uint8_t kTypes[18][2] = {
            {kTypeD, kTypeF},  {kTypeF, kTypeD},  {kTypeF, kTypeD},  {kTypeF, kTypeD},
            {kTypeF, kTypeD},  {kTypeUD, kTypeF}, {kTypeF, kTypeUD}, {kTypeF, kTypeUD},
            {kTypeF, kTypeUD}, {kTypeF, kTypeUD}, {kTypeW, kTypeF},  {kTypeF, kTypeW},
            {kTypeB, kTypeF},  {kTypeF, kTypeB},  {kTypeUW, kTypeF}, {kTypeF, kTypeUW},
            {kTypeUB, kTypeF}, {kTypeF, kTypeUB}};
        return EncodeConversion(emitter, kTypes[op - 252][0], kTypes[op - 252][1]);
    }
    if (op >= 270 && op <= 299)
        return EncodeConversion(emitter, kKind16IntegerConversions[op - 270][0],
                                kKind16IntegerConversions[op - 270][1]);
    if (op >= 300 && op <= 306) {
        static const uint8_t kMoves[7] = {kTypeD, kTypeUD, kTypeW, kTypeUW,
                                          kTypeB, kTypeUB, kTypeF};
        return EncodeOneSource(emitter, kOpMove, kMoves[op - 300]);
    }
    switch (op) {
        case 307: return EncodeMathFunction(7, emitter);
        case 308: return EncodeMathFunction(3, emitter);
        case 310: return EncodeMathFunction(2, emitter);
        case 311: return EncodeMathFunction(1, emitter);
        case 316: return EncodeMathFunction(5, emitter);
        case 317: return EncodeMathFunction(6, emitter);
        case 318: return EncodeMathFunction(4, emitter);
        case 309: return EncodeOneSource(emitter, kOpFrac, kTypeF);
        case 312: return EncodeRoundingWithFlag(emitter, kOpRoundEven);
        case 314: return EncodeRoundingWithFlag(emitter, 0x44);
        case 315: return EncodeRoundingWithFlag(emitter, kOpRoundZero);
        case 313: return EncodeOneSource(emitter, kOpRoundDown, kTypeF);
        case 319: return EncodeQuadDifference(emitter, 1);
        case 320: return EncodeQuadDifference(emitter, 2);
        case 321: return EncodeOneSource(emitter, kOpNot, kTypeUD);
        case 334: return EncodeTwoSource(emitter, kOpAnd, kTypeUD);
        case 335: return EncodeMaskChain(emitter);
        case 336: return EncodeTwoSource(emitter, kOpOr, kTypeUD);
        case 337: return EncodeTwoSource(emitter, kOpAsr, kTypeD);
        case 338: return EncodeTwoSource(emitter, kOpShl, kTypeUD);
        case 339: return EncodeTwoSource(emitter, kOpShr, kTypeUD);
        case 340: return EncodeTwoSource(emitter, kOpXor, kTypeUD);
        case 341: return EncodeTwoSource(emitter, kOpAdd, kTypeF);
        case 342: return EncodeTwoSource(emitter, kOpMultiply, kTypeF);
        case 343: return EncodeMathFunction2(10, kTypeF, emitter);
        case 344: case 396: return EncodeTwoSource(emitter, kOpAdd, kTypeD);
        case 345: case 346: return EncodeTwoSource(emitter, kOpAdd, kTypeUD);
        case 347: return EncodeTwoSource(emitter, kOpAdd, kTypeW);
        case 348: case 349: return EncodeTwoSource(emitter, kOpAdd, kTypeUW);
        case 350: return EncodeTwoSource(emitter, kOpAdd, kTypeB);
        case 351: case 352: return EncodeTwoSource(emitter, kOpAdd, kTypeUB);
        case 353: return EncodeTwoSource(emitter, kOpMultiply, kTypeW);
        case 354: return EncodeTwoSource(emitter, kOpMultiply, kTypeUW);
        case 355: return EncodeTwoSource(emitter, kOpMultiply, kTypeB);
        case 356: return EncodeTwoSource(emitter, kOpMultiply, kTypeUB);
        case 359: return EncodeMathFunction2(12, kTypeD, emitter);
        case 360: return EncodeMathFunction2(13, kTypeD, emitter);
        case 361: return EncodeMathFunction2(12, kTypeUD, emitter);
        case 362: return EncodeMathFunction2(13, kTypeUD, emitter);
        case 363: return EncodeThreeSource(kOpMultiplyAdd, emitter);
        case 371: case 372: return kStatusOk;
        case 373: return EncodeSelect(emitter, kTypeF);
        case 374: return EncodeSelect(emitter, kTypeD);
        case 375: return EncodeSelect(emitter, kTypeUD);
        case 377: case 379: return EncodeCarryOut(emitter);
        case 378: case 380: return EncodeCarryIn(emitter);
        case 703: return EncodePlane(emitter, 0);
        case 704: return EncodePlane(emitter, 4);
        default: return kStatusFailed;
    }
}
