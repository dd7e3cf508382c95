#include "compiler/ir/ir_kind16_double.h"

#include "compiler/ir/backend_compile_options.h"
#include "compiler/ir/ir_double_pack.h"
#include "compiler/ir/native_sequence.h"
#include "compiler/ir/value_sets.h"
#include "compiler/native/encoding_constants.h"

namespace {

constexpr uint32_t kConditionZero = 1;

// One pass p of a double-precision instruction: the four doubles of
// register + p, 8 channels of 32 bits (4 channels when narrow).
class DoublePass {
  public:
    DoublePass(IRInstruction* in, NativeCodeEmitter* emitter, bool narrow)
        : q(in, emitter), in(in), narrow(narrow) {}

    void Begin(uint32_t opcode, uint32_t p) {
        q.Begin(opcode, narrow ? 2 : 3, in->channelGroup);
        q.w->SetNibbleControl(p);
    }
    void Dst(const IROperand& d, uint32_t p, uint32_t type = kTypeDF, uint32_t stride = 1) {
        q.Dst(q.Reg(d) + p, 0, type, stride);
        q.w->SetSaturate(d.IsSaturated() ? 1 : 0);
    }
    void Src(uint32_t n, const IROperand& o, uint32_t p) {
        if (o.IsImmediate()) {
            q.SrcImm(n, o.value, kTypeUD);
            return;
        }
        if (o.IsScalar()) {
            if (narrow)
                q.SrcScalar(n, q.Reg(o), o.subRegister & 0x7F, kTypeDF);
            else
                q.Src(n, q.Reg(o), o.subRegister & 0x7F, kTypeDF, 0, 2, 1);
        } else {
            q.Src(n, q.Reg(o) + p, o.subRegister & 0x7F, kTypeDF);
        }
        q.w->SetSourceNegate(n, o.IsNegated() ? 1 : 0);
        q.w->SetSourceAbsolute(n, o.IsAbsolute() ? 1 : 0);
    }

    NativeSequence q;
    IRInstruction* in;
    bool narrow;
};

}  // namespace

bool Kind16AltInstruction9::HasSourceDestinationOverlap() {
    if (opcode == 579 || opcode == 581 || opcode == 584 || opcode == 585) return true;
    // A conversion to double writes its first scratch register before it
    // reads the source's upper channels: the scratch must not share the
    // source's register.
    if (Between(opcode, 593, 597) || opcode == 600 || opcode == 601) return true;
    return IRInstruction::HasSourceDestinationOverlap();
}

uint32_t Kind16AltInstruction9::GetDestinationRegisterClass(uint32_t i, uint32_t upper) {
    if ((Between(opcode, 593, 597) || opcode == 600 || opcode == 601) && i == 1) return 1;
    if (Between(opcode, 588, 592) || opcode == 598 || opcode == 599)
        return channelGroup <= 3 ? 2u + channelGroup : 1u;
    return IRInstruction::GetDestinationRegisterClass(i, upper);
}

CompilerStatus Kind16AltInstruction9::SetupKind(uint32_t n) {
    const uint8_t full = static_cast<uint8_t>(n), half = static_cast<uint8_t>(n / 2);
    uint8_t sources = 0, destinations = 1, extraSources = 0, extraDestinations = 0;
    const bool fromDouble = Between(opcode, 588, 592) || opcode == 598 || opcode == 599;
    const bool toDouble = Between(opcode, 593, 597) || opcode == 600 || opcode == 601;
    switch (opcode) {
        case 577:
            sources = 1;
            break;
        case 578:
            sources = 3;
            extraDestinations = 1;
            break;
        case 579:
            sources = 3;
            break;
        case 580:
        case 584:
        case 585:
            sources = 2;
            break;
        case 581:
            sources = 3;
            break;
        case 587:
            sources = 2;
            extraSources = 1;
            break;
        default:
            if (!fromDouble && !toDouble) return kStatusFailed;
            sources = 1;
            destinations = 2;
            break;
    }
    const CompilerStatus status =
        AllocateOperands(sources, destinations, extraSources, extraDestinations);
    if (!StatusSucceeded(status)) return status & ~1u;
    // The add keeps room for a third source.
    if (opcode == 579) sourceCount = 2;
    for (uint32_t s = 0; s < sourceCount; ++s) Source(s).registerCount = full;
    Destination(0).registerCount = full;
    if (opcode == 578) Source(0).registerCount = half;
    if (fromDouble) Destination(0).registerCount = half;
    if (toDouble) Source(0).registerCount = half;
    if (fromDouble || toDouble) Destination(1).registerCount = 2;
    if (extraDestinations != 0) ExtraDestination(0).registerCount = 1;
    if (extraSources != 0) ExtraSource(0).registerCount = 1;
    return kStatusOk;
}

