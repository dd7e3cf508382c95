// The 64-bit integer operations of the second kind-16 chain on families 11,
// 12 and next: one 8-channel instruction over register pairs for the moves,
// adds, bit operations, shifts, minimum and maximum; the compare-select as a
// compare into the instruction's flag and a select on it; conversions to and
// from the 64-bit types as one or two moves, the narrowing ones through the
// 64-bit scratch destination.
#include "compiler/ir/bit_set.h"
#include "compiler/ir/double_macro_sequence.h"
#include "compiler/ir/ir_double_pack.h"
#include "compiler/ir/ir_kind16_double.h"
#include "compiler/ir/native_sequence.h"
#include "compiler/native/encoding_constants.h"

namespace {

bool InRange(uint32_t v, uint32_t low, uint32_t high) {
    return v >= low && v <= high;
}

uint32_t TypeBytes(uint32_t type) {
    switch (type) {
        case kTypeUW:
        case kTypeW:
            return 2;
        case kTypeUB:
        case kTypeB:
            return 1;
        case kTypeDF:
        case kTypeUQ:
        case kTypeQ:
            return 8;
        default:
            return 4;
    }
}

bool IsByteType(uint32_t type) {
    return type == kTypeUB || type == kTypeB;
}

// The products whose conversions from narrow types go through a 32-bit
// intermediate at stride 2 and two 4-channel moves.
bool SplitsConversions(uint32_t productCode) {
    return productCode == 17 || productCode == 19 || productCode == 20;
}

// A source read in its element size's region: <8;8,1> for 32-bit, <16;8,2>
// for 16-bit, <32;8,4> for 8-bit, <4;4,1> for 64-bit elements; the scalar
// region for a scalar operand.
void SizedSource(NativeSequence& q, uint32_t n, const IROperand& o, uint32_t type) {
    q.SrcOperandAt(n, o, type, q.Reg(o), o.subRegister & 0x7F);
    if (o.IsScalar()) return;
    switch (TypeBytes(type)) {
        case 8:
            EncodeSourceRegion(q.w, n, 4, 4, 1);
            break;
        case 2:
            EncodeSourceRegion(q.w, n, 16, 8, 2);
            break;
        case 1:
            EncodeSourceRegion(q.w, n, 32, 8, 4);
            break;
        default:
            EncodeSourceRegion(q.w, n, 8, 8, 1);
            break;
    }
}

constexpr uint8_t kNarrowTargets[6] = {kTypeD, kTypeUD, kTypeW, kTypeUW, kTypeB, kTypeUB};

}  // namespace

namespace {

// The double division and square-root macros.
bool IsDoubleMacro(uint32_t opcode) {
    return opcode == 706 || opcode == 707;
}

}  // namespace

bool Kind16AltInstruction11::IsPureComputation() {
    return !IsDoubleMacro(opcode) && Kind16AltInstruction10::IsPureComputation();
}

bool Kind16AltInstruction11::IsNonCopyInstruction() {
    return !IsDoubleMacro(opcode) && Kind16AltInstruction10::IsNonCopyInstruction();
}

bool Kind16AltInstruction11::IsFixedRegisterDestination(uint32_t i) {
    if (IsDoubleMacro(opcode)) return i != 0;
    if (opcode == 673 || opcode == 674 || InRange(opcode, 679, 692) || opcode == 697 ||
        opcode == 698)
        return i == 1;
    return Kind16AltInstruction10::IsFixedRegisterDestination(i);
}

uint32_t Kind16AltInstruction11::GetDestinationRegisterClass(uint32_t i, uint32_t upper) {
    const bool every =
        InRange(opcode, 681, 692) || opcode == 697 || opcode == 698 || IsDoubleMacro(opcode);
    const bool scratch =
        (opcode == 673 || opcode == 674 || opcode == 679 || opcode == 680) && i == 1;
    if (every || scratch) return channelGroup <= 3 ? 2u + channelGroup : 1u;
    return Kind16AltInstruction10::GetDestinationRegisterClass(i, upper);
}

