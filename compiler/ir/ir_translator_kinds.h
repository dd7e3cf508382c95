// Instruction kinds that the translators' shared emitters build and that
// carry no arithmetic of their own: kind 32 (a label; source 0 holds the
// label number as an immediate), kind 50 (the mode instructions of the
// program's mode word, with the program's mode record) and kind 27 (the
// vertex output write of families 9 and 10). Their native forms belong to
// the encoders; the root answers apply until those land.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

class Kind32Instruction : public IRInstruction {
  public:
    explicit Kind32Instruction(IRArena* arena) : IRInstruction(arena, 32, 0, 0) {}
    CompilerStatus SetupOperands() override;
    bool IsSameOperation(IRInstruction*) override { return false; }
    // The label number.
    uint32_t GetLabel() const { return sourceCount != 0 ? Source(0).value : 0; }
};

// A label instruction; 4 and null without memory or for an unknown family.
CompilerStatus CreateKind32Instruction(IRArena* arena, IRInstruction** out,
                                       CompilerPlatformRecord platform);

// Mode instructions (IR opcodes 90-103 and 1039): up to four sources, three
// destinations and the mode target as extra destination; operands are absent
// until the emitter sets them.
class Kind50Instruction : public IRInstruction {
  public:
    Kind50Instruction(IRArena* arena, uint32_t opcode, uint32_t parameter, uint8_t simdWidth,
                      uint8_t size, uint8_t firstFlag, uint8_t secondFlag)
        : IRInstruction(arena, 50, simdWidth, opcode),
          parameter(parameter),
          size(size),
          firstFlag(firstFlag),
          secondFlag(secondFlag) {}
    CompilerStatus SetupOperands() override;
    bool HasSideEffects() override { return true; }
    bool IsSameOperation(IRInstruction*) override { return false; }
    virtual void SetEntryIndex(uint32_t index) { entryIndex = index; }
    virtual void SetModeRecord(const void* record) { modeRecord = record; }

    uint32_t parameter;
    uint8_t size;
    uint8_t firstFlag;
    uint8_t secondFlag;
    uint32_t entryIndex = 0;
    const void* modeRecord = nullptr;
};

// 6 for a core family other than 9-12 and next, 4 without memory.
CompilerStatus CreateKind50Instruction(IRArena* arena, uint32_t opcode, uint32_t parameter,
                                       uint8_t simdWidth, uint8_t size, uint8_t firstFlag,
                                       CompilerPlatformRecord platform, uint8_t secondFlag,
                                       Kind50Instruction** out);

// The vertex output write (IR opcode 1038): registerCount one-register
// sources, the last of which is the header register.
class Kind27Instruction : public IRInstruction {
  public:
    Kind27Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth)
        : IRInstruction(arena, 27, simdWidth, opcode) {}
    CompilerStatus SetupSources(uint32_t count);
    bool HasSideEffects() override { return true; }
    bool IsSameOperation(IRInstruction*) override { return false; }
    void SetBlockOffset(uint32_t offset) { blockOffset = offset; }
    void SetEndFlag(uint8_t flag) { endFlag = flag; }

    uint32_t blockOffset = 0;
    uint8_t endFlag = 0;
};

// Families 9 and 10 only (4 otherwise or without memory).
CompilerStatus CreateKind27Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registerCount, Kind27Instruction** out,
                                       CompilerPlatformRecord platform);

// The thread end of compute programs (IR opcode 72): source 0 the header
// register.
class Kind5Instruction : public IRInstruction {
  public:
    Kind5Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth)
        : IRInstruction(arena, 5, simdWidth, opcode) {}
    CompilerStatus SetupOperands() override;
    bool HasSideEffects() override { return true; }
    bool IsSameOperation(IRInstruction*) override { return false; }
};

// Families 9-12 and next (4 otherwise or without memory).
CompilerStatus CreateKind5Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint8_t registerCount, Kind5Instruction** out,
                                      CompilerPlatformRecord platform);

// The work-group barrier and memory fences (IR opcodes 75-77): source 0 the
// message header, destination 0 (absent unless set) the register a widened
// barrier writes; flags A execution barrier, B fence to shared function 10,
// C fence to shared function 5, D fences answered and waited for.
class Kind6Instruction : public IRInstruction {
  public:
    Kind6Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint8_t flagByte)
        : IRInstruction(arena, 6, simdWidth, opcode), flagByte(flagByte) {}
    CompilerStatus SetupOperands() override;
    bool HasSideEffects() override { return true; }
    bool IsSameOperation(IRInstruction*) override { return false; }
    void SetFlagA(uint8_t v) { flagA = v; }
    void SetFlagB(uint8_t v) { flagB = v; }
    void SetFlagC(uint8_t v) { flagC = v; }
    void SetFlagD(uint8_t v) { flagD = v; }

    uint8_t flagByte;
    uint8_t flagA = 0;
    uint8_t flagB = 0;
    uint8_t flagC = 0;
    uint8_t flagD = 0;
};

CompilerStatus CreateKind6Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint8_t registerCount, uint8_t flagByte,
                                      Kind6Instruction** out, CompilerPlatformRecord platform);