CompilerStatus Kind16AltInstruction9::EncodeDoubleBinary(NativeCodeEmitter* emitter,
                                                         uint32_t nativeOpcode) {
    DoublePass d(this, emitter, UsesNarrowDoubleExecution());
    const uint32_t sources = nativeOpcode == kOpMove ? 1 : 2;
    for (uint32_t p = 0; p < 2; ++p) {
        d.Begin(nativeOpcode, p);
        d.q.Mask(AllChannels() ? 1 : 0);
        if (nativeOpcode == kOpSelect && extraSourceCount != 0) {
            d.q.w->SetPredicate(1, 0);
            d.q.w->SetFlagRegister(ExtraSource(0).value);
        }
        d.Dst(Destination(0), p);
        for (uint32_t s = 0; s < sources; ++s) d.Src(s, Source(s), p);
        if (!StatusSucceeded(d.q.Append())) return d.q.status;
    }
    return d.q.status;
}

CompilerStatus Kind16AltInstruction9::EncodeDoubleMinMax(NativeCodeEmitter* emitter,
                                                         uint32_t condition) {
    DoublePass d(this, emitter, UsesNarrowDoubleExecution());
    for (uint32_t p = 0; p < 2; ++p) {
        d.Begin(kOpSelect, p);
        d.q.w->SetConditionOrFunction(condition);
        d.q.w->SetFlagRegister(0);
        d.Dst(Destination(0), p);
        d.Src(0, Source(0), p);
        d.Src(1, Source(1), p);
        if (!StatusSucceeded(d.q.Append())) return d.q.status;
    }
    return d.q.status;
}