CompilerStatus Kind16AltInstruction11::SetupKind(uint32_t n) {
    struct Layout {
        uint8_t sources;
        uint8_t sourceCounts[3];
        uint8_t destinations;
        uint8_t destinationCounts[2];
        uint8_t extraDestinations;
    };
    const uint32_t op = opcode;
    if (IsDoubleMacro(op)) {
        const CompilerStatus status = AllocateOperands(4, op == 706 ? 7 : 6, 0, 1);
        if (!StatusSucceeded(status)) return status & ~1u;
        for (uint32_t s = 0; s < sourceCount; ++s)
            Source(s).registerCount = static_cast<uint8_t>(n);
        for (uint32_t d = 0; d < destinationCount; ++d)
            Destination(d).registerCount = static_cast<uint8_t>(n);
        ExtraDestination(0).registerCount = 1;
        return status;
    }
    Layout l{};
    if (InRange(op, 593, 597))
        l = {1, {1}, 1, {2}, 0};
    else if (op == 600 || op == 601)
        l = {1, {1}, 2, {2, 1}, 0};
    else if (InRange(op, 669, 672) || InRange(op, 675, 678) || op == 695 || op == 696)
        l = {1, {1}, 1, {2}, 0};
    else if (op == 673 || op == 674 || op == 679 || op == 680)
        l = {1, {1}, 2, {2, 1}, 0};
    else if (op == 651 || op == 652 || op == 693 || op == 694 || InRange(op, 699, 702))
        l = {1, {2}, 1, {2}, 0};
    else if (op == 653)
        l = {3, {1, 2, 2}, 1, {2}, 1};
    else if (InRange(op, 656, 668))
        l = {2, {2, 2}, 1, {2}, 0};
    else if (InRange(op, 681, 692) || op == 697 || op == 698)
        l = {1, {2}, 2, {1, 2}, 0};
    else
        return Kind16AltInstruction10::SetupKind(n);
    const CompilerStatus status =
        AllocateOperands(l.sources, l.destinations, 0, l.extraDestinations);
    if (!StatusSucceeded(status)) return status & ~1u;
    for (uint32_t s = 0; s < l.sources; ++s) Source(s).registerCount = l.sourceCounts[s];
    for (uint32_t d = 0; d < l.destinations; ++d)
        Destination(d).registerCount = l.destinationCounts[d];
    if (l.extraDestinations != 0) ExtraDestination(0).registerCount = 1;
    return status;
}

CompilerStatus Kind16AltInstruction11::Simplify(IRInstruction** replacement, IRUseDefTable* table,
                                                ConstantValueMap* map, SimplifyContext* context) {
    if (opcode < 651 || opcode > 702)
        return Kind16AltInstruction10::Simplify(replacement, table, map, context);
    *replacement = nullptr;
    if (opcode != 656 && opcode != 659) return kStatusOk;
    const uint32_t dataType = opcode == 656 ? kIRTypeS64 : kIRTypeU64;
    for (uint32_t i = 1; i < sourceCount; ++i) {
        IROperand& s = Source(i);
        if (s.IsImmediate()) continue;
        uint32_t found = 0, value = 0;
        const CompilerStatus status =
            GetSourceConstantValue(i, dataType, s.IsAbsolute(), s.IsNegated(), map, &found, &value);
        if (!StatusSucceeded(status)) return status;
        if (found == 0) break;
        if (table != nullptr) UnregisterSourceUse(i, table);
        s.registerCount = 0;
        s.flags = static_cast<uint8_t>((s.flags & ~(kOperandAbsolute | kOperandNegate)) |
                                       kOperandImmediate);
        s.value = value;
    }
    return kStatusOk;
}

