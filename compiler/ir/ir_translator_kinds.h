// Kind 50: the mode instructions of the program's mode word, with the
// program's mode record, which the translators' shared emitters build; kind
// 55: the render-target read of core family 12. Their native forms belong to
// the encoders; the root answers apply until they land.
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

// Render-target read (IR opcodes 807 and 808, core family 12): one
// destination of 4 x unit registers; with a header, the thread-payload header
// (source 0) and the half's payload header (source 1).
class Kind55Instruction : public IRInstruction {
  public:
    Kind55Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint32_t bindingSlot,
                      uint32_t headerWord)
        : IRInstruction(arena, 55, simdWidth, opcode),
          headerWord(headerWord),
          bindingSlot(bindingSlot) {}
    bool IsKind55Instruction() override { return true; }
    uint32_t GetLeadingRegisterCount() override { return headerWord; }
    uint32_t GetEmitDestinationRegister() override {
        return destinationCount != 0 ? Destination(0).value : 0;
    }
    CompilerStatus Encode(IREmitter* emitter) override;
    virtual CompilerStatus Setup(uint32_t unit);
    // 807: the 8-register read; 808: the 4-register read.
    virtual CompilerStatus EncodeRead8(IREmitter* emitter);
    virtual CompilerStatus EncodeRead4(IREmitter* emitter);
    void SetBindingSlot(uint32_t slot) { bindingSlot = slot; }

    uint32_t headerWord;
    uint32_t bindingSlot;
};

// Core family 12 only (4 otherwise, or without memory); 2 for an opcode other
// than 807 and 808.
CompilerStatus CreateKind55Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t unit, uint32_t bindingSlot, uint32_t headerWord,
                                       CompilerPlatformRecord platform, Kind55Instruction** out);