CompilerStatus Kind16AltInstruction9::EncodeDoubleMad(NativeCodeEmitter* emitter) {
    const bool narrow = UsesNarrowDoubleExecution();
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    CompilerStatus status = kStatusOk;
    for (uint32_t p = 0; p < 2; ++p) {
        w->ResetToThreeSource();
        w->SetOpcode(kOpMultiplyAdd);
        w->SetExecutionSize(narrow ? 2 : 3);
        w->SetChannelQuarter(channelGroup);
        w->SetNibbleControl(p);
        w->SetMaskControlEnum(0);
        const IROperand& dst = Destination(0);
        w->SetThreeSourceDestination(0, emitter->HardwareRegister(dst.value) + p, 0, kTypeDF);
        w->SetSaturate(dst.IsSaturated() ? 1 : 0);
        // The hardware adds source 0 to the product of sources 1 and 2.
        for (uint32_t k = 0; k < 3; ++k) {
            const IROperand& o = Source(k);
            const uint32_t n = (k + 1) % 3;
            w->SetThreeSourceNegate(n, o.IsNegated() ? 1 : 0);
            w->SetThreeSourceAbsolute(n, o.IsAbsolute() ? 1 : 0);
            w->SetThreeSourceRegister(n, kFileGeneral,
                                      emitter->HardwareRegister(o.value) + (o.IsScalar() ? 0 : p),
                                      o.subRegister & 0x7F, kTypeDF);
            if (o.IsScalar()) w->SetThreeSourceReplicate(n, 1);
        }
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

CompilerStatus Kind16AltInstruction9::EncodeDoubleConditionalSelect(NativeCodeEmitter* emitter) {
    if (extraDestinationCount == 0) return kStatusFailed;
    const uint32_t flag = ExtraDestination(0).value;
    NativeSequence q(this, emitter);
    q.Begin(kOpCompare, ExecutionSizeCodeForWidth(simdWidth), channelGroup);
    q.w->SetConditionOrFunction(kConditionZero);
    q.w->SetFlagRegister(flag);
    if (HasCompileOption(emitter->GetBackendContext(), kOptionThreadSwitch))
        q.w->SetThreadControl(2);
    q.DstArch(kArchNull, 0, kTypeUD);
    q.SrcOperand(0, Source(0), kTypeUD);
    q.SrcImm(1, 0, kTypeUD);
    if (!StatusSucceeded(q.Append())) return q.status;
    // A zero condition takes source 2, any other source 1.
    DoublePass d(this, emitter, UsesNarrowDoubleExecution());
    for (uint32_t p = 0; p < 2; ++p) {
        d.Begin(kOpSelect, p);
        d.q.w->SetPredicate(1, 0);
        d.q.w->SetFlagRegister(flag);
        d.Dst(Destination(0), p);
        d.Src(0, Source(2), p);
        d.Src(1, Source(1), p);
        if (!StatusSucceeded(d.q.Append())) return d.q.status;
    }
    return d.q.status;
}

CompilerStatus Kind16AltInstruction9::EncodeToDouble(NativeCodeEmitter* emitter) {
    struct Row {
        uint16_t opcode;
        uint8_t intermediate, source, vertical, width, horizontal, step;
    };
    static const Row kRows[] = {
        {593, kTypeF, kTypeF, 4, 4, 1, 4},     {594, kTypeUD, kTypeUD, 4, 4, 1, 4},
        {595, kTypeD, kTypeD, 4, 4, 1, 4},     {596, kTypeD, kTypeW, 8, 4, 2, 8},
        {597, kTypeUD, kTypeUW, 8, 4, 2, 8},   {600, kTypeD, kTypeB, 16, 4, 4, 16},
        {601, kTypeUD, kTypeUB, 16, 4, 4, 16},
    };
    const Row* row = nullptr;
    for (const Row& r : kRows)
        if (r.opcode == opcode) row = &r;
    if (row == nullptr) return kStatusFailed;
    const bool narrow = UsesNarrowDoubleExecution();
    NativeSequence q(this, emitter);
    const IROperand& s = Source(0);
    const IROperand& scratch = Destination(1);
    // Each 32-bit value into every other dword of the scratch registers.
    for (uint32_t r = 0; r < scratch.registerCount; ++r) {
        q.Begin(kOpMove, 2, 0);
        q.Mask(1);
        q.Dst(q.Reg(scratch) + r, 0, row->intermediate, 2);
        if (s.IsScalar())
            q.SrcScalar(0, q.Reg(s), s.subRegister & 0x7F, row->source);
        else
            q.Src(0, q.Reg(s), r * row->step, row->source, row->vertical, row->width,
                  row->horizontal);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    DoublePass d(this, emitter, narrow);
    for (uint32_t p = 0; p < 2; ++p) {
        d.Begin(kOpMove, p);
        d.Dst(Destination(0), p);
        if (narrow)
            d.q.Src(0, d.q.Reg(scratch) + p, 0, row->intermediate, 8, 4, 2);
        else
            d.q.Src(0, d.q.Reg(scratch) + p, 0, row->intermediate, 8, 8, 1);
        d.q.w->SetSourceNegate(0, s.IsNegated() ? 1 : 0);
        d.q.w->SetSourceAbsolute(0, s.IsAbsolute() ? 1 : 0);
        if (!StatusSucceeded(d.q.Append())) return d.q.status;
    }
    return d.q.status;
}

CompilerStatus Kind16AltInstruction9::EncodeFromDouble(NativeCodeEmitter* emitter) {
    uint32_t intermediate, final;
    switch (opcode) {
        case 588:
            intermediate = kTypeF;
            final = kTypeF;
            break;
        case 589:
            intermediate = kTypeUD;
            final = kTypeUD;
            break;
        case 590:
            intermediate = kTypeD;
            final = kTypeD;
            break;
        case 591:
            intermediate = kTypeD;
            final = kTypeW;
            break;
        case 592:
            intermediate = kTypeUD;
            final = kTypeUW;
            break;
        case 598:
            intermediate = kTypeD;
            final = kTypeB;
            break;
        case 599:
            intermediate = kTypeUD;
            final = kTypeUB;
            break;
        default:
            return kStatusFailed;
    }
    const bool narrow = UsesNarrowDoubleExecution();
    const IROperand& d0 = Destination(0);
    const IROperand& scratch = Destination(1);
    DoublePass d(this, emitter, narrow);
    for (uint32_t p = 0; p < 2; ++p) {
        d.Begin(kOpMove, p);
        d.q.Dst(d.q.Reg(scratch) + p, 0, intermediate, narrow ? 2 : 1);
        d.q.w->SetSaturate(d0.IsSaturated() ? 1 : 0);
        d.Src(0, Source(0), p);
        if (!StatusSucceeded(d.q.Append())) return d.q.status;
    }
    NativeSequence q(this, emitter);
    q.Begin(kOpMove, ExecutionSizeCodeForWidth(simdWidth), channelGroup);
    q.Dst(q.Reg(d0), 0, final, KindElementFactor(final));
    q.w->SetSaturate(d0.IsSaturated() ? 1 : 0);
    q.Src(0, q.Reg(scratch), Source(0).subRegister & 0x7F, intermediate, 8, 4, 2);
    return q.Append();
}

CompilerStatus Kind16AltInstruction9::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    switch (opcode) {
        case 577:
            return EncodeDoubleBinary(emitter, kOpMove);
        case 579:
            return EncodeDoubleBinary(emitter, kOpAdd);
        case 580:
            return EncodeDoubleBinary(emitter, kOpMultiply);
        case 587:
            return EncodeDoubleBinary(emitter, kOpSelect);
        case 578:
            return EncodeDoubleConditionalSelect(emitter);
        case 581:
            return EncodeDoubleMad(emitter);
        case 584:
            return EncodeDoubleMinMax(emitter, kConditionLess);
        case 585:
            return EncodeDoubleMinMax(emitter, kConditionGreaterOrEqual);
        default:
            break;
    }
    if (Between(opcode, 588, 592) || opcode == 598 || opcode == 599)
        return EncodeFromDouble(emitter);
    if (Between(opcode, 593, 597) || opcode == 600 || opcode == 601) return EncodeToDouble(emitter);
    return kStatusFailed;
}

// ---- Family 10: the 64-bit constant ----

namespace {
constexpr uint32_t kOpMove64Immediate = 0x0a;
}  // namespace

CompilerStatus Kind16AltInstruction10::SetupKind(uint32_t n) {
    if (opcode != 604) return Kind16AltInstruction9::SetupKind(n);
    sourceCount = 2;
    destinationCount = 1;
    extraSourceCount = predicated != 0 ? 1 : 0;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    Destination(0).registerCount = static_cast<uint8_t>(n);
    return kStatusOk;
}

CompilerStatus Kind16AltInstruction10::Encode(IREmitter* irEmitter) {
    if (opcode != 604) return Kind16AltInstruction9::Encode(irEmitter);
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    return EncodeConstant64(emitter);
}

CompilerStatus Kind16AltInstruction10::EncodeConstant64(NativeCodeEmitter* emitter) {
    NativeSequence q(this, emitter);
    const IROperand& d = Destination(0);
    for (uint32_t i = 0; i < 2; ++i) {
        q.Begin(kOpMove64Immediate, 2, channelGroup);
        q.Mask(0);
        q.w->SetNibbleControl(i);
        q.w->SetSaturate(d.IsSaturated() ? 1 : 0);
        q.w->SetDestinationRegister(kFileGeneral, q.Reg(d) + i, 0, kTypeDF);
        // Source 1's file first: where the encoding keeps it in the upper
        // half (family 11 on), the 64-bit immediate takes those bits, and
        // setting the file after it cleared two bits of the constant's low word.
        q.w->SetSourceRegisterFile(1, kFileArchitecture);
        q.w->SetSourceImmediate64(0, Source(1).value, Source(0).value, kTypeF);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    return q.status;
}

void Kind16AltInstruction10::AddDestinationsToRegisterSet(uint32_t divisor, BitSet* set,
                                                          uint32_t* changed) {
    if (opcode != 604) {
        Kind16AltInstruction9::AddDestinationsToRegisterSet(divisor, set, changed);
        return;
    }
    if (sourceCount != 0 && !LowHalfHasProperty(this, divisor, set)) return;
    if (destinationCount != 0) AddRegisterOf(set, Destination(0), changed);
}

CompilerStatus CreateKind16AltInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                          uint32_t n, IRInstruction** out,
                                          CompilerPlatformRecord platform) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (!IsKnownCoreFamily(family)) return kStatusFailed;
    Kind16AltInstruction9* instruction = nullptr;
    if (family == 9)
        instruction =
            NewArenaInstruction<Kind16AltInstruction9>(arena, simdWidth, opcode, platform);
    else if (family == 10)
        instruction =
            NewArenaInstruction<Kind16AltInstruction10>(arena, simdWidth, opcode, platform);
    else
        instruction =
            NewArenaInstruction<Kind16AltInstruction11>(arena, simdWidth, opcode, platform);
    if (instruction == nullptr) return kStatusOutOfMemory;
    const CompilerStatus status =
        AdoptSetUpInstruction(instruction, instruction->SetupKind(n), out);
    if (*out != nullptr) WriteWholeDestinations(*out);
    return status;
}

// ---- Double-precision compare ----

CompilerStatus Kind17AltInstruction9::SetupKind(uint32_t n) {
    if (opcode != 586) return kStatusFailed;
    sourceCount = 2;
    extraDestinationCount = 1;
    if (writesRegister != 0) destinationCount = 1;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    for (uint32_t s = 0; s < 2; ++s) Source(s).registerCount = static_cast<uint8_t>(n);
    if (writesRegister != 0) Destination(0).registerCount = static_cast<uint8_t>(n / 2);
    ExtraDestination(0).registerCount = 1;
    return kStatusOk;
}

CompilerStatus Kind17AltInstruction9::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr || opcode != 586 || extraDestinationCount == 0) return kStatusFailed;
    // Compare kinds 1-6 (greater, equal, greater or equal, less, not equal,
    // less or equal) as conditional modifiers.
    static const uint8_t kModifiers[7] = {0, 3, 1, 4, 5, 2, 6};
    const uint32_t code = GetCondition();
    if (code < 1 || code > 6) return kStatusFailed;
    const bool narrow = emitter->RegionWriter()->MatchesCoreFamily(10);
    const uint32_t flag = ExtraDestination(0).value;
    DoublePass d(this, emitter, narrow);
    for (uint32_t p = 0; p < 2; ++p) {
        d.Begin(kOpCompare, p);
        d.q.w->SetConditionOrFunction(kModifiers[code]);
        if (HasCompileOption(emitter->GetBackendContext(), kOptionThreadSwitch))
            d.q.w->SetThreadControl(2);
        d.q.w->SetFlagRegister(flag);
        d.q.DstArch(kArchNull, 0, kTypeDF);
        d.Src(0, Source(0), p);
        d.Src(1, Source(1), p);
        if (!StatusSucceeded(d.q.Append())) return d.q.status;
    }
    if (writesRegister == 0 || destinationCount == 0) return d.q.status;
    NativeSequence q(this, emitter);
    const uint32_t size = ExecutionSizeCodeForWidth(simdWidth);
    return q.FlagMask(size, channelGroup, q.Reg(Destination(0)), flag);
}

CompilerStatus CreateKind17AltInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                          uint32_t n, uint8_t booleanResult, IRInstruction** out,
                                          CompilerPlatformRecord platform) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (!IsKnownCoreFamily(family)) return kStatusFailed;
    Kind17AltInstruction9* instruction =
        family <= 10 ? NewArenaInstruction<Kind17AltInstruction9>(arena, simdWidth, opcode,
                                                                  booleanResult, platform)
                     : NewArenaInstruction<Kind17AltInstruction11>(arena, simdWidth, opcode,
                                                                   booleanResult, platform);
    if (instruction == nullptr) return kStatusOutOfMemory;
    return AdoptSetUpInstruction(instruction, instruction->SetupKind(n), out);
}