void Kind16AltInstruction11::AddDestinationsToRegisterSet(uint32_t divisor, BitSet* set,
                                                          uint32_t* changed) {
    const uint32_t op = opcode;
    const bool additive = InRange(op, 656, 662) || op == 664;
    if (op != 652 && !additive && op != 663 && op != 666) {
        Kind16AltInstruction10::AddDestinationsToRegisterSet(divisor, set, changed);
        return;
    }
    // An operand is off when its value may not be a multiple of the divisor.
    auto off = [&](const IROperand& o) {
        if (o.IsImmediate()) return divisor == 0 || o.value % divisor != 0;
        return o.registerCount != 0 && set->TestBit(o.value);
    };
    auto absent = [](const IROperand& o) { return !o.IsImmediate() && o.registerCount == 0; };
    bool joins = false;
    if (op == 652) {
        if (sourceCount != 0 && absent(Source(0))) return;
        joins = sourceCount == 0 || off(Source(0));
    } else if (sourceCount < 2) {
        joins = true;
    } else if (absent(Source(1))) {
        return;
    } else if (op == 663) {
        joins = off(Source(0)) && off(Source(1));
    } else if (op == 666) {
        // A shift left by at least k keeps a multiple of 2^k.
        const IROperand& count = Source(1);
        const bool power = divisor != 0 && (divisor & (divisor - 1)) == 0;
        uint32_t k = 0;
        while (power && (1u << k) < divisor) ++k;
        joins = off(Source(0)) && !(power && count.IsImmediate() && count.value >= k);
    } else {
        joins = off(Source(0)) || off(Source(1));
    }
    if (joins && destinationCount != 0) AddRegisterOf(set, Destination(0), changed);
}

