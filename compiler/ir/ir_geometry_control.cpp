#include "compiler/ir/ir_geometry_control.h"

#include "compiler/ir/native_sequence.h"
#include "compiler/native/encoding_constants.h"

namespace {

// The byte address of IR register x in the register file.
uint32_t ByteAddress(NativeCodeEmitter* emitter, uint32_t x) {
    return (8 * emitter->HardwareRegister(x) + emitter->ElementOffset(x)) * 4;
}

}  // namespace

// ---- Kind 46 ----

CompilerStatus Kind46Instruction::SetupKind46Operands(uint32_t r) {
    if (opcode != 1029 && opcode != 1030) return kStatusFailed;
    sourceCount = opcode == 1029 ? 3 : 4;
    // The group offset needs the scratch destination even for one vertex.
    const bool scratch = pairingMode != 0 || (blockFlag & 0xFF) != 0;
    destinationCount = scratch ? 3 : 1;
    extraDestinationCount = pairingMode != 0 ? 1 : 0;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    for (uint32_t s = 0; s < sourceCount; ++s) Source(s).registerCount = s == 0 ? r : 1;
    Destination(0).registerCount = static_cast<uint8_t>(r);
    for (uint32_t d = 1; d < destinationCount; ++d) Destination(d).registerCount = 1;
    if (extraDestinationCount != 0) ExtraDestination(0).registerCount = 1;
    return kStatusOk;
}

bool Kind46Instruction::IsSameOperation(IRInstruction* other) {
    return other != nullptr && other->kindId == 46 &&
           static_cast<Kind46Instruction*>(other)->registerCount == registerCount;
}

