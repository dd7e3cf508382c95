// Native encoding of kind 0: register moves and flag transfers, the channel
// vector, broadcasts, the address table, packing and unpacking, the channel
// enable mask, and the block writes to scratch memory.
#include "compiler/ir/backend_compile_options.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/kind_encoding.h"
#include "compiler/native/encoding_constants.h"
#include "compiler/native/native_code_emitter.h"

namespace {

constexpr uint32_t kTypeV = 6;

struct Flag {
    uint32_t reg;
    uint32_t byte;
};

Flag FlagOf(NativeCodeEmitter* e, uint32_t irFlag) {
    return {e->RegisterMap()->Encode(0x30, e->RegisterPairIndex(irFlag)),
            2 * e->RegisterPairHalf(irFlag)};
}

// The region of a source by its flag bits: scalar <0;1,0>, replicated
// <0;4,h>, else none (the writer's default).
void SourceRegionByFlags(NativeInstructionWriter* w, uint32_t n, const IROperand& o) {
    if (o.IsScalar()) {
        EncodeSourceRegion(w, n, 0, 1, 0);
    } else if ((o.flags & kOperandReplicated) != 0) {
        uint32_t h = o.Packing() == 0 ? 1 : o.Packing() == 1 ? 2 : 4;
        if (o.HasHalfFlag()) h = h > 1 ? h / 2 : 1;
        EncodeSourceRegion(w, n, 0, 4, h);
    }
}

void Begin(NativeInstructionWriter* w, uint32_t opcode, uint32_t execCode) {
    w->ResetToNop();
    w->SetOpcode(opcode);
    w->SetExecutionSize(execCode);
}

}  // namespace