CompilerStatus Kind16AltInstruction11::Encode(IREmitter* irEmitter) {
    const uint32_t op = opcode;
    const bool doubles = InRange(op, 577, 601) && op != 582 && op != 583 && op != 586;
    if (!doubles && !IsDoubleMacro(op) && (op < 651 || op > 702))
        return Kind16AltInstruction10::Encode(irEmitter);
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    if (IsDoubleMacro(op)) {
        // The mode byte chooses the encoding: divide, reciprocal, square root.
        if (parameterByte > 2) return 0;
        DoubleMacroForm form;
        form.squareRoot = parameterByte == 2;
        form.mode = parameterByte;
        // One 4-channel pass per register of doubles.
        form.passes = simdWidth >= 8 ? simdWidth / 4u : 1;
        form.width = 4;
        form.registerPasses = true;
        return EncodeDoubleMacroSequence(this, emitter, form);
    }
    // The double conversions: to F, UD, D, W, UW (588-592, 593-597) and B,
    // UB (598, 599, 600, 601).
    static constexpr uint8_t kDoubleTargets[7] = {kTypeF,  kTypeUD, kTypeD, kTypeW,
                                                  kTypeUW, kTypeB,  kTypeUB};
    if (InRange(op, 588, 592)) return EncodeNarrowing(emitter, kTypeDF, kDoubleTargets[op - 588]);
    if (op == 598 || op == 599) return EncodeNarrowing(emitter, kTypeDF, kDoubleTargets[op - 593]);
    if (InRange(op, 593, 597)) return EncodeWidening(emitter, kDoubleTargets[op - 593], kTypeDF);
    if (op == 600 || op == 601) return EncodeWidening(emitter, kDoubleTargets[op - 595], kTypeDF);
    switch (op) {
        case 577:
            return EncodePlain64(emitter, kOpMove, kTypeDF);
        case 578:
            return EncodeCompareSelect64(emitter, kTypeDF);
        case 579:
            return EncodePlain64(emitter, kOpAdd, kTypeDF);
        case 580:
            return EncodePlain64(emitter, kOpMultiply, kTypeDF);
        case 581:
            return EncodeMultiplyAdd64(emitter);
        case 584:
            return EncodeMinMax64(emitter, kConditionLess, kTypeDF);
        case 585:
            return EncodeMinMax64(emitter, kConditionGreaterOrEqual, kTypeDF);
        case 587:
            return EncodePlain64(emitter, kOpSelect, kTypeDF);
        case 651:
            return EncodePlain64(emitter, kOpNot, kTypeUQ);
        case 652:
            return EncodePlain64(emitter, kOpMove, kTypeQ);
        case 653:
            return EncodeCompareSelect64(emitter, kTypeQ);
        case 656:
            return EncodePlain64(emitter, kOpAdd, kTypeQ);
        case 657:
            return EncodeMinMax64(emitter, kConditionGreaterOrEqual, kTypeQ);
        case 658:
            return EncodeMinMax64(emitter, kConditionLess, kTypeQ);
        case 659:
        case 660:
            return EncodePlain64(emitter, kOpAdd, kTypeUQ);
        case 661:
            return EncodeMinMax64(emitter, kConditionGreaterOrEqual, kTypeUQ);
        case 662:
            return EncodeMinMax64(emitter, kConditionLess, kTypeUQ);
        case 663:
            return EncodePlain64(emitter, kOpAnd, kTypeUQ);
        case 664:
            return EncodePlain64(emitter, kOpOr, kTypeUQ);
        case 665:
            return EncodePlain64(emitter, kOpAsr, kTypeQ);
        case 666:
            return EncodePlain64(emitter, kOpShl, kTypeUQ);
        case 667:
            return EncodePlain64(emitter, kOpShr, kTypeUQ);
        case 668:
            return EncodePlain64(emitter, kOpXor, kTypeUQ);
        case 693:
            return EncodeWidening(emitter, kTypeUQ, kTypeQ);
        case 694:
            return EncodeWidening(emitter, kTypeQ, kTypeUQ);
        case 695:
            return EncodeWidening(emitter, kTypeF, kTypeQ);
        case 696:
            return EncodeWidening(emitter, kTypeF, kTypeUQ);
        case 697:
            return EncodeNarrowing(emitter, kTypeQ, kTypeF);
        case 698:
            return EncodeNarrowing(emitter, kTypeUQ, kTypeF);
        case 699:
            return EncodeWidening(emitter, kTypeDF, kTypeQ);
        case 700:
            return EncodeWidening(emitter, kTypeDF, kTypeUQ);
        case 701:
            return EncodeWidening(emitter, kTypeQ, kTypeDF);
        case 702:
            return EncodeWidening(emitter, kTypeUQ, kTypeDF);
        default:
            break;
    }
    if (InRange(op, 669, 674)) return EncodeWidening(emitter, kNarrowTargets[op - 669], kTypeQ);
    if (InRange(op, 675, 680)) return EncodeWidening(emitter, kNarrowTargets[op - 675], kTypeUQ);
    if (InRange(op, 681, 686)) return EncodeNarrowing(emitter, kTypeQ, kNarrowTargets[op - 681]);
    if (InRange(op, 687, 692)) return EncodeNarrowing(emitter, kTypeUQ, kNarrowTargets[op - 687]);
    return kStatusFailed;
}

CompilerStatus Kind16AltInstruction11::EncodePlain64(NativeCodeEmitter* emitter,
                                                     uint32_t nativeOpcode, uint32_t type) {
    const bool immediateAllowed = opcode == 656 || opcode == 659;
    for (uint32_t s = 0; s < sourceCount; ++s)
        if (Source(s).IsImmediate() && (!immediateAllowed || s == 0)) return kStatusFailed;
    NativeSequence q(this, emitter);
    q.Begin(nativeOpcode, 3, channelGroup);
    q.Mask(AllChannels() ? 1 : 0);
    // The double select picks by its flag source.
    if (nativeOpcode == kOpSelect && extraSourceCount != 0) {
        q.w->SetPredicate(1, 0);
        q.w->SetFlagRegister(ExtraSource(0).value);
    }
    const IROperand& d = Destination(0);
    q.Dst(q.Reg(d), 0, type);
    q.w->SetSaturate(d.IsSaturated() ? 1 : 0);
    for (uint32_t s = 0; s < sourceCount; ++s) {
        const IROperand& o = Source(s);
        if (o.IsImmediate()) {
            q.SrcImm(1, o.value, kTypeUD);
            continue;
        }
        SizedSource(q, s, o, type);
        // The subtraction adds the negated second source.
        if (opcode == 660 && s == 1) {
            q.w->SetSourceNegate(1, 1);
            q.w->SetSourceAbsolute(1, 0);
        }
    }
    return q.Append();
}