CompilerStatus Kind46Instruction::EncodePass(NativeCodeEmitter* emitter, uint32_t h) {
    NativeSequence q(this, emitter);
    // Both modes of two vertices' halves a thread (two primitives, or two
    // instances of one) keep the second half's block and vertex count four
    // words on, and its channels may be off.
    const bool halves = pairingMode != 0;
    const bool paired = halves && h == 1;
    const uint32_t off = paired ? 4 : 0;
    const IROperand& d0 = Destination(0);
    const IROperand& index = Source(1);
    const uint32_t indexReg = q.Reg(index);
    const uint32_t indexWord = 2 * (emitter->ElementOffset(index.value) + off);
    const bool predicated = halves;
    auto begin = [&](uint32_t opcode) {
        q.Begin(opcode, 0, 0);
        q.FullMask();
    };
    auto toAddress = [&](uint32_t word) {
        q.w->SetDestinationArchitectureRegister(q.Arch(kArchAddress, 0), 2 * word);
        q.w->SetDestinationType(kTypeUW);
    };
    auto fromAddress = [&](uint32_t n, uint32_t word) {
        q.w->SetSourceArchitectureRegister(n, q.Arch(kArchAddress, 0), 2 * word);
        q.w->SetSourceType(n, kTypeUW);
        EncodeSourceRegion(q.w, n, 0, 1, 0);
    };
    auto step = [&]() { return StatusSucceeded(q.Append()); };
    if (h == 0 && halves) {
        for (uint32_t i = 0; i < Source(0).registerCount; ++i) {
            q.Begin(kOpMove, 3, channelGroup);
            q.Dst(q.Reg(d0) + i, 0, kTypeUD);
            q.Src(0, q.Reg(Source(0)) + i, 0, kTypeUD);
            if (!step()) return q.status;
        }
    }
    const bool cut = opcode == 1029;
    // w: the scratch word of 1030 (source 2).
    const IROperand& scratchWord = Source(2);
    const uint32_t wReg = q.Reg(scratchWord);
    const uint32_t wWord = 2 * emitter->ElementOffset(scratchWord.value);
    if (cut) {
        begin(kOpShr);
        toAddress(0);
        q.SrcScalar(0, indexReg, indexWord, kTypeUW);
        q.SrcImm(1, 3, kTypeUW);
        if (!step()) return q.status;
        begin(kOpAnd);
        toAddress(1);
        q.SrcScalar(0, indexReg, indexWord, kTypeUW);
        q.SrcImm(1, 7, kTypeUW);
        if (!step()) return q.status;
        begin(kOpAdd);
        toAddress(0);
        fromAddress(0, 0);
        q.SrcImm(1, ByteAddress(emitter, d0.value) + (paired ? 16 : 0), kTypeUW);
        if (!step()) return q.status;
    } else {
        begin(kOpAnd);
        toAddress(0);
        q.SrcScalar(0, indexReg, indexWord, kTypeUW);
        q.SrcImm(1, 7, kTypeUW);
        if (!step()) return q.status;
        begin(kOpShl);
        q.Dst(wReg, wWord, kTypeUW);
        fromAddress(0, 0);
        q.SrcImm(1, 1, kTypeUW);
        if (!step()) return q.status;
        begin(kOpMove);
        toAddress(2);
        q.SrcImm(0, Source(3).value & 0xFFFF, kTypeUW);
        if (!step()) return q.status;
        begin(kOpShl);
        q.Dst(wReg, wWord, kTypeUW);
        fromAddress(0, 2);
        q.SrcScalar(1, wReg, wWord, kTypeUW);
        if (!step()) return q.status;
        begin(kOpShr);
        toAddress(2);
        q.SrcScalar(0, indexReg, indexWord, kTypeUW);
        q.SrcImm(1, 3, kTypeUW);
        if (!step()) return q.status;
        begin(kOpShl);
        toAddress(2);
        fromAddress(0, 2);
        q.SrcImm(1, 1, kTypeUW);
        if (!step()) return q.status;
        begin(kOpAdd);
        toAddress(0);
        fromAddress(0, 2);
        q.SrcImm(1, ByteAddress(emitter, d0.value) + (paired ? 16 : 0), kTypeUW);
        if (!step()) return q.status;
    }
    if ((blockFlag & 0xFF) != 0) {
        // The offset of the 128-vertex group.
        const IROperand& d2 = Destination(2);
        const uint32_t r2 = q.Reg(d2), e2 = emitter->ElementOffset(d2.value) + off;
        begin(kOpShr);
        q.Dst(r2, e2, kTypeUD);
        q.SrcScalar(0, indexReg, indexWord, kTypeUW);
        q.SrcImm(1, cut ? 7 : 6, kTypeUD);
        if (!step()) return q.status;
        begin(kOpShl);
        q.Dst(r2, e2, kTypeUD);
        q.SrcScalar(0, r2, e2, kTypeUD);
        q.SrcImm(1, 4, kTypeUD);
        if (!step()) return q.status;
        begin(kOpAdd);
        toAddress(0);
        fromAddress(0, 0);
        q.SrcScalar(1, r2, 2 * e2, kTypeUW);
        if (!step()) return q.status;
    }
    if (cut) {
        begin(kOpAdd);
        toAddress(1);
        fromAddress(0, 1);
        q.SrcImm(1, ByteAddress(emitter, Source(2).value), kTypeUW);
        if (!step()) return q.status;
    }
    const uint32_t flag = extraDestinationCount != 0 ? ExtraDestination(0).value : 0;
    if (predicated) {
        const IROperand& d1 = Destination(1);
        begin(kOpCompare);
        q.w->SetConditionOrFunction(kConditionEqual);
        q.w->SetFlagRegister(flag);
        q.DstArch(kArchNull, 0, kTypeUD);
        q.SrcScalar(0, q.Reg(d1), emitter->ElementOffset(d1.value) + (h == 1 ? 4 : 0), kTypeUD);
        q.SrcImm(1, 1, kTypeUD);
        if (!step()) return q.status;
    }
    const uint32_t type = cut ? kTypeUB : kTypeUW;
    begin(kOpOr);
    if (predicated) {
        q.w->SetPredicate(1, 0);
        q.w->SetFlagRegister(flag);
    }
    q.w->SetDestinationIndirectAddress(kFileGeneral, 0, 0, type);
    q.w->SetSourceIndirectAddress(0, kFileGeneral, 0, 0, type);
    EncodeSourceRegion(q.w, 0, 0, 1, 0);
    if (cut) {
        q.w->SetSourceIndirectAddress(1, kFileGeneral, 1, 0, type);
        EncodeSourceRegion(q.w, 1, 0, 1, 0);
    } else {
        q.SrcScalar(1, wReg, wWord, kTypeUW);
    }
    return q.Append();
}

