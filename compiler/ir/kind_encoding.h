// Operand rules the kind encoders share: the mask mode of the instruction
// flags, the packing of an operand as the writers take it, the element step
// of a packed operand and the element factor of a native type.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_status.h"
#include "compiler/ir/ir_operand.h"
#include "compiler/native/native_instruction.h"
#include "compiler/native/native_instruction_writer.h"

class IRInstruction;
class NativeCodeEmitter;

// 1 (no channel mask) for instruction flag bit 5, else 2 for bit 4, else 0.
inline uint32_t KindMaskMode(uint8_t flags) {
    if (flags & 0x20) return 1;
    if (flags & 0x10) return 2;
    return 0;
}

inline SourcePacking KindPacking(const IROperand& operand) {
    SourcePacking packing;
    packing.mode = operand.Packing();
    packing.halve = operand.HasHalfFlag() ? 1 : 0;
    return packing;
}

// 1 for packing 0, 2 for 1, 4 for 2 and 3; halved with the half flag.
inline uint32_t KindOperandStep(const IROperand& operand) {
    const uint32_t p = operand.Packing();
    uint32_t step = p == 0 ? 1 : p == 1 ? 2 : 4;
    if (operand.HasHalfFlag()) step /= 2;
    return step == 0 ? 1 : step;
}

// 1 for UD, D and F; 2 for UW and W; 4 for UB and B.
inline uint32_t KindElementFactor(uint32_t type) {
    if (type == kTypeUW || type == kTypeW) return 2;
    if (type == kTypeUB || type == kTypeB) return 4;
    return 1;
}

// A vector-mode move of the channels `kept` of `tied` into `destination`,
// with the instruction's width, channel control and mask: the old value of
// the channels the instruction leaves.
CompilerStatus EmitKeptChannelMove(NativeCodeEmitter* emitter, IRInstruction* instruction,
                                   const IROperand& destination, const IROperand& tied,
                                   uint32_t kept);
