#include "compiler/ir/ir_paired_moves.h"

#include "compiler/ir/native_sequence.h"

namespace {

// Instructions on the vector-mode writer: no channel mask, a write mask,
// halves at element 0 (lower vec4) or 4 (upper).
class VectorMoves {
  public:
    VectorMoves(IRInstruction* in, NativeCodeEmitter* emitter)
        : in(in), emitter(emitter), w(emitter->VectorWriter()) {}

    void Begin(uint32_t opcode, uint32_t sizeCode, uint32_t writeMask) {
        w->ResetToNop();
        w->SetOpcode(opcode);
        w->SetExecutionSize(sizeCode);
        w->SetMaskControlEnum(1);
        mask = writeMask & 0xF;
    }
    // Destination IR register x at half h (element offset + 4h).
    void Dst(uint32_t x, uint32_t h) {
        w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(x),
                                  emitter->ElementOffset(x) + 4 * h, kTypeUD);
        w->SetDestinationWriteMask(mask);
    }
    void Src(uint32_t n, uint32_t x, uint32_t h, uint8_t swizzle, bool noStride = false) {
        w->SetSourceRegister(n, kFileGeneral, emitter->HardwareRegister(x),
                             emitter->ElementOffset(x) + 4 * h, kTypeUD);
        const uint32_t base = n == 0 ? 64 : 96;
        SetBits(w->instruction, base + 3, base, swizzle & 0xF);
        SetBits(w->instruction, base + 19, base + 16, swizzle >> 4);
        if (noStride) SetBits(w->instruction, base + 24, base + 21, 0);
    }
    void Imm(uint32_t n, uint32_t value) { w->SetSourceImmediate(n, value, kTypeUD); }
    CompilerStatus Append() { return emitter->AppendInstruction(w->instruction); }

    IRInstruction* in;
    NativeCodeEmitter* emitter;
    NativeVectorInstructionWriter* w;
    uint32_t mask = 0xF;
};

bool ChangesNothing(const IRInstruction* in) {
    const IROperand& s = in->Source(0);
    const IROperand& d = in->Destination(0);
    if (s.IsImmediate() || s.value != d.value) return false;
    for (unsigned c = 0; c < 4; ++c)
        if (((d.channel >> c) & 1) && s.Select(c) != c) return false;
    return true;
}

}  // namespace

CompilerStatus Kind44Instruction::SetupKind44Operands(uint32_t r) {
    uint8_t sources;
    switch (opcode) {
        case 1024:
            sources = 0;
            break;
        case 1025:
            sources = 1;
            break;
        case 1026:
        case 1027:
            sources = 2;
            break;
        case 1028:
            sources = 4;
            break;
        default:
            return kStatusFailed;
    }
    sourceCount = sources;
    extraSourceCount = opcode == 1024 ? 1 : 0;
    destinationCount = 1;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    for (uint32_t s = 0; s < sourceCount; ++s) Source(s).registerCount = static_cast<uint8_t>(r);
    Destination(0).registerCount = static_cast<uint8_t>(r);
    return kStatusOk;
}

CompilerStatus Kind44Instruction::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr || opcode < 1024 || opcode > 1028) return kStatusFailed;
    const IROperand& d = Destination(0);
    const uint32_t dmask = d.channel & 0xF;
    if (opcode == 1024) {
        // One word of f0 into a general register word.
        NativeSequence q(this, emitter);
        q.Begin(kOpMove, 0, 0);
        q.FullMask();
        q.Dst(q.Reg(d), 2 * emitter->ElementOffset(d.value), kTypeUW);
        q.w->SetSourceArchitectureRegister(0, q.Arch(kArchFlag, 0), 2 * ExtraSource(0).value);
        q.w->SetSourceType(0, kTypeUW);
        EncodeSourceRegion(q.w, 0, 0, 1, 0);
        return q.Append();
    }
    VectorMoves v(this, emitter);
    const IROperand& s0 = Source(0);
    const uint32_t size = ExecutionSizeCodeForWidth(simdWidth);
    CompilerStatus status = kStatusOk;
    switch (opcode) {
        case 1025: {
            if (!ChangesNothing(this)) {
                v.Begin(kOpMove, size, dmask);
                v.Dst(d.value, 0);
                v.Src(0, s0.value, 0, s0.channel);
                if (!StatusSucceeded(status = v.Append())) return status;
            }
            if (tiedSourceCount == 0) return status;
            // The channels outside the write mask keep the old value.
            const IROperand& tied = Source(sourceCount - 1u);
            if (tied.registerCount == 0 || tied.value == d.value) return status;
            v.Begin(kOpMove, ExecutionSizeCodeForWidth(4u * tied.registerCount), 15 - dmask);
            v.Dst(d.value, 0);
            v.Src(0, tied.value, 0, kIdentitySwizzle);
            return v.Append();
        }
        case 1026:
            v.Begin(kOpAdd, 2, dmask);
            v.Dst(d.value, 1);
            v.Src(0, s0.value, 0, s0.channel, true);
            v.Imm(1, Source(1).value);
            if (!StatusSucceeded(status = v.Append())) return status;
            v.Begin(kOpMove, 2, dmask);
            v.Dst(d.value, 0);
            v.Src(0, s0.value, 0, s0.channel, true);
            return v.Append();
        case 1027:
            v.Begin(kOpMove, 2, 0xF);
            v.Dst(d.value, 0);
            v.Src(0, s0.value, 0, s0.channel);
            if (!StatusSucceeded(status = v.Append())) return status;
            v.Begin(kOpMove, 2, dmask);
            v.Dst(d.value, 0);
            v.Imm(0, Source(1).value);
            if (!StatusSucceeded(status = v.Append())) return status;
            v.Begin(kOpMove, 2, 0xF);
            v.Dst(d.value, 1);
            v.Src(0, s0.value, 1, s0.channel);
            return v.Append();
        default: {
            // 1028: the pair from sources 0, 1 and 3 channel by channel.
            struct Part {
                uint8_t mask, half, source, sourceHalf;
            };
            static const Part kParts[4] = {
                {0x3, 0, 0, 0}, {0x8, 0, 1, 0}, {0x1, 1, 1, 1}, {0x2, 1, 3, 0}};
            for (const Part& p : kParts) {
                const IROperand& s = Source(p.source);
                v.Begin(kOpMove, size, p.mask);
                v.Dst(d.value, p.half);
                if (s.IsImmediate())
                    v.Imm(0, s.value);
                else
                    v.Src(0, s.value, p.sourceHalf, p.source == 3 ? s.channel : s0.channel);
                if (!StatusSucceeded(status = v.Append())) return status;
            }
            return status;
        }
    }
}

CompilerStatus CreateKind44Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registersPerValue, IRInstruction** out) {
    *out = nullptr;
    auto* instruction = NewArenaInstruction<Kind44Instruction>(arena, opcode, simdWidth);
    if (instruction == nullptr) return kStatusOutOfMemory;
    return AdoptSetUpInstruction(instruction, instruction->SetupKind44Operands(registersPerValue),
                                 out);
}
