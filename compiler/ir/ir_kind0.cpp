#include "compiler/ir/ir_kind0.h"

#include "compiler/ir/constant_value_map.h"
#include "compiler/ir/value_sets.h"
#include "compiler/native/native_code_emitter.h"

namespace {

// The moves of kind 0: 18 and 41 to 43.
bool IsKind0Move(uint32_t op) {
    return op == 18 || (op >= 41 && op <= 43);
}

}  // namespace

bool Kind0Instruction::HasSideEffects() {
    return Between(opcode, 13, 17) || opcode == 40 || Between(opcode, 78, 84) || opcode == 116 ||
           opcode == 117;
}

bool Kind0Instruction::IsOpcodeGroup10() {
    return IsKind0Move(opcode);
}

bool Kind0Instruction::IsOpcodeGroup11() {
    if (opcode == 6 || opcode == 104) return false;
    return HasImplicitDestinationRead() == 0;
}

bool Kind0Instruction::IsKind0Opcode6To8() {
    return Between(opcode, 6, 8) || opcode == 104;
}

bool Kind0Instruction::IsKind0Opcode4Counted() {
    return (opcode == 4 || opcode == 105) && producerGuard != 0;
}

bool Kind0Instruction::HasSourceDestinationOverlap() {
    const uint32_t op = opcode;
    if (op == 4 || op == 9 || op == 10 || op == 12 || Between(op, 27, 29) || Between(op, 32, 39) ||
        op == 104 || op == 105)
        return true;
    if (op == 18 || op == 19 || Between(op, 40, 43) || op == 82) return false;
    return IRInstruction::HasSourceDestinationOverlap();
}

bool Kind0Instruction::HasMultipleDestinations() {
    if (opcode == 44 || opcode == 45) return true;
    return extraDestinationCount >= 2 || (extraDestinationCount == 1 && destinationCount > 1);
}

bool Kind0Instruction::IsSameOperation(IRInstruction* other) {
    if (other->kindId != 0) return false;
    auto* o = static_cast<Kind0Instruction*>(other);
    return o->wordA == wordA && o->wordB == wordB && o->blockRegisterCount == blockRegisterCount &&
           o->wordC == wordC && o->wordD == wordD && o->wordE == wordE &&
           implicitRead == other->HasImplicitDestinationRead();
}

bool Kind0Instruction::ReadsOldDestinationValue() {
    return opcode == 18 || opcode == 19 || Between(opcode, 41, 43);
}

uint32_t Kind0Instruction::FindTiedSource(uint32_t i, uint32_t c, uint32_t* source,
                                          uint32_t* offset) {
    if (ReadsOldDestinationValue()) {
        *source = i;
        *offset = c;
        return 4;
    }
    return IRInstruction::FindTiedSource(i, c, source, offset);
}

uint32_t Kind0Instruction::GetDestinationRegisterClass(uint32_t i, uint32_t half) {
    const uint32_t op = opcode;
    if (op == 20 && simdWidth == 16 && destinationCount == 2) {
        if (i <= 1 && half <= 1) return 2 + 2 * i + half;
        return 2;
    }
    if (op != 20) {
        if (op <= 2 || op == 23 || op == 24 || op == 40 ||
            (op >= 46 && op != 104 && op != 105 && op != 638 && op != 639))
            return 1;
        if ((Between(op, 5, 9) || op == 11 || op == 12 || op == 44 || op == 45 || op == 104) &&
            !IsFixedRegisterDestination(i))
            return 0;
    }
    return IRInstruction::GetDestinationRegisterClass(i, half);
}

uint32_t Kind0Instruction::GetSourceDataType(uint32_t i) {
    if (Between(opcode, 41, 43)) return kIRTypeNone;
    return IRInstruction::GetSourceDataType(i);
}

uint32_t Kind0Instruction::GetResultDataType() {
    switch (opcode) {
        case 41: return kIRTypeS32;
        case 42: return kIRTypeU32;
        case 43: return kIRTypeFloat;
        default: return IRInstruction::GetResultDataType();
    }
}

bool Kind0Instruction::IsHalfRegisterMove(IROperandRef ref, bool flag) {
    if (!IsKind0Move(opcode)) return IRInstruction::IsHalfRegisterMove(ref, flag);
    if (simdWidth <= 8 || destinationCount == 0 || !Destination(0).HasHalfFlag()) return false;
    return sourceCount != 0 && Source(0).HasHalfFlag();
}

