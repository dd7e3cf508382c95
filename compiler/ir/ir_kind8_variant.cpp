#include "compiler/ir/ir_kind8_variant.h"

CompilerStatus CreateKind8VariantInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                             uint8_t operandSize, IRInstruction** out,
                                             CompilerPlatformRecord platform) {
    return CreateKind8DoubleInstruction(arena, opcode, simdWidth, operandSize, out, platform);
}

CompilerStatus CreateKind9VariantInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                             uint8_t operandSize, uint32_t word,
                                             IRInstruction** out, CompilerPlatformRecord platform) {
    return CreateKind9DoubleCompareInstruction(arena, opcode, simdWidth, operandSize,
                                               word != 0 ? 1 : 0, out, platform);
}
