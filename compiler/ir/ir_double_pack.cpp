#include "compiler/ir/ir_double_pack.h"

#include "compiler/ir/constant_value_map.h"
#include "compiler/ir/ir_kind16_double.h"
#include "compiler/ir/native_sequence.h"

namespace {

}  // namespace

void AddRegisterOf(BitSet* set, const IROperand& d, uint32_t* changed) {
    if (!d.IsPresent() || set->TestBit(d.value)) return;
    set->SetBit(d.value);
    if (set->TestBit(d.value)) *changed = 1;
}

bool LowHalfHasProperty(const IRInstruction* in, uint32_t divisor, const BitSet* set) {
    const IROperand& s = in->Source(0);
    if (s.IsImmediate()) return divisor == 0 || s.value % divisor != 0;
    return s.registerCount != 0 && set->TestBit(s.value);
}

// ---- Kind 21 ----

CompilerStatus Kind21Instruction9::SetupOperandsForOpcode(uint32_t a, uint32_t b) {
    if (opcode != 602) return kStatusFailed;
    sourceCount = 2;
    destinationCount = 2;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    for (uint32_t i = 0; i < 2; ++i) {
        Source(i).registerCount = static_cast<uint8_t>(a);
        Destination(i).registerCount = static_cast<uint8_t>(b);
    }
    return kStatusOk;
}

uint32_t Kind21Instruction9::GetDestinationRegisterClass(uint32_t i, uint32_t selector) {
    if (AllChannels() || i >= AllDestinationCount() || !Destination(i).IsPresent() ||
        simdWidth != 8 || channelGroup > 3)
        return 1;
    return 12 + 2u * channelGroup + (selector != 0 ? 1 : 0);
}

void Kind21Instruction9::AddDestinationsToRegisterSet(uint32_t divisor, BitSet* set,
                                                      uint32_t* changed) {
    if (opcode != 602) {
        IRInstruction::AddDestinationsToRegisterSet(divisor, set, changed);
        return;
    }
    if (!LowHalfHasProperty(this, divisor, set)) return;
    for (uint32_t i = 0; i < destinationCount; ++i) AddRegisterOf(set, Destination(i), changed);
}

CompilerStatus Kind21Instruction9::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr || opcode != 602) return kStatusFailed;
    NativeSequence q(this, emitter);
    const uint32_t scratch = q.Reg(Destination(1));
    // Interleave (low, high) pairs of the 8 doubles into the scratch.
    for (uint32_t k = 0; k < 4; ++k) {
        const IROperand& s = Source(k & 1);
        q.Begin(kOpMove, 2, 0);
        q.Mask(1);
        q.Dst(scratch + (k >> 1), k & 1, kTypeUD, 2);
        if (s.IsImmediate())
            q.SrcImm(0, s.value, kTypeUD);
        else if (s.IsScalar())
            q.SrcScalar(0, q.Reg(s), s.subRegister & 0x7F, kTypeUD);
        else
            q.Src(0, q.Reg(s), k < 2 ? 0 : 4, kTypeUD, 4, 4, 1);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    // Pass p moves the four doubles of register + p: 8 channels of 32 bits
    // on family 9, 4 double channels on the narrow families.
    const uint32_t size = UsesNarrowDoubleExecution() ? 2 : 3;
    for (uint32_t p = 0; p < 2; ++p) {
        q.Begin(kOpMove, size, channelGroup);
        q.w->SetNibbleControl(p);
        q.Dst(q.Reg(Destination(0)) + p, 0, kTypeDF);
        q.Src(0, scratch + p, 0, kTypeDF);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    return q.status;
}

// ---- Kind 22 ----

CompilerStatus Kind22Instruction::SetupOperandsForOpcode(uint32_t a, uint32_t b) {
    if (opcode != 603) return kStatusFailed;
    sourceCount = 1;
    destinationCount = 2;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    Source(0).registerCount = static_cast<uint8_t>(a);
    for (uint32_t i = 0; i < 2; ++i) Destination(i).registerCount = static_cast<uint8_t>(b);
    return kStatusOk;
}

void Kind22Instruction::AddDestinationsToRegisterSet(uint32_t divisor, BitSet* set,
                                                     uint32_t* changed) {
    if (opcode != 603) {
        IRInstruction::AddDestinationsToRegisterSet(divisor, set, changed);
        return;
    }
    if (LowHalfHasProperty(this, divisor, set)) AddRegisterOf(set, Destination(0), changed);
    if (destinationCount > 1) AddRegisterOf(set, Destination(1), changed);
}

CompilerStatus Kind22Instruction::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr || opcode != 603) return kStatusFailed;
    const uint32_t c = Destination(0).registerCount;
    // Each move writes simdWidth dwords: one register per destination
    // register at width 8 or below, never more than the operand holds.
    if (c == 0 || c > 2 || simdWidth > 8 || (c == 2 && simdWidth != 8)) return kStatusFailed;
    NativeSequence q(this, emitter);
    const uint32_t source = q.Reg(Source(0));
    for (uint32_t k = 0; k < 2 * c; ++k) {
        const uint32_t g = c > 1 && k >= c ? 1 : 0;
        q.Begin(kOpMove, ExecutionSizeCodeForWidth(simdWidth), channelGroup);
        q.Dst(q.Reg(Destination(k & 1)) + g, 0, kTypeUD);
        q.Src(0, source + 2 * g, k & 1, kTypeUD, 8, 4, 2);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    return q.status;
}