bool Kind0Instruction::IsNonCopyInstruction() {
    const uint32_t op = opcode;
    return !(op == 5 || op == 6 || Between(op, 14, 19) || op == 104 || op == 638 || op == 639);
}

void Kind0Instruction::AddDestinationsToRegisterSet(uint32_t n, BitSet* set, uint32_t* changed) {
    if (opcode == 27) return;
    if (opcode != 18) {
        IRInstruction::AddDestinationsToRegisterSet(n, set, changed);
        return;
    }
    if (sourceCount != 0) {
        const IROperand& s = Source(0);
        if (s.IsImmediate() && n != 0 && s.value % n == 0) return;
        if (!s.IsImmediate() && (!s.IsPresent() || !set->TestBit(s.value))) return;
    }
    if (destinationCount == 0) return;
    const uint32_t reg = Destination(0).value;
    if (set->TestBit(reg)) return;
    set->SetBit(reg);
    *changed = 1;
}

bool Kind0Instruction::IsPlainComputation() {
    const uint32_t op = opcode;
    if (Between(op, 10, 12) || op == 44 || op == 45 || op == 70 || op == 71 ||
        Between(op, 110, 113))
        return false;
    return IRInstruction::IsPlainComputation();
}

uint32_t Kind0Instruction::GetEmitDestinationRegister() {
    if (!HasPayloadDestination() || AllDestinationCount() == 0) return 0;
    return Destination(AllDestinationCount() - 1).value;
}

void Kind0Instruction::DescribeSurfaceAccess(const void*, ConstantLoadDescription* out,
                                             uint32_t* constantIndex) {
    *out = ConstantLoadDescription{};
    out->surface = wordA;
    out->channel = kIdentitySwizzle;
    *constantIndex = sourceCount > 1 ? Source(1).value : 0;
}

void Kind0Instruction::DescribeMessageAccess(const void*, ConstantLoadDescription* out,
                                             uint32_t* constantIndex) {
    *out = ConstantLoadDescription{};
    const uint32_t m = GetLeadingRegisterCount();
    out->surface = wordA;
    out->indexed = 1;
    if (m < sourceCount) {
        out->offsetRegister = Source(m).value;
        out->channel = Source(m).channel;
    }
    const uint32_t index = m + 1 < sourceCount ? Source(m + 1).value : 0;
    if (IsKind0Opcode4Counted()) {
        *constantIndex = wordB;
        out->extraIndex = index;
    } else {
        *constantIndex = index;
    }
}

namespace {

void DescribeTrailingSource(IRInstruction* i, ConstantLoadDescription* out) {
    if (i->HasTrailingParameterSource() == 0) return;
    const uint32_t t = i->GetTrailingParameterSourceIndex();
    if (t >= i->sourceCount) return;
    out->trailing = 1;
    out->trailingRegister = i->Source(t).value;
    out->trailingElement = i->Source(t).subRegister;
}

}  // namespace

void Kind0Instruction9::DescribeSurfaceAccess(const void* context, ConstantLoadDescription* out,
                                              uint32_t* constantIndex) {
    Kind0Instruction::DescribeSurfaceAccess(context, out, constantIndex);
    DescribeTrailingSource(this, out);
}

void Kind0Instruction9::DescribeMessageAccess(const void* context, ConstantLoadDescription* out,
                                              uint32_t* constantIndex) {
    Kind0Instruction::DescribeMessageAccess(context, out, constantIndex);
    DescribeTrailingSource(this, out);
}

uint32_t Kind0Instruction::GetMessageTarget(NativeCodeEmitter* emitter) {
    const NativeBackendContextView* context = emitter->GetBackendContext();
    const bool first = context != nullptr && context->FirstSamplerCacheOption();
    const bool second = context != nullptr && context->SecondSamplerCacheOption();
    if (Between(opcode, 3, 6)) return first || second ? 2 : 3;
    if (Between(opcode, 7, 9)) return second ? 2 : 3;
    if (Between(opcode, 10, 12)) return 1;
    return 0;
}

uint32_t Kind0Instruction9::GetMessageTarget(NativeCodeEmitter* emitter) {
    const NativeBackendContextView* context = emitter->GetBackendContext();
    if (!Between(opcode, 4, 9)) return 0;
    return context != nullptr && context->AlternateReadTarget() ? 2 : 3;
}

