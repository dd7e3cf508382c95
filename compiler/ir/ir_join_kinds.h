// The instruction kinds that the passes create: kind-0 moves (opcode 18
// over regular registers, opcode 19 over extra registers), kind-8
// four-component operations, kind-31 entry definitions (1034 regular, 1035
// extra) and kind-34 phis (1036 regular, 1037 extra, one source per
// predecessor).
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

class Kind0Instruction : public IRInstruction {
  public:
    Kind0Instruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode)
        : IRInstruction(arena, 0, simdWidth, opcode) {}
    bool IsFlowInstruction() override { return opcode == 40; }
    // Flag saves (general from flag) and flag restores (flag from general).
    bool IsKind0Opcode20() override { return opcode == 20; }
    bool IsKind0Opcode22To24() override { return opcode >= 22 && opcode <= 24; }
    CompilerStatus Setup(uint8_t registerCount);
};

class Kind8Instruction : public IRInstruction {
  public:
    Kind8Instruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode, uint8_t implicitRead)
        : IRInstruction(arena, 8, simdWidth, opcode), implicitRead(implicitRead) {}
    uint32_t HasImplicitDestinationRead() override { return implicitRead; }
    bool IsOpcodeGroup34() override { return opcode >= 169 && opcode <= 172; }
    bool IsImmediateLoad() override { return opcode == 118 || opcode == 119; }
    CompilerStatus Setup(uint8_t registerCount);
    // Regular sources of the opcode: 1 for loads, moves and one-operand
    // math, 3 for multiply-add and interpolation, else 2.
    static uint8_t SourceCountOf(uint32_t opcode);

    uint8_t implicitRead;
};

class Kind16Instruction : public IRInstruction {
  public:
    Kind16Instruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode, uint8_t implicitRead)
        : IRInstruction(arena, 16, simdWidth, opcode), implicitRead(implicitRead) {}
    uint32_t HasImplicitDestinationRead() override { return implicitRead; }
    CompilerStatus Setup(uint8_t registerCount);
    // Regular sources of the opcode: 1 for moves and conversions, 3 for
    // multiply-add, interpolation and selects, else 2.
    static uint8_t SourceCountOf(uint32_t opcode);

    // The sized form the block insertions use: one destination and one
    // source of registerCount registers for byteSize bytes.
    CompilerStatus SetupSized(uint32_t bytes, uint32_t registerCount, uint8_t sizedFlag);
    uint32_t GetKind16Word() override { return kindWord; }
    void SetKind16Word(uint32_t word) override { kindWord = word; }

    uint8_t implicitRead;
    // The conversion encoder takes source 0's sub-register byte unscaled.
    uint8_t unscaledSubRegister = 0;
    uint32_t byteSize = 0;
    uint8_t flag = 0;
    uint32_t kindWord = 0;
};

class Kind31Instruction : public IRInstruction {
  public:
    Kind31Instruction(IRArena* arena, uint32_t opcode) : IRInstruction(arena, 31, 1, opcode) {}
    CompilerStatus Setup(uint8_t registerCount);
};

class Kind34Instruction : public IRInstruction {
  public:
    Kind34Instruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode)
        : IRInstruction(arena, 34, simdWidth, opcode) {}
    bool IsOpcodeGroup11() override { return true; }
    void SetKind34Word(uint32_t word) override { pinnedWord = word; }
    uint32_t GetKind34Word() override { return pinnedWord; }
    CompilerStatus Setup(uint8_t sourceCount, uint8_t registerCount);

    uint32_t pinnedWord = 0;
};

// Each creates the instruction with one reference and its operands; 4 and a
// null result without memory or for an unsupported core family.
CompilerStatus CreateKind0Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint8_t registerCount, IRInstruction** out,
                                      CompilerPlatformRecord platform);
CompilerStatus CreateKind8Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint8_t registerCount, uint8_t implicitRead,
                                      IRInstruction** out, CompilerPlatformRecord platform);
CompilerStatus CreateKind16Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint8_t registerCount, uint8_t implicitRead,
                                       IRInstruction** out, CompilerPlatformRecord platform);
// The sized kind-16 instruction of the block insertions (SIMD width 0).
CompilerStatus CreateSizedKind16Instruction(IRArena* arena, uint32_t opcode, uint32_t firstSize,
                                            uint32_t secondSize, uint8_t flag, IRInstruction** out,
                                            CompilerPlatformRecord platform);
CompilerStatus CreateKind31Instruction(IRArena* arena, uint32_t opcode, uint8_t registerCount,
                                       IRInstruction** out, CompilerPlatformRecord platform);
CompilerStatus CreateKind34Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint8_t sourceCount, uint8_t registerCount,
                                       IRInstruction** out, CompilerPlatformRecord platform);
