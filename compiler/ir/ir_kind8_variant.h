// The factories the Vec4 family-9 lowerings create their double-precision
// instructions with: IR 214-230 (arithmetic, selects with a flag destination
// for 215 and a flag source for 224, conversions) and the double compare
// IR 223, built as the vector-mode double classes that encode them.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/ir/ir_kind8_double.h"

// 1; 2 with *out null for a core family outside 9-12 and next or an opcode
// the class does not carry; 4 without memory.
CompilerStatus CreateKind8VariantInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                             uint8_t operandSize, IRInstruction** out,
                                             CompilerPlatformRecord platform);
// `word` asks for the 32-bit boolean result beside the flag.
CompilerStatus CreateKind9VariantInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                             uint8_t operandSize, uint32_t word,
                                             IRInstruction** out, CompilerPlatformRecord platform);
