// Double precision in the vector (4-component) access mode: one 64-bit
// component spans two dword channels (x and y hold component 0, z and w
// component 1). Kind 8 carries the arithmetic, selects and conversions
// (IR opcodes 214-218, 221, 222, 224-230), kind 9 the compare (223).
#pragma once

#include <cstdint>

#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_kind8.h"

class Kind8DoubleInstruction : public Kind8FamilyInstruction {
  public:
    Kind8DoubleInstruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode,
                           const CompilerPlatformRecord& platform)
        : Kind8FamilyInstruction(arena, simdWidth, opcode, 0, platform) {}

    bool IsOpcodeGroup12() override { return true; }
    bool HasSourceDestinationOverlap() override;
    // The conversions to 32 bits pack their results by the write mask (the
    // first written channel takes component 0, the later ones component 1):
    // a narrowed mask would move them, so theirs stays as written.
    bool IsOpcodeGroup53() override {
        return (opcode < 225 || opcode > 227) && Kind8FamilyInstruction::IsOpcodeGroup53();
    }
    bool IsFixedRegisterDestination(uint32_t i) override {
        return i == 1 && opcode >= 225 && opcode <= 230;
    }
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsNonCopyInstruction() override { return opcode != 218; }
    CompilerStatus SetupKind(uint32_t n) override;
};

class Kind9DoubleCompareInstruction : public Kind9Instruction {
  public:
    Kind9DoubleCompareInstruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode,
                                  const CompilerPlatformRecord& platform, uint8_t booleanResult)
        : Kind9Instruction(arena, simdWidth, opcode, platform, booleanResult),
          booleanResult(booleanResult) {}

    bool HasSideEffects() override { return false; }
    bool IsOpcodeGroup12() override { return true; }
    bool IsOpcodeGroup53() override { return false; }
    bool IsFixedRegisterDestination(uint32_t i) override;
    CompilerStatus Encode(IREmitter* emitter) override;
    uint32_t GetDestinationRegisterClass(uint32_t i, uint32_t upper) override;
    CompilerStatus SetupKind(uint32_t n);

    uint8_t booleanResult;
    // The compare writes the null register instead of a destination.
    uint8_t nullDestination = 1;
};

// Opcodes 214-230 but 219, 220 and 223 with n registers per operand (the
// translator passes 1); 2 for another family or opcode (*out null), 4
// without memory.
CompilerStatus CreateKind8DoubleInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                            uint32_t n, IRInstruction** out,
                                            CompilerPlatformRecord platform);
// Opcode 223; booleanResult adds a 32-bit 0 / 0xFFFFFFFF result.
CompilerStatus CreateKind9DoubleCompareInstruction(IRArena* arena, uint32_t opcode,
                                                   uint8_t simdWidth, uint32_t n,
                                                   uint8_t booleanResult, IRInstruction** out,
                                                   CompilerPlatformRecord platform);
