// Kind 50: the mode instructions of the program's mode word, with the
// program's mode record, which the translators' shared emitters build. Its
// native form belongs to the encoders; the root answers apply until it lands.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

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