CompilerStatus Kind46Instruction::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr || (opcode != 1029 && opcode != 1030)) return kStatusFailed;
    // The group offset needs the scratch destination.
    if ((blockFlag & 0xFF) != 0 && destinationCount < 3) return kStatusFailed;
    if (pairingMode == 0) return EncodePass(emitter, 0);
    NativeSequence q(this, emitter);
    const IROperand& d1 = Destination(1);
    for (uint32_t value = 0; value < 2; ++value) {
        // Destination 1 becomes 1 in the active channels.
        q.Begin(kOpMove, 3, 0);
        if (value == 0) q.FullMask();
        q.Dst(q.Reg(d1), emitter->ElementOffset(d1.value), kTypeUD);
        q.SrcImm(0, value, kTypeUD);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    const CompilerStatus status = EncodePass(emitter, 0);
    if (!StatusSucceeded(status)) return status;
    return EncodePass(emitter, 1);
}

CompilerStatus CreateKind46Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registerCount, uint32_t pairingMode,
                                       uint32_t blockFlag, IRInstruction** out) {
    *out = nullptr;
    auto* instruction = NewArenaInstruction<Kind46Instruction>(
        arena, opcode, simdWidth, registerCount, pairingMode, blockFlag);
    if (instruction == nullptr) return kStatusOutOfMemory;
    return AdoptSetUpInstruction(instruction, instruction->SetupKind46Operands(registerCount), out);
}

// ---- Kind 47 ----

CompilerStatus Kind47Instruction::SetupOperands() {
    if (opcode != 1031) return kStatusFailed;
    sourceCount = 1;
    destinationCount = 1;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    Source(0).registerCount = halfMode != 0 ? 1 : 2;
    Destination(0).registerCount = 1;
    return kStatusOk;
}

bool Kind47Instruction::IsSameOperation(IRInstruction* other) {
    return other != nullptr && other->kindId == 47 &&
           static_cast<Kind47Instruction*>(other)->halfMode == halfMode;
}

CompilerStatus Kind47Instruction::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr || opcode != 1031 || (halfMode != 0 && halfMode != 2))
        return kStatusFailed;
    NativeSequence q(this, emitter);
    const IROperand& d = Destination(0);
    const IROperand& s = Source(0);
    const uint32_t de = emitter->ElementOffset(d.value), se = emitter->ElementOffset(s.value);
    for (uint32_t half = halfMode == 2 ? 1u : 0u;; --half) {
        q.Begin(kOpShr, 2, 0);
        q.FullMask();
        q.Dst(q.Reg(d), de + 4 * half, kTypeUD);
        q.SrcScalar(0, q.Reg(s), se + half, kTypeUD);
        q.SrcImm(1, 27, kTypeUD);
        if (!StatusSucceeded(q.Append()) || half == 0) return q.status;
    }
}

CompilerStatus CreateKind47Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t halfMode, IRInstruction** out) {
    *out = nullptr;
    auto* instruction = NewArenaInstruction<Kind47Instruction>(arena, opcode, simdWidth, halfMode);
    if (instruction == nullptr) return kStatusOutOfMemory;
    return AdoptSetUpInstruction(instruction, instruction->SetupOperands(), out);
}
