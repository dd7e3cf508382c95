// What the factories and encoders of the IR instruction classes in this
// folder share: the core families they serve, the first reference's set-up
// with release on failure, and the native emitter behind an IR emitter.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_encoder.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/native/native_code_emitter.h"

// Runs setup on a freshly created instruction (null: out of memory). A failed
// set-up releases the instruction and answers its status with bit 0 clear.
template <typename T, typename Base, typename Setup>
CompilerStatus FinishKindInstruction(T* instruction, Base** out, Setup setup) {
    *out = nullptr;
    if (instruction == nullptr) return kStatusOutOfMemory;
    const CompilerStatus status = setup(instruction);
    if (!StatusSucceeded(status)) {
        IRInstruction* held = instruction;
        ReleaseInstructionReference(&held);
        return status & ~1u;
    }
    *out = instruction;
    return status;
}

// Takes over an operand of an instruction being rebuilt, keeping the new
// instruction's register count for a register.
inline void TakeOperandKeepingCount(IROperand& to, const IROperand& from) {
    const uint8_t count = to.registerCount;
    to = from;
    if (!from.IsImmediate()) to.registerCount = count;
}

inline NativeCodeEmitter* NativeEmitterOf(IREmitter* emitter) {
    return emitter != nullptr ? emitter->GetNativeCodeEmitter() : nullptr;
}

// Returns from the calling encoder when a step fails: the first failed
// append ends the sequence with its status.
#define KIND_TRY(expr)                                         \
    do {                                                       \
        const CompilerStatus kindStatus_ = (expr);             \
        if (!StatusSucceeded(kindStatus_)) return kindStatus_; \
    } while (0)

// The emitter's region writer reset to a fresh instruction of opcode op and
// execution-size code sizeCode, running in every channel when noMask.
inline NativeInstructionWriter* BeginRegionInstruction(NativeCodeEmitter* native, uint32_t op,
                                                       uint32_t sizeCode, bool noMask) {
    NativeInstructionWriter* w = native->RegionWriter();
    w->ResetToNop();
    w->SetOpcode(op);
    w->SetExecutionSize(sizeCode);
    if (noMask) w->SetMaskControlEnum(1);
    return w;
}