CompilerStatus Kind0Instruction::EncodeMove(NativeCodeEmitter* emitter) {
    const uint32_t width = simdWidth;
    if (width != 4 && width != 8 && width != 16) return kStatusFailed;
    const IROperand& d = Destination(0);
    const IROperand& s = Source(0);
    NativeInstructionWriter* w = emitter->RegionWriter();
    constexpr uint8_t kRegionBits = kOperandScalar | kOperandReplicated | kOperandHalf | 0xC0;
    // A saturating move clamps floats to [0, 1]: it moves float data.
    const bool saturate = d.IsSaturated();
    const uint32_t type = saturate ? kTypeF : kTypeUD;
    if (s.IsImmediate()) {
        // An immediate is moved, never dropped.
        Begin(w, kOpMove, ExecutionSizeCodeForWidth(width));
        w->SetMaskControlEnum(KindMaskMode(flags));
        EncodeChannelControl(w, width == 16 ? 2 : 0);
        w->SetSaturate(saturate ? 1 : 0);
        w->SetDestinationRegisterStrided(kFileGeneral, emitter->HardwareRegister(d.value),
                                         emitter->ElementOffset(d.value), type, KindPacking(d));
        w->SetSourceImmediate(0, s.value, type);
        return emitter->AppendInstruction(w->instruction);
    }
    if (!s.IsPresent()) return kStatusFailed;
    // Only a true self-move is left out: same register, sub-register, region
    // and type, and no saturation.
    if (!saturate && d.value == s.value && (d.subRegister & 0x7F) == (s.subRegister & 0x7F) &&
        (s.flags & (kOperandScalar | kOperandReplicated)) == 0 &&
        (d.flags & kRegionBits) == (s.flags & kRegionBits))
        return kStatusOk;
    const uint32_t c = s.registerCount;
    const bool multi = c > 1 && emitter->ElementsPerRegister() == width;
    const uint32_t count = multi ? c : 1;
    // Registers that overlap are moved so that none is written before it is
    // read: from the first up when the destination starts below the source,
    // else from the last down.
    const bool upward = emitter->HardwareRegister(d.value) < emitter->HardwareRegister(s.value);
    CompilerStatus status = kStatusOk;
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t i = upward ? n : count - 1 - n;
        Begin(w, kOpMove, ExecutionSizeCodeForWidth(width));
        w->SetMaskControlEnum(KindMaskMode(flags));
        EncodeChannelControl(w, width == 16 ? 2 : 0);
        w->SetSaturate(saturate ? 1 : 0);
        w->SetDestinationRegisterStrided(kFileGeneral, emitter->HardwareRegister(d.value) + i,
                                         emitter->ElementOffset(d.value), type, KindPacking(d));
        w->SetSourceRegisterStrided(0, kFileGeneral, emitter->HardwareRegister(s.value) + i,
                                    emitter->ElementOffset(s.value) + (s.subRegister & 0x7F), type,
                                    KindPacking(s));
        if (multi && (s.flags & kOperandReplicated) != 0)
            EncodeSourceRegion(w, 0, 0, 4, 1);
        else
            SourceRegionByFlags(w, 0, s);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

CompilerStatus Kind0Instruction::EncodeFlagTransfer(NativeCodeEmitter* emitter) {
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t op = opcode;
    if (op == 19) {
        const uint32_t from = ExtraSource(0).value, to = ExtraDestination(0).value;
        if (from == to) return kStatusOk;
        Begin(w, kOpMove, 0);
        w->SetMaskControlEnum(1);
        const Flag f = FlagOf(emitter, to), g = FlagOf(emitter, from);
        w->SetDestinationArchitectureRegister(f.reg, f.byte);
        w->SetDestinationType(kTypeUW);
        w->SetSourceArchitectureRegister(0, g.reg, g.byte);
        w->SetSourceType(0, kTypeUW);
        EncodeSourceRegion(w, 0, 0, 1, 0);
        return emitter->AppendInstruction(w->instruction);
    }
    if (op == 21) {
        Begin(w, kOpMove, ExecutionSizeCodeForWidth(simdWidth));
        if (AllChannels()) w->SetMaskControlEnum(1);
        w->SetChannelQuarter(channelGroup);
        w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(Destination(0).value),
                                  emitter->ElementOffset(Destination(0).value), kTypeUD);
        const Flag g = FlagOf(emitter, ExtraSource(0).value);
        w->SetSourceArchitectureRegister(0, g.reg, g.byte);
        w->SetSourceType(0, kTypeUW);
        EncodeSourceRegion(w, 0, 0, 1, 0);
        return emitter->AppendInstruction(w->instruction);
    }
    const Flag f = FlagOf(emitter, ExtraDestination(0).value);
    const IROperand& s0 = Source(0);
    if (op == 23 || op == 25) {
        Begin(w, op == 23 ? kOpMove : kOpAnd, 0);
        w->SetMaskControlEnum(1);
        w->SetDestinationArchitectureRegister(f.reg, f.byte);
        w->SetDestinationType(kTypeUW);
        for (uint32_t n = 0; n < (op == 23 ? 1u : 2u); ++n) {
            const IROperand& s = Source(n);
            w->SetSourceRegister(n, kFileGeneral, emitter->HardwareRegister(s.value),
                                 (s.subRegister & 0x7F) + 2 * emitter->ElementOffset(s.value),
                                 kTypeUW);
            EncodeSourceRegion(w, n, 0, 1, 0);
        }
        return emitter->AppendInstruction(w->instruction);
    }
    // 24: a value in a register (named by the source's number) to the flag.
    Begin(w, s0.IsNegated() ? kOpNot : kOpMove, ExecutionSizeCodeForWidth(simdWidth));
    w->SetMaskControlEnum(1);
    w->SetDestinationArchitectureRegister(f.reg, f.byte);
    w->SetDestinationType(kTypeUW);
    w->SetSourceRegister(0, kFileGeneral, s0.value, s0.IsScalar() ? (s0.subRegister & 0x7F) : 0,
                         kTypeUW);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind0Instruction::EncodeValuesToFlag(NativeCodeEmitter* emitter) {
    const uint32_t width = simdWidth;
    if (width != 4 && width != 8 && width != 16) return kStatusFailed;
    NativeInstructionWriter* w = emitter->RegionWriter();
    CompilerStatus status = kStatusOk;
    if (opcode == 20) {
        const uint32_t count = ExtraSource(0).registerCount;
        for (uint32_t r = 0; r < count && r < destinationCount; ++r) {
            const IROperand& d = Destination(r);
            for (uint32_t value = 0; value < 2; ++value) {
                Begin(w, kOpMove, ExecutionSizeCodeForWidth(width));
                w->SetMaskControlEnum(KindMaskMode(flags));
                EncodeChannelControl(w, r > 0 ? 1 : (width == 16 ? 2 : 0));
                if (value == 1) {
                    w->SetPredicate(1, 0);
                    w->SetFlagRegister((ExtraSource(0).value + r) & 3);
                }
                w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(d.value),
                                          emitter->ElementOffset(d.value), kTypeUD);
                w->SetSourceImmediate(0, value, kTypeUD);
                status = emitter->AppendInstruction(w->instruction);
                if (!StatusSucceeded(status)) return status;
            }
        }
        return status;
    }
    // 22: values to flag with not-equal compares against 0.
    const bool split =
        width == 16 && HasCompileOption(emitter->GetBackendContext(), kOptionSplitCompare);
    const bool threadSwitch = HasCompileOption(emitter->GetBackendContext(), kOptionThreadSwitch);
    const uint32_t count = ExtraDestination(0).registerCount;
    for (uint32_t r = 0; r < count && r < sourceCount; ++r) {
        const IROperand& s = Source(r);
        for (uint32_t half = 0; half < (split ? 2u : 1u); ++half) {
            Begin(w, kOpCompare, split ? 3 : ExecutionSizeCodeForWidth(width));
            if (split) {
                const uint32_t group = r == 0 ? channelGroup : 2;
                const uint32_t quarter = half == 0 ? (group == 2 ? 2 : 0)
                                                   : (group == 0   ? 1
                                                      : group == 1 ? 0
                                                      : group == 2 ? 3
                                                                   : 0);
                w->SetChannelQuarter(quarter);
            } else {
                EncodeChannelControl(w, r > 0 ? 1 : (width == 16 ? 2 : 0));
            }
            w->SetMaskControlEnum(KindMaskMode(flags));
            w->SetConditionOrFunction(kConditionNotEqual);
            w->SetFlagRegister((ExtraDestination(0).value + r) & 3);
            if (threadSwitch) w->SetThreadControl(2);
            w->SetDestinationArchitectureRegister(emitter->RegisterMap()->Encode(0, 0), 0);
            w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(s.value) + half,
                                 emitter->ElementOffset(s.value), kTypeUD);
            w->SetSourceImmediate(1, 0u, kTypeUD);
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return status;
}

CompilerStatus Kind0Instruction::EncodeChannelVector(NativeCodeEmitter* emitter) {
    const uint32_t count = Destination(0).registerCount;
    if (count != 1 && count != 2) return kStatusFailed;
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t d = emitter->HardwareRegister(Destination(0).value);
    CompilerStatus status = kStatusOk;
    for (uint32_t r = 0; r < count; ++r) {
        // Channel n of the register receives n (one half-byte of the
        // vector each); the second register adds 8.
        Begin(w, kOpMove, 3);
        w->SetMaskControlEnum(KindMaskMode(flags));
        EncodeChannelControl(w, r);
        w->SetDestinationRegister(kFileGeneral, d + r, 0, kTypeUD);
        w->SetSourceImmediate(0, 0x76543210u, kTypeV);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
        if (r == 1) {
            Begin(w, kOpAdd, 3);
            EncodeChannelControl(w, 1);
            w->SetDestinationRegister(kFileGeneral, d + 1, 0, kTypeUD);
            w->SetSourceRegister(0, kFileGeneral, d + 1, 0, kTypeUD);
            w->SetSourceImmediate(1, 8u, kTypeUD);
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return status;
}

CompilerStatus Kind0Instruction::EncodeBroadcast(NativeCodeEmitter* emitter) {
    const uint32_t width = simdWidth;
    const bool replicate = opcode == 29;
    // The replicating move reads four consecutive elements for every row of
    // four channels: a four-channel program (the geometry stage's
    // one-primitive dispatch) takes the same region at its own width.
    if (replicate ? (width != 4 && width != 8) : (width != 8 && width != 16)) return kStatusFailed;
    NativeInstructionWriter* w = emitter->RegionWriter();
    const IROperand& d = Destination(0);
    const IROperand& s = Source(0);
    Begin(w, kOpMove, ExecutionSizeCodeForWidth(width));
    w->SetMaskControlEnum(KindMaskMode(flags));
    EncodeChannelControl(w, width == 16 ? 2 : ((flags & 0x08) ? 1 : 0));
    const uint32_t element = emitter->ElementOffset(s.value) + (s.subRegister & 0x7F);
    if (replicate) {
        w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(d.value),
                                  emitter->ElementOffset(d.value), kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(s.value), element, kTypeUD);
        EncodeSourceRegion(w, 0, 0, 4, 1);
    } else {
        w->SetDestinationRegisterStrided(kFileGeneral, emitter->HardwareRegister(d.value),
                                         emitter->ElementOffset(d.value), kTypeUD, KindPacking(d));
        w->SetSourceRegisterStrided(0, kFileGeneral, emitter->HardwareRegister(s.value), element,
                                    kTypeUD, KindPacking(s));
        EncodeSourceRegion(w, 0, 0, 1, 0);
    }
    return emitter->AppendInstruction(w->instruction);
}

// Opcode 30: the address register takes per-channel word offsets into the
// register range of source 1, then the word found there plus source 2, and
// the dword it finally points to is read.
CompilerStatus Kind0Instruction::EncodeIndirectRead(NativeCodeEmitter* emitter) {
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t size = ExecutionSizeCodeForWidth(simdWidth);
    const uint32_t address = emitter->RegisterMap()->Encode(0x10, 0);
    // Source 0 read through one address per channel.
    auto perChannel = [&](uint32_t type) {
        w->SetSourceIndirectAddress(0, kFileGeneral, 0, 0, type);
        EncodeSourceRegion(w, 0, 0, 1, 0);
        SetBits(w->instruction, 88, 85, 15);
    };
    auto wordSource = [&](uint32_t n, const IROperand& o) {
        const uint32_t element = 2 * (emitter->ElementOffset(o.value) + (o.subRegister & 0x7F));
        w->SetSourceRegister(n, kFileGeneral, emitter->HardwareRegister(o.value), element, kTypeUW);
        if (o.IsScalar())
            EncodeSourceRegion(w, n, 0, 1, 0);
        else
            EncodeSourceRegion(w, n, 8, 4, 2);
    };
    Begin(w, kOpAdd, size);
    w->SetMaskControlEnum(KindMaskMode(flags));
    w->SetDestinationArchitectureRegister(address, 0);
    w->SetDestinationType(kTypeUW);
    wordSource(0, Source(0));
    w->SetSourceImmediate(1, 32 * emitter->HardwareRegister(Source(1).value), kTypeUW);
    CompilerStatus status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    Begin(w, kOpAdd, size);
    w->SetMaskControlEnum(KindMaskMode(flags));
    w->SetDestinationArchitectureRegister(address, 0);
    w->SetDestinationType(kTypeUW);
    perChannel(kTypeUW);
    wordSource(1, Source(2));
    status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    Begin(w, kOpMove, size);
    w->SetMaskControlEnum(KindMaskMode(flags));
    w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(Destination(0).value),
                              emitter->ElementOffset(Destination(0).value), kTypeUD);
    perChannel(kTypeUD);
    return emitter->AppendInstruction(w->instruction);
}

CompilerStatus Kind0Instruction::EncodeAddressTable(NativeCodeEmitter* emitter) {
    const uint32_t rows = Destination(0).registerCount;
    // At most 64 words; more rows would not fit the table.
    if (simdWidth != 8 || rows > 8) return kStatusFailed;
    auto address = [&](const IROperand& o) {
        return 4 * (emitter->ElementOffset(o.value) + 8 * emitter->HardwareRegister(o.value));
    };
    const uint32_t base = address(Source(0)) & 0xFFFF;
    const uint32_t v = base | (base << 16);
    uint32_t table[64];
    for (uint32_t i = 0; i < rows * 8; ++i) table[i] = v;
    uint32_t next = 0;
    const uint32_t size = emitter->GetHighestInputIndex();
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t j = 0; j < 16; ++j) {
            const uint32_t u = 16 * r + j;
            if (u >= 128 || u > size || !emitter->IsIndexedInput(u)) continue;
            if (next >= sourceCount) continue;
            const uint32_t a = address(Source(next++)) & 0xFFFF;
            uint32_t& word = table[u / 2];
            word = (u & 1) ? ((word & 0xFFFF) | (a << 16)) : ((word & 0xFFFF0000u) | a);
        }
    }
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t d = emitter->HardwareRegister(Destination(0).value);
    CompilerStatus status = kStatusOk;
    for (uint32_t r = 0; r < rows; ++r) {
        Begin(w, kOpMove, 3);
        w->SetMaskControlEnum(1);
        w->SetDestinationRegister(kFileGeneral, d + r, 0, kTypeUD);
        w->SetSourceImmediate(0, v, kTypeUD);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    for (uint32_t i = 0; i < rows * 8; ++i) {
        if (table[i] == v) continue;
        Begin(w, kOpMove, 0);
        w->SetMaskControlEnum(1);
        w->SetDestinationRegister(kFileGeneral, d + i / 8, i % 8, kTypeUD);
        w->SetSourceImmediate(0, table[i], kTypeUD);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

CompilerStatus Kind0Instruction::EncodePackOrUnpack(NativeCodeEmitter* emitter) {
    const uint32_t width = simdWidth;
    if (width != 4 && width != 8 && width != 16) return kStatusFailed;
    const uint32_t op = opcode;
    const bool bytes = op == 32 || op == 34 || op == 36 || op == 38 || op == 39;
    const uint32_t t = bytes ? 4 : 2;
    const uint32_t type = bytes ? kTypeUB : kTypeUW;
    const bool pack = op == 32 || op == 33;
    const uint32_t registers = width == 16 ? 2 : 1;
    uint32_t part = 0;
    if (!pack) {
        static const uint8_t kParts[6] = {0, 0, 1, 1, 2, 3};
        part = kParts[op - 34];
    }
    const uint32_t vertical = (bytes ? 16 : 8) / (width == 4 ? 2 : 1);
    const uint32_t regionWidth = width == 4 ? 2 : 4;
    NativeInstructionWriter* w = emitter->RegionWriter();
    const IROperand& d = Destination(0);
    CompilerStatus status = kStatusOk;
    for (uint32_t i = 0; i < (pack ? t : 1); ++i) {
        const IROperand& s = Source(pack ? i : 0);
        for (uint32_t r = 0; r < registers; ++r) {
            Begin(w, kOpMove, width == 4 ? 2 : 3);
            w->SetMaskControlEnum(KindMaskMode(flags));
            EncodeChannelControl(w, r >= 1 ? 1 : 0);
            w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(d.value) + r,
                                      pack ? i : 0, type);
            SetBits(w->instruction, 62, 61,
                    pack ? HorizontalStrideCode(t) : HorizontalStrideCode(t));
            if (s.IsScalar()) {
                w->SetSourceRegister(0, kFileGeneral, s.value,
                                     (s.subRegister & 0x7F) * t + (pack ? 0 : part), type);
                EncodeSourceRegion(w, 0, 0, 1, 0);
            } else {
                w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(s.value) + r,
                                     pack ? 0 : part, type);
                EncodeSourceRegion(w, 0, vertical, regionWidth, t);
            }
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return status;
}

CompilerStatus Kind0Instruction::EncodeEnableMask(NativeCodeEmitter* emitter) {
    const uint32_t width = simdWidth;
    if (width != 8 && width != 16) return kStatusFailed;
    const uint32_t flag = ExtraDestination(0).value;
    uint32_t half = emitter->RegisterPairHalf(flag);
    if (channelGroup > 1) {
        if (half != 1) return kStatusFailed;
        half = 0;
    }
    const Flag f{emitter->RegisterMap()->Encode(0x30, emitter->RegisterPairIndex(flag)), 2 * half};
    NativeInstructionWriter* w = emitter->RegionWriter();
    Begin(w, kOpMove, 0);
    w->SetMaskControlEnum(1);
    w->SetDestinationArchitectureRegister(f.reg, f.byte);
    w->SetDestinationType(kTypeUW);
    w->SetSourceImmediate(0, 0u, kTypeUW);
    CompilerStatus status = emitter->AppendInstruction(w->instruction);
    if (!StatusSucceeded(status)) return status;
    const bool split =
        width == 16 && HasCompileOption(emitter->GetBackendContext(), kOptionSplitCompare);
    const bool threadSwitch = HasCompileOption(emitter->GetBackendContext(), kOptionThreadSwitch);
    for (uint32_t h = 0; h < (split ? 2u : 1u); ++h) {
        Begin(w, kOpCompare, split ? 3 : ExecutionSizeCodeForWidth(width));
        if (split)
            w->SetChannelQuarter(h == 0 ? (channelGroup == 2 ? 2 : 0)
                                        : (channelGroup == 0   ? 1
                                           : channelGroup == 1 ? 0
                                                               : 3));
        else
            EncodeChannelControl(w, width == 16 ? 2 : ((flags & 0x08) ? 1 : 0));
        w->SetMaskControlEnum(0);
        w->SetConditionOrFunction(kConditionNotEqual);
        w->SetFlagRegister(flag & 3);
        if (threadSwitch) w->SetThreadControl(2);
        w->SetDestinationArchitectureRegister(emitter->RegisterMap()->Encode(0, 0), 0);
        w->SetDestinationType(kTypeUW);
        w->SetSourceArchitectureRegister(0, f.reg, f.byte);
        w->SetSourceType(0, kTypeUW);
        EncodeSourceRegion(w, 0, 0, 1, 0);
        w->SetSourceImmediate(1, 1u, kTypeUW);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
        if (opcode == 45) {
            Begin(w, kOpShr, 0);
            w->SetMaskControlEnum(1);
            w->SetDestinationArchitectureRegister(f.reg, f.byte);
            w->SetDestinationType(kTypeUW);
            w->SetSourceArchitectureRegister(0, f.reg, f.byte);
            w->SetSourceType(0, kTypeUW);
            EncodeSourceRegion(w, 0, 0, 1, 0);
            w->SetSourceImmediate(1, (split ? 8u : width) / 2, kTypeUW);
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return status;
}

// Opcodes 16 and 17: the block registers go out in chunks of 4, 2 and 1.
CompilerStatus Kind0Instruction::EncodeBlockWrite(NativeCodeEmitter* emitter) {
    NativeInstructionWriter* w = emitter->RegionWriter();
    const uint32_t p = emitter->HardwareRegister(GetEmitDestinationRegister());
    const bool simd4 = simdWidth == 4;
    const uint32_t unit = simd4 ? 16 : 32;
    const IROperand& header = Source(0);
    const IROperand& data = Source(1);
    const uint32_t k = opcode == 16 ? Source(2).value : Source(3).value;
    const uint32_t surface = platformFamilyBelow11 ? 255 : 253;
    uint32_t c = blockRegisterCount, d = 0;
    CompilerStatus status = kStatusOk;
    while (c > 0) {
        const uint32_t q = c >= 4 ? 4 : c == 1 ? 1 : 2;
        uint32_t control = q == 4 ? 4 : q == 1 ? 2 : 3;
        if (opcode == 17 && q == 1 && simd4) control = 0;
        // The header, copied for every chunk.
        Begin(w, kOpMove, 3);
        w->SetMaskControlEnum(1);
        w->SetDestinationRegister(kFileGeneral, p, 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(header.value),
                             emitter->ElementOffset(header.value) + (header.subRegister & 0x7F),
                             kTypeUD);
        SourceRegionByFlags(w, 0, header);
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
        // The offset in element 2 of the header.
        const int32_t offset = w->ConvertOffsetUnits(static_cast<int32_t>(unit * (k + d)), 0);
        Begin(w, opcode == 16 ? kOpMove : kOpAdd, 0);
        w->SetMaskControlEnum(1);
        w->SetDestinationRegister(kFileGeneral, p, 2, kTypeD);
        if (opcode == 16) {
            w->SetSourceImmediate(0, static_cast<uint32_t>(offset), kTypeD);
        } else {
            const IROperand& o = Source(2);
            w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(o.value),
                                 emitter->ElementOffset(o.value) + (o.subRegister & 0x7F), kTypeD);
            EncodeSourceRegion(w, 0, 0, 1, 0);
            w->SetSourceImmediate(1, static_cast<uint32_t>(offset), kTypeD);
        }
        status = emitter->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
        // The data.
        uint32_t length;
        if (q == 1) {
            Begin(w, kOpMove, ExecutionSizeCodeForWidth(simdWidth));
            w->SetMaskControlEnum(KindMaskMode(flags));
            w->SetDestinationRegister(kFileGeneral, p + 1, 0, kTypeUD);
            w->SetSourceRegister(0, kFileGeneral, emitter->HardwareRegister(data.value) + d, 0,
                                 kTypeUD);
            status = emitter->AppendInstruction(w->instruction);
            if (!StatusSucceeded(status)) return status;
            length = 2;
        } else {
            for (uint32_t pair = 0; pair < q / 2; ++pair) {
                Begin(w, kOpMove, 4);
                w->SetMaskControlEnum(KindMaskMode(flags));
                w->SetDestinationRegister(kFileGeneral, p + 1 + 2 * pair, 0, kTypeUD);
                w->SetSourceRegister(0, kFileGeneral,
                                     emitter->HardwareRegister(data.value) + d + 2 * pair, 0,
                                     kTypeUD);
                status = emitter->AppendInstruction(w->instruction);
                if (!StatusSucceeded(status)) return status;
            }
            length = q == 2 ? 3 : 5;
        }
        const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataWriteDescriptor(
            length, 0, 1, 0, 0, 0, GetScratchWriteTableRow(), control, surface);
        status = EmitSend(emitter, descriptor, 4, KindMaskMode(flags), 2, -1,
                          GetScratchWriteFunction(), nullptr, 0, kTypeUW);
        if (!StatusSucceeded(status)) return status;
        d += q;
        c -= q;
    }
    return status;
}

CompilerStatus Kind0Instruction::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    PlatformRecord platform;
    emitter->GetPlatformRecord(&platform);
    platformFamilyBelow11 = platform.CoreFamily() < 11;
    const uint32_t op = opcode;
    if (op == 18 || (op >= 41 && op <= 43)) return EncodeMove(emitter);
    if (op == 19 || op == 21 || (op >= 23 && op <= 25)) return EncodeFlagTransfer(emitter);
    if (op == 20 || op == 22) return EncodeValuesToFlag(emitter);
    if (op == 26) return EncodeChannelVector(emitter);
    if (op >= 27 && op <= 29) return EncodeBroadcast(emitter);
    if (op == 30) return EncodeIndirectRead(emitter);
    if (op == 31) return EncodeAddressTable(emitter);
    if (op >= 32 && op <= 39) return EncodePackOrUnpack(emitter);
    if (op == 40) return kStatusOk;
    if (op == 44 || op == 45) return EncodeEnableMask(emitter);
    if (op == 16 || op == 17) return EncodeBlockWrite(emitter);
    if (op == 13) return EncodeScatteredWrite(emitter);
    if (op == 14 || op == 15) return EncodeDualBlockWrite(emitter);
    if (op == 7 || op == 8) return EncodeHeaderBlockRead(emitter);
    if (op == 10 || op == 11) return EncodeScratchRead(emitter);
    if (op == 105) return EncodeSamplerBufferLoad(emitter);
    if (op == 3 || op == 4) return EncodeScatteredConstantRead(emitter);
    if (op == 5) return EncodeSingleBlockRead(emitter);
    if (op == 9 || op == 12) return EncodeIndexedBlockRead(emitter);
    if (op == 6) return EncodeVectorConstantRead(emitter);
    if (op == 104)
        return Destination(0).registerCount == 4 ? EncodeSamplerTransposedLoad(emitter)
                                                 : EncodeSamplerRegisterLoads(emitter);
    return kStatusFailed;
}