CompilerStatus Kind0Instruction::SetupKind(uint32_t n, uint32_t a2, uint32_t a3) {
    const uint8_t span = static_cast<uint8_t>(n);
    const uint32_t op = opcode;
    const uint8_t payload = HasPayloadDestination() ? 1 : 0;
    const bool simd4 = simdWidth == 4;
    auto allocate = [&](uint32_t sources, uint32_t extraSources, uint32_t destinations,
                        uint32_t extraDestinations) {
        sourceCount = static_cast<uint8_t>(sources);
        extraSourceCount = static_cast<uint8_t>(extraSources);
        destinationCount = static_cast<uint8_t>(destinations);
        extraDestinationCount = static_cast<uint8_t>(extraDestinations);
        return AllocateOperands();
    };
    CompilerStatus status;
    const uint8_t k = n == 4 ? 2 : 1;
    const uint8_t kSpan = n == 4 ? 2 : span;
    if (op == 13 || op == 15 || op == 17) {
        status = allocate(4, 0, payload, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
        Source(0).registerCount = simd4 ? 2 : 1;
        Source(1).registerCount = simd4 && op != 17 ? 1 : span;
        Source(2).registerCount = simd4 && op != 17 ? 1 : span;
        if (op == 17) {
            operandSize = static_cast<uint8_t>(simd4 ? n + 2 : n + 1);
            blockRegisterCount = n;
        } else {
            operandSize = static_cast<uint8_t>(simd4 ? 6 : 2 * n + 1);
            blockRegisterCount = simd4 ? 1 : n;
        }
    } else if (op == 18 || Between(op, 34, 39) || Between(op, 41, 43)) {
        status = allocate(1, 0, 1, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
        Source(0).registerCount = span;
        Destination(0).registerCount = span;
    } else if (op == 19) {
        status = allocate(0, 1, 0, 1);
        if (!StatusSucceeded(status)) return status & ~1u;
    } else if (op == 20) {
        status = allocate(0, 1, k, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
        for (uint32_t d = 0; d < k; ++d) Destination(d).registerCount = kSpan;
        ExtraSource(0).registerCount = k;
    } else if (op == 21) {
        status = allocate(0, 1, 1, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
        Destination(0).registerCount = span;
    } else if (op == 22) {
        status = allocate(k, 0, 0, 1);
        if (!StatusSucceeded(status)) return status & ~1u;
        for (uint32_t s = 0; s < k; ++s) Source(s).registerCount = kSpan;
        ExtraDestination(0).registerCount = k;
    } else if (op == 23 || op == 24) {
        status = allocate(1, 0, 0, 1);
        if (!StatusSucceeded(status)) return status & ~1u;
        Source(0).registerCount = 1;
    } else if (op == 25) {
        status = allocate(2, 0, 0, 1);
        if (!StatusSucceeded(status)) return status & ~1u;
        Source(0).registerCount = 1;
        Source(1).registerCount = 1;
    } else if (op == 26) {
        status = allocate(0, 0, 1, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
        Destination(0).registerCount = span;
    } else if (op == 27 || op == 28 || op == 29) {
        status = allocate(1, 0, 1, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
        Source(0).registerCount = 1;
        Source(0).flags |= op == 29 ? kOperandReplicated : kOperandScalar;
        Destination(0).registerCount = span;
    } else if (op == 30) {
        status = allocate(a2 + 3, 0, 1, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
        Source(0).registerCount = 1;
        Source(1).registerCount = static_cast<uint8_t>(n * a3);
        Source(2).registerCount = span;
        for (uint32_t s = 3; s < a2 + 3; ++s) Source(s).registerCount = 1;
        Destination(0).registerCount = 1;
    } else if (op == 31) {
        status = allocate(a2, 0, 1, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
        for (uint32_t s = 0; s < a2; ++s) Source(s).registerCount = 1;
        Destination(0).registerCount = static_cast<uint8_t>(n * a3);
    } else if (op == 32 || op == 33) {
        const uint32_t sources = op == 32 ? 4 : 2;
        status = allocate(sources, 0, 1, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
        for (uint32_t s = 0; s < sources; ++s) Source(s).registerCount = span;
        Destination(0).registerCount = span;
    } else if (op == 40) {
        status = allocate(1, 0, 0, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
        Source(0).registerCount = span;
    } else if (op == 44 || op == 45) {
        status = allocate(0, 0, 0, 1);
        if (!StatusSucceeded(status)) return status & ~1u;
    } else if (Between(op, 78, 84)) {
        // The translators' fixed operations: no operands, but the program
        // mode operations (83, 84) carry their mask as an immediate source.
        status = allocate(op == 83 || op == 84 ? 1 : 0, 0, 0, 0);
        if (!StatusSucceeded(status)) return status & ~1u;
    } else {
        return kStatusFailed;
    }
    if (HasPayloadDestination() && operandSize != 0 && AllDestinationCount() != 0) {
        uint8_t length = operandSize;
        if (simd4) length = static_cast<uint8_t>((length + 1) & ~1u);
        Destination(AllDestinationCount() - 1).registerCount = length;
    }
    return status;
}

uint32_t Kind0Instruction9::GetLeadingRegisterCount() {
    const uint32_t op = opcode;
    if (Between(op, 4, 6) || op == 70 || op == 71 || Between(op, 78, 84) || op == 104 ||
        op == 105 || Between(op, 110, 113))
        return 0;
    return Kind0Instruction::GetLeadingRegisterCount();
}

CompilerStatus Kind0Instruction9::SetupKind(uint32_t n, uint32_t a2, uint32_t a3) {
    const uint32_t op = opcode;
    if (op == 3) return kStatusFailed;
    if (op == 70) {
        // The first live channel: one register, written in all channels.
        sourceCount = 0;
        destinationCount = 1;
        const CompilerStatus status = AllocateOperands();
        if (!StatusSucceeded(status)) return status & ~1u;
        Destination(0).registerCount = 1;
        flags |= kInstructionAllChannels;
        return status;
    }
    if (op == 71) {
        // The register block (two halves at 32 channels, copied together
        // into destination 1 when they are apart) and the index.
        const uint32_t wide = simdWidth == 32 ? 1 : 0;
        sourceCount = static_cast<uint8_t>(2 + wide);
        destinationCount = static_cast<uint8_t>(1 + wide);
        const CompilerStatus status = AllocateOperands();
        if (!StatusSucceeded(status)) return status & ~1u;
        for (uint32_t s = 0; s <= wide; ++s) Source(s).registerCount = static_cast<uint8_t>(n);
        Source(1 + wide).registerCount = 1;
        Destination(0).registerCount = 1;
        if (wide != 0) Destination(1).registerCount = 4;
        flags |= kInstructionAllChannels;
        return status;
    }
    if (op >= 110 && op <= 112) {
        // 110: the per-channel offsets and the block; 111: m blocks after
        // the offsets; 112: the block, the offsets and the data, writing the
        // block and a scratch register for the disabled channels.
        sourceCount = static_cast<uint8_t>(op == 110 ? 2 : op == 111 ? a2 + 1 : 3);
        destinationCount = op == 112 ? 2 : 1;
        if (op == 112 && implicitRead != 0) extraSourceCount = 1;
        const CompilerStatus status = AllocateOperands();
        if (!StatusSucceeded(status)) return status & ~1u;
        const uint8_t span = static_cast<uint8_t>(n), block = static_cast<uint8_t>(a2);
        for (uint32_t s = 0; s < sourceCount; ++s) Source(s).registerCount = span;
        if (op == 110) Source(1).registerCount = block;
        if (op == 112) Source(0).registerCount = block;
        Destination(0).registerCount = op == 112 ? block : span;
        if (op == 112) Destination(1).registerCount = 1;
        return status;
    }
    if (op == 638 || op == 639) {
        // The sample number; the implicit read adds the flag register.
        sourceCount = 1;
        destinationCount = 1;
        if (implicitRead != 0) extraSourceCount = 1;
        const CompilerStatus status = AllocateOperands();
        if (!StatusSucceeded(status)) return status & ~1u;
        Source(0).registerCount = 1;
        Destination(0).registerCount = static_cast<uint8_t>(2 * n);
        return status;
    }
    if (op == 83 || op == 84) {
        const CompilerStatus status = Kind0Instruction::SetupKind(n, a2, a3);
        if (StatusSucceeded(status)) Source(0).registerCount = 1;
        return status;
    }
    // The family's message layouts: H header registers (one register, two
    // at four channels where the header is copied as a whole hardware
    // register), the data or offset operands, then the run-time surface
    // index when the message has one; the payload is the last destination.
    const uint32_t h = GetLeadingRegisterCount();
    const uint32_t trailing = HasTrailingParameterSource();
    const bool simd4 = simdWidth == 4;
    if (op == 14) return SetUpBlockWrite(n, n + (simd4 ? 4 : 2));
    if (op == 16) return SetUpBlockWrite(n, n + (simd4 ? 2 : 1));
    uint32_t sources;
    switch (op) {
        case 4:
        case 5:
        case 9:
        case 10:
        case 105:
            sources = h + 2;
            break;
        case 11:
            sources = h + 1;
            break;
        case 6:
        case 104:
            sources = h + 3;
            break;
        case 7:
        case 8:
            sources = 2;
            break;
        case 12:
            sources = 3;
            break;
        default: return Kind0Instruction::SetupKind(n, a2, a3);
    }
    sourceCount = static_cast<uint8_t>(sources + trailing);
    destinationCount = 2;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    auto count = [&](uint32_t s, uint32_t c) { Source(s).registerCount = static_cast<uint8_t>(c); };
    // The run-time index: one register, two for the sixteen-channel 105.
    if (trailing != 0) count(sourceCount - 1u, op == 105 && n == 8 ? 2 : 1);
    Destination(0).registerCount = static_cast<uint8_t>(n);
    uint32_t length;
    switch (op) {
        case 4:
        case 9:
        case 10:
        case 105:
            if (h != 0) count(0, 1);
            if (op == 105 && (n == 4 || n == 8)) {
                // The offsets of eight or sixteen channels.
                count(h, n / 4);
                length = h + n / 4;
            } else {
                count(h, n);
                length = op == 9 ? n : n + h;
            }
            break;
        case 5:
        case 11:
            if (h != 0) count(0, simd4 ? 2 : 1);
            length = h + n;
            break;
        case 6:
        case 104:
            if (h != 0) count(0, 1);
            count(h, 1);
            length = h + 1;
            // The per-register form of 104 puts the offsets of its second
            // and later loads in the payload's second register.
            if (op == 104) length = n == 4 ? h + 4 : n >= 2 ? h + 2 : h + 1;
            break;
        case 7:
        case 8:
            count(0, simd4 ? 2 : 1);
            length = simd4 ? 2 : 1;
            break;
        default:  // 12: the header and the offset register
            count(0, simd4 ? 2 : 1);
            count(1, 1);
            length = simd4 ? 4 : 2;
            break;
    }
    SetPayloadLength(length);
    return status;
}

CompilerStatus Kind0Instruction9::SetUpAlternate(uint32_t n) {
    if (opcode != 16) return kStatusFailed;
    const bool longer = simdWidth == 4 || parameterWord == 1 || parameterWord == 2;
    return SetUpBlockWrite(n, n + (longer ? 2 : 1));
}

CompilerStatus Kind0Instruction9::SetUpBlockWrite(uint32_t n, uint32_t length) {
    sourceCount = 3;
    destinationCount = 1;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    Source(0).registerCount = simdWidth == 4 ? 2 : 1;
    Source(1).registerCount = static_cast<uint8_t>(n);
    blockRegisterCount = n;
    SetPayloadLength(length);
    return status;
}

void Kind0Instruction9::SetPayloadLength(uint32_t length) {
    operandSize = static_cast<uint8_t>(length);
    // A four-channel program pairs its registers in one hardware register:
    // an odd payload would share its last register with another value.
    if (length != 0 && AllDestinationCount() != 0)
        Destination(AllDestinationCount() - 1).registerCount =
            static_cast<uint8_t>(simdWidth == 4 ? (length + 1) & ~1u : length);
}

void Kind0Instruction::ForceSingleRegisterForm() {
    for (uint32_t d = 0; d < AllDestinationCount(); ++d)
        if (Destination(d).registerCount > 1) Destination(d).registerCount = 1;
    for (uint32_t s = 0; s < sourceCount; ++s)
        if (Source(s).registerCount != 0) Source(s).registerCount = 1;
    for (uint32_t s = 0; s < extraSourceCount; ++s)
        if (ExtraSource(s).registerCount > 1) ExtraSource(s).registerCount = 1;
    simdWidth = 8;
    flags |= kInstructionAllChannels;
    channelGroup = 2;
}

CompilerStatus Kind0Instruction::Simplify(IRInstruction** out, IRUseDefTable*,
                                          ConstantValueMap* map, SimplifyContext*) {
    *out = nullptr;
    if ((opcode != 18 && opcode != 19) || map == nullptr) return kStatusOk;
    const uint32_t pairs = AllSourceCount();
    for (uint32_t i = pairs; i-- > 0;) {
        if (i >= AllDestinationCount()) continue;
        // An immediate's value field or an absent source is not a register.
        if (Source(i).IsImmediate() || !Source(i).IsPresent()) continue;
        const uint32_t from = Source(i).value, to = Destination(i).value;
        uint32_t found = 0, value = 0;
        map->FindValue(from, &found, &value);
        CompilerStatus status;
        if (found != 0) {
            status = map->InsertValue(to, value);
            if (!StatusSucceeded(status)) return status;
        }
        for (uint32_t c = 4; c-- > 0;) {
            map->FindComponentValue(from, c, &found, &value);
            if (found == 0) continue;
            status = SetComponentValue(map, to, c, value);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return kStatusOk;
}

// ---- Factories ----

namespace {

template <typename T, typename... Args>
CompilerStatus MakeKind0(IRArena* arena, IRInstruction** out, uint32_t n, uint32_t a2,
                         uint32_t a3, uint8_t implicitRead, Args... args) {
    T* instruction = NewArenaInstruction<T>(arena, args...);
    if (instruction == nullptr) return kStatusOutOfMemory;
    instruction->implicitRead = implicitRead;
    IRInstruction* held = instruction;
    const CompilerStatus status = instruction->SetupKind(n, a2, a3);
    if (!StatusSucceeded(status)) {
        ReleaseInstructionReference(&held);
        return status;
    }
    *out = held;
    return status;
}

CompilerStatus CreateFamilyKind0(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint32_t n,
                                 uint8_t parameter, uint32_t a2, uint32_t a3, uint8_t implicitRead,
                                 IRInstruction** out, const CompilerPlatformRecord& platform) {
    *out = nullptr;
    switch (platform.CoreFamily()) {
        case 9:
            return MakeKind0<Kind0Instruction9>(arena, out, n, a2, a3, implicitRead, simdWidth,
                                                opcode, parameter);
        case 10:
            return MakeKind0<Kind0Instruction10>(arena, out, n, a2, a3, implicitRead, simdWidth,
                                                 opcode, parameter);
        case 11:
            return MakeKind0<Kind0Instruction11>(arena, out, n, a2, a3, implicitRead, simdWidth,
                                                 opcode, parameter, 0u);
        case 12:
            return MakeKind0<Kind0Instruction12>(arena, out, n, a2, a3, implicitRead, simdWidth,
                                                 opcode, parameter, 0u);
        default:
            return kStatusOutOfMemory;
    }
}

}  // namespace

CompilerStatus CreateKind0Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint8_t registerCount, IRInstruction** out,
                                      CompilerPlatformRecord platform) {
    return CreateFamilyKind0(arena, opcode, simdWidth, registerCount, 0, 0, 0, 0, out, platform);
}

CompilerStatus CreateKind0InstructionWithImplicitRead(IRArena* arena, uint32_t opcode,
                                                      uint8_t simdWidth, uint8_t registerCount,
                                                      uint8_t implicitRead, IRInstruction** out,
                                                      CompilerPlatformRecord platform) {
    return CreateFamilyKind0(arena, opcode, simdWidth, registerCount, 0, 0, 0, implicitRead, out,
                             platform);
}

CompilerStatus CreateKind0InstructionWithParam(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                               uint8_t registerCount, uint8_t parameter,
                                               uint32_t a2, uint32_t a3, IRInstruction** out,
                                               CompilerPlatformRecord platform) {
    return CreateFamilyKind0(arena, opcode, simdWidth, registerCount, parameter, a2, a3, 0, out,
                             platform);
}

CompilerStatus CreateKind0InstructionWithParams(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                                uint8_t registerCount, uint32_t secondCount,
                                                uint8_t parameter, IRInstruction** out,
                                                CompilerPlatformRecord platform) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (family == 11 || family == kNextCoreFamily)
        return MakeKind0<Kind0Instruction11>(arena, out, registerCount, secondCount, 0, parameter,
                                             simdWidth, opcode, uint8_t{0}, secondCount);
    if (family == 12)
        return MakeKind0<Kind0Instruction12>(arena, out, registerCount, secondCount, 0, parameter,
                                             simdWidth, opcode, uint8_t{0}, secondCount);
    return kStatusOutOfMemory;
}

void ReleaseKind0InstructionReference(IRInstruction** holder) { ReleaseInstructionReference(holder); }