CompilerStatus Kind16AltInstruction11::EncodeMinMax64(NativeCodeEmitter* emitter,
                                                      uint32_t condition, uint32_t type) {
    for (uint32_t s = 0; s < 2; ++s)
        if (Source(s).IsImmediate()) return kStatusFailed;
    NativeSequence q(this, emitter);
    q.Begin(kOpSelect, 3, channelGroup);
    q.Mask(AllChannels() ? 1 : 0);
    q.w->SetConditionOrFunction(condition);
    q.w->SetFlagRegister(0);
    const IROperand& d = Destination(0);
    q.Dst(q.Reg(d), 0, type);
    q.w->SetSaturate(d.IsSaturated() ? 1 : 0);
    SizedSource(q, 0, Source(0), type);
    SizedSource(q, 1, Source(1), type);
    return q.Append();
}

CompilerStatus Kind16AltInstruction11::EncodeCompareSelect64(NativeCodeEmitter* emitter,
                                                             uint32_t type) {
    for (uint32_t s = 0; s < 3; ++s)
        if (Source(s).IsImmediate()) return kStatusFailed;
    // The select reads the flag the compare wrote: the instruction's flag
    // destination.
    const uint32_t flag = extraDestinationCount != 0 ? ExtraDestination(0).value : 0;
    NativeSequence q(this, emitter);
    q.Begin(kOpCompare, 3, channelGroup);
    q.Mask(AllChannels() ? 1 : 0);
    q.w->SetConditionOrFunction(kConditionEqual);
    q.w->SetFlagRegister(flag);
    q.DstArch(kArchNull, 0, kTypeUD);
    SizedSource(q, 0, Source(0), kTypeUD);
    q.SrcImm(1, 0, kTypeUD);
    if (!StatusSucceeded(q.Append())) return q.status;
    q.Begin(kOpSelect, 3, channelGroup);
    q.Mask(AllChannels() ? 1 : 0);
    q.w->SetPredicate(1, 0);
    q.w->SetFlagRegister(flag);
    const IROperand& d = Destination(0);
    q.Dst(q.Reg(d), 0, type);
    q.w->SetSaturate(d.IsSaturated() ? 1 : 0);
    SizedSource(q, 0, Source(2), type);
    SizedSource(q, 1, Source(1), type);
    return q.Append();
}

