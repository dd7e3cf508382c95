// The variant classes of kinds 8 and 9 that carry the double-precision
// operations of the Vec4 family-9 lowerings: IR 214-230 (computing, with a
// flag destination for 215 and a flag source for the select 224) and the
// double compare IR 223.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_kind8.h"

class Kind8VariantInstruction : public Kind8Instruction9 {
  public:
    using Kind8Instruction9::Kind8Instruction9;
    CompilerStatus SetupKind(uint32_t n) override;
};

class Kind9VariantInstruction : public Kind9Instruction {
  public:
    Kind9VariantInstruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode,
                            const CompilerPlatformRecord& platform, uint32_t word)
        : Kind9Instruction(arena, simdWidth, opcode, platform, 0), word(word) {}
    CompilerStatus SetupOperands() override;

    uint32_t word;
};

// 1; 2 with *out null for a core family outside 9-12 and next; 4 without
// memory or for an opcode the variant does not carry.
CompilerStatus CreateKind8VariantInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                             uint8_t operandSize, IRInstruction** out,
                                             CompilerPlatformRecord platform);
CompilerStatus CreateKind9VariantInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                             uint8_t operandSize, uint32_t word,
                                             IRInstruction** out, CompilerPlatformRecord platform);
