#include "compiler/ir/ir_motion_estimation.h"

#include "compiler/ir/native_sequence.h"
#include "compiler/native/send_descriptor_builder.h"

namespace {

constexpr uint32_t kPayloadRegisters = 5;
constexpr uint32_t kResultRegisters = 6;
constexpr uint32_t kMotionEstimationFunction = 8;

}  // namespace

CompilerStatus Kind43Instruction::SetupKind43Operands(uint32_t r) {
    if (opcode != 892) return kStatusFailed;
    sourceCount = 5;
    destinationCount = 2;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    Source(0).registerCount = 3;
    for (uint32_t s = 1; s < 5; ++s) Source(s).registerCount = static_cast<uint8_t>(r);
    Destination(0).registerCount = kResultRegisters;
    Destination(1).registerCount = kPayloadRegisters;
    return kStatusOk;
}

CompilerStatus Kind43Instruction::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr || opcode != 892) return kStatusFailed;
    // The two surfaces must be neighbours in the binding table.
    const uint32_t a = emitter->AddLayoutBaseG(surfaceA);
    const uint32_t b = emitter->AddLayoutBaseG(surfaceB);
    if (b != a + 1) return kStatusFailed;
    NativeSequence q(this, emitter);
    const uint32_t p = q.Reg(Destination(1));
    const uint32_t block = Source(0).registerCount;
    for (uint32_t i = 0; i < kPayloadRegisters; ++i) {
        q.Begin(kOpMove, 3, 0);
        q.FullMask();
        q.Dst(p + i, 0, kTypeUD);
        if (i < block)
            q.Src(0, q.Reg(Source(0)) + i, 0, kTypeUD);
        else
            q.SrcImm(0, 0, kTypeUD);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    // The coordinates are added into words 4, 5, 0 and 1 of the payload.
    static const uint8_t kWords[4] = {4, 5, 0, 1};
    for (uint32_t k = 0; k < 4; ++k) {
        const IROperand& o = Source(1 + k);
        if (o.IsImmediate() && o.value == 0) continue;
        q.Begin(kOpAdd, 0, 0);
        q.FullMask();
        q.Dst(p, kWords[k], kTypeW);
        q.SrcScalar(0, p, kWords[k], kTypeW);
        if (o.IsImmediate())
            q.SrcImm(1, o.value & 0xFFFF, kTypeUW);
        else
            q.SrcScalar(1, q.Reg(o), 2 * (o.subRegister & 0x7F), kTypeW);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildTarget8Descriptor(
        kPayloadRegisters, kResultRegisters, 1, 1, 0, searchControl, 3, a);
    NativeInstructionWriter* w = q.w;
    w->ResetToSend();
    w->SetOpcode(kOpSend);
    w->SetExecutionSize(3);
    q.FullMask();
    w->SetConditionOrFunction(kMotionEstimationFunction);
    w->SetDestinationRegister(kFileGeneral, q.Reg(Destination(0)), 0, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, p, 0, kTypeUD);
    w->SetSourceImmediate(1, descriptor, kTypeUD);
    return q.Append();
}

// ---- Family 10 ----

CompilerStatus Kind43Instruction10::SetupKind43Operands(uint32_t) {
    if (opcode != 893 && opcode != 894) return kStatusFailed;
    sourceCount = 2;
    destinationCount = 2;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status & ~1u;
    Source(0).registerCount = 3;
    Source(1).registerCount = opcode == 893 ? 2 : 7;
    Destination(0).registerCount = 7;
    Destination(1).registerCount = opcode == 893 ? 5 : 7;
    return kStatusOk;
}

bool Kind43Instruction10::FindNaturallyTiedSource(uint32_t d, uint32_t c, uint32_t* source,
                                                  uint32_t* offset) {
    if (opcode != 893 || d != 1 || sourceCount < 2) return false;
    const uint32_t first = Source(0).registerCount;
    if (c < first) {
        *source = 0;
        *offset = c;
    } else if (c < first + Source(1).registerCount) {
        *source = 1;
        *offset = c - first;
    } else {
        return false;
    }
    return (Source(*source).flags & (kOperandReplicated | kOperandImmediate)) == 0;
}

CompilerStatus Kind43Instruction10::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr || (opcode != 893 && opcode != 894)) return kStatusFailed;
    const uint32_t b0 = emitter->AddLayoutBaseG(surfaceA);
    if (emitter->AddLayoutBaseG(surfaceB) != b0 + 1) return kStatusFailed;
    NativeSequence q(this, emitter);
    const uint32_t p = q.Reg(Destination(1));
    const uint32_t s0 = q.Reg(Source(0)), s1 = q.Reg(Source(1));
    auto move = [&](uint32_t size, uint32_t dst, uint32_t dstElement, uint32_t src,
                    uint32_t srcElement, uint32_t type) {
        q.Begin(kOpMove, size, 0);
        q.Mask(1);
        q.Dst(dst, dstElement, type);
        if (size == 0)
            q.SrcScalar(0, src, srcElement, type);
        else
            q.Src(0, src, srcElement, type);
        return q.Append();
    };
    const uint32_t c = Source(0).registerCount;
    if (opcode == 893) {
        // Only the registers the allocator did not place in the payload.
        for (uint32_t i = 0; i < c; ++i)
            if (LacksContiguousTiedSources(i, 1) != 0 &&
                !StatusSucceeded(move(3, p + i, 0, s0 + i, 0, kTypeUD)))
                return q.status;
        for (uint32_t j = 0; j < Source(1).registerCount; ++j)
            if (LacksContiguousTiedSources(c + j, 1) != 0 &&
                !StatusSucceeded(move(3, p + c + j, 0, s1 + j, 0, kTypeUD)))
                return q.status;
    } else {
        for (uint32_t i = 0; i < c; ++i)
            if (!StatusSucceeded(move(3, p + i, 0, s0 + i, 0, kTypeUD))) return q.status;
        q.Begin(kOpOr, 0, 0);
        q.Mask(1);
        q.Dst(p, 3, kTypeUD);
        q.SrcScalar(0, p, 3, kTypeUD);
        q.SrcImm(1, 0x40000, kTypeUD);
        if (!StatusSucceeded(q.Append())) return q.status;
        if (!StatusSucceeded(move(0, p + 2, 20, s1, 0, kTypeUB)) ||
            !StatusSucceeded(move(0, p + 2, 21, s1, 25, kTypeUB)) ||
            !StatusSucceeded(move(4, p + 3, 0, s1 + 1, 0, kTypeUD)) ||
            !StatusSucceeded(move(4, p + 5, 0, s1 + 3, 0, kTypeUD)))
            return q.status;
    }
    const bool first = opcode == 893;
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildTarget8Descriptor(
        first ? 5 : 7, 7, 1, first ? 2 : 3, 0, 0, 0, b0);
    NativeInstructionWriter* w = q.w;
    w->ResetToSend();
    w->SetOpcode(kOpSend);
    w->SetExecutionSize(3);
    q.Mask(1);
    w->SetConditionOrFunction(first ? 8 : 13);
    w->SetDestinationRegister(kFileGeneral, q.Reg(Destination(0)), 0, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, p, 0, kTypeUD);
    w->SetSourceImmediate(1, descriptor, kTypeUD);
    return q.Append();
}

CompilerStatus CreateKind43Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registersPerValue, IRInstruction** out,
                                       CompilerPlatformRecord platform) {
    *out = nullptr;
    Kind43Instruction* instruction = nullptr;
    if (platform.CoreFamily() == 9)
        instruction = NewArenaInstruction<Kind43Instruction>(arena, opcode, simdWidth);
    else if (platform.CoreFamily() == 10)
        instruction = NewArenaInstruction<Kind43Instruction10>(arena, opcode, simdWidth);
    else
        return 6;
    if (instruction == nullptr) return kStatusOutOfMemory;
    return AdoptSetUpInstruction(instruction, instruction->SetupKind43Operands(registersPerValue),
                                 out);
}