// ---- Factories ----

CompilerStatus Kind21Instruction10::Simplify(IRInstruction** out, IRUseDefTable*,
                                             ConstantValueMap* map, SimplifyContext*) {
    *out = nullptr;
    if (opcode != 602) return kStatusOk;
    uint32_t halves[2] = {};
    for (uint32_t i = 0; i < sourceCount && i < 2; ++i) {
        const IROperand& s = Source(i);
        if (s.IsImmediate()) return kStatusOk;
        uint32_t found = 0;
        const CompilerStatus status = GetSourceConstantValue(
            i, GetSourceDataType(i), s.IsAbsolute(), s.IsNegated(), map, &found, &halves[i]);
        if (!StatusSucceeded(status)) return status;
        if (found == 0) return kStatusOk;
    }
    IRInstruction* fresh = nullptr;
    const CompilerStatus status =
        CreateKind16AltInstruction(arena, 604, simdWidth, sourceCount, &fresh, platform);
    if (!StatusSucceeded(status)) return status;
    IROperand& d = fresh->Destination(0);
    d.value = Destination(0).value;
    d.subRegister = static_cast<uint8_t>((d.subRegister & 0x7F) |
                                         (Destination(0).subRegister & kOperandSaturate));
    // The pair keeps its write mask: with none it would write nothing and
    // the liveness analyses would drop it.
    d.channel = Destination(0).channel;
    fresh->flags = flags;
    fresh->channelGroup = channelGroup;
    for (uint32_t i = 0; i < 2; ++i) {
        IROperand& s = fresh->Source(i);
        s.registerCount = 0;
        s.flags = static_cast<uint8_t>((s.flags & ~(kOperandAbsolute | kOperandNegate)) |
                                       kOperandImmediate);
        s.value = halves[i];
    }
    // A zero high half makes the destination hold the low half as a 32-bit
    // constant too.
    if (halves[1] == 0 && map != nullptr) map->InsertValue(d.value, halves[0]);
    *out = fresh;
    return kStatusOk;
}

CompilerStatus CreateKind21Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t a, uint32_t b, IRInstruction** out,
                                       CompilerPlatformRecord platform) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (!IsKnownCoreFamily(family)) return kStatusFailed;
    Kind21Instruction9* instruction =
        family == 9 ? NewArenaInstruction<Kind21Instruction9>(arena, opcode, simdWidth, platform)
        : family == 10
            ? NewArenaInstruction<Kind21Instruction10>(arena, opcode, simdWidth, platform)
            : NewArenaInstruction<Kind21Instruction11>(arena, opcode, simdWidth, platform);
    if (instruction == nullptr) return kStatusOutOfMemory;
    return AdoptSetUpInstruction(instruction, instruction->SetupOperandsForOpcode(a, b), out);
}

CompilerStatus CreateKind22Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t a, uint32_t b, IRInstruction** out,
                                       CompilerPlatformRecord platform) {
    *out = nullptr;
    if (!IsKnownCoreFamily(platform.CoreFamily())) return kStatusFailed;
    auto* instruction = NewArenaInstruction<Kind22Instruction>(arena, opcode, simdWidth);
    if (instruction == nullptr) return kStatusOutOfMemory;
    return AdoptSetUpInstruction(instruction, instruction->SetupOperandsForOpcode(a, b), out);
}