CompilerStatus Kind16AltInstruction11::EncodeWidening(NativeCodeEmitter* emitter, uint32_t from,
                                                      uint32_t to) {
    if (from > kTypeQ) return kStatusFailed;
    const bool split = SplitsConversions(platform.ProductCode());
    const bool wide = TypeBytes(from) == 8;
    NativeSequence q(this, emitter);
    const IROperand& d = Destination(0);
    const IROperand& s = Source(0);
    if (!IsByteType(from) && (!split || wide)) {
        q.Begin(kOpMove, 3, channelGroup);
        q.Mask(AllChannels() ? 1 : 0);
        q.Dst(q.Reg(d), 0, to);
        q.w->SetSaturate(d.IsSaturated() ? 1 : 0);
        SizedSource(q, 0, s, from);
        return q.Append();
    }
    // A 32-bit intermediate of the source's signedness.
    const uint32_t middle = (from == kTypeUW || from == kTypeUB) ? kTypeUD
                            : (from == kTypeW || from == kTypeB) ? kTypeD
                                                                 : from;
    const IROperand& t = split ? d : Destination(1);
    q.Begin(kOpMove, 3, channelGroup);
    q.Mask(AllChannels() ? 1 : 0);
    q.Dst(q.Reg(t), 0, middle, split ? 2 : 1);
    SizedSource(q, 0, s, from);
    if (!StatusSucceeded(q.Append())) return q.status;
    for (uint32_t i = 0; i < (split ? 2u : 1u); ++i) {
        q.Begin(kOpMove, split ? 2 : 3, channelGroup);
        q.Mask(AllChannels() ? 1 : 0);
        if (split) q.w->SetNibbleControl(i);
        q.Dst(q.Reg(d) + i, 0, to);
        q.w->SetSaturate(d.IsSaturated() ? 1 : 0);
        if (split)
            q.Src(0, q.Reg(t) + i, 0, middle, 8, 4, 2);
        else
            q.Src(0, q.Reg(t), 0, middle, 8, 8, 1);
        q.w->SetSourceNegate(0, s.IsNegated() ? 1 : 0);
        q.w->SetSourceAbsolute(0, s.IsAbsolute() ? 1 : 0);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    return q.status;
}

CompilerStatus Kind16AltInstruction11::EncodeNarrowing(NativeCodeEmitter* emitter, uint32_t from,
                                                       uint32_t to) {
    const uint32_t middle = to == kTypeF                                     ? kTypeF
                            : (to == kTypeD || to == kTypeW || to == kTypeB) ? kTypeD
                                                                             : kTypeUD;
    NativeSequence q(this, emitter);
    const IROperand& scratch = Destination(1);
    q.Begin(kOpMove, 3, channelGroup);
    q.Mask(AllChannels() ? 1 : 0);
    q.Dst(q.Reg(scratch), 0, middle, 2);
    SizedSource(q, 0, Source(0), from);
    if (!StatusSucceeded(q.Append())) return q.status;
    const IROperand& d = Destination(0);
    q.Begin(kOpMove, 3, channelGroup);
    q.Mask(AllChannels() ? 1 : 0);
    q.Dst(q.Reg(d), 0, to, 4 / TypeBytes(to));
    q.w->SetSaturate(d.IsSaturated() ? 1 : 0);
    q.Src(0, q.Reg(scratch), 0, middle, 8, 4, 2);
    return q.Append();
}

CompilerStatus Kind16AltInstruction11::EncodeMultiplyAdd64(NativeCodeEmitter* emitter) {
    for (uint32_t s = 0; s < 3; ++s)
        if (Source(s).IsImmediate()) return kStatusFailed;
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    const IROperand& d = Destination(0);
    w->ResetToThreeSource();
    w->SetOpcode(kOpMultiplyAdd);
    w->SetExecutionSize(3);
    w->SetMaskControlEnum(0);
    w->SetChannelQuarter(channelGroup);
    w->SetThreeSourceDestination(kFileGeneral, emitter->HardwareRegister(d.value), 0, kTypeDF);
    w->SetSaturate(d.IsSaturated() ? 1 : 0);
    // The native multiply-add adds its source 0: IR source 2 goes first.
    for (uint32_t s = 0; s < 3; ++s) {
        const IROperand& o = Source(s);
        const uint32_t n = (s + 1) % 3;
        w->SetThreeSourceRegister(n, kFileGeneral, emitter->HardwareRegister(o.value),
                                  o.subRegister & 0x7F, kTypeDF);
        w->SetThreeSourceNegate(n, o.IsNegated() ? 1 : 0);
        w->SetThreeSourceAbsolute(n, o.IsAbsolute() ? 1 : 0);
        if (o.IsScalar()) w->SetThreeSourceReplicate(n, 1);
    }
    return emitter->AppendInstruction(w->instruction);
}
