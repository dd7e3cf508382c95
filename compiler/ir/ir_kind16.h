// The generic class of kind 16 (one destination, one regular source) as far
// as the block insertions need it: the instruction with its operands, a
// width in bytes and a register count.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

class Kind16Instruction : public IRInstruction {
  public:
    Kind16Instruction(IRArena* arena, uint32_t opcode) : IRInstruction(arena, 16, 0, opcode) {}
    uint32_t GetKind16Word() override { return kindWord; }
    void SetKind16Word(uint32_t word) override { kindWord = word; }
    // Operands for byteSize bytes over registerCount registers.
    CompilerStatus Setup(uint32_t byteSize, uint32_t registerCount, uint8_t flag);

    uint32_t byteSize = 0;
    uint8_t flag = 0;
    uint32_t kindWord = 0;
};

// 4 and a null result without memory or for an unsupported core family.
CompilerStatus CreateKind16Instruction(IRArena* arena, uint32_t opcode, uint32_t firstSize,
                                       uint32_t secondSize, uint8_t flag, IRInstruction** out,
                                       CompilerPlatformRecord platform);
