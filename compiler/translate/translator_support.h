// Small helpers every translator uses to fill and append IR instructions.
#pragma once

#include <cstdint>

#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"

// Makes an operand a 32-bit immediate: no registers, no modifiers.
inline void SetImmediate(IROperand& o, uint32_t value) {
    o.registerCount = 0;
    o.flags =
        static_cast<uint8_t>((o.flags & ~(kOperandAbsolute | kOperandNegate)) | kOperandImmediate);
    o.value = value;
}

// Makes an operand one register, with channel byte (selects or mask).
inline void SetRegisterOperand(IROperand& o, uint32_t reg, uint8_t channel = 0xE4,
                               uint8_t registerCount = 1) {
    o.value = reg;
    o.registerCount = registerCount;
    // The kind's own flags (scalar, replicated) stay.
    o.flags =
        static_cast<uint8_t>(o.flags & ~(kOperandImmediate | kOperandAbsolute | kOperandNegate));
    o.subRegister = 0;
    o.channel = channel;
}

// Appends the instruction (the stream takes the reference); a failure comes
// back with bit 0 clear.
inline CompilerStatus AppendTo(IRInstructionStream* stream, IRInstruction* instruction) {
    const CompilerStatus status = stream->Append(instruction);
    return StatusSucceeded(status) ? status : (status & ~1u);
}

// Every channel selects component c.
inline constexpr uint8_t ReplicatedSelect(uint32_t c) {
    return static_cast<uint8_t>((c & 3) * 0x55);
}

// The mask of the program mode words equal to k (1 or 2): the family-9 form
// counts only the third word (as family9Bit), the family-11 form the second
// and third (2 and 4), the family-12 form all three (1, 2 and 4).
inline uint32_t ProgramModeMask(uint32_t family, const uint32_t words[3], uint32_t k,
                                uint32_t family9Bit) {
    if (family == 12)
        return (words[0] == k ? 1u : 0u) | (words[1] == k ? 2u : 0u) | (words[2] == k ? 4u : 0u);
    if (family == 11 || family == 0x7FFFFFFE)
        return (words[1] == k ? 2u : 0u) | (words[2] == k ? 4u : 0u);
    return words[2] == k ? family9Bit : 0u;
}
