// Kind 55: the render-target read of core family 12; kind 50, which the
// translators' shared emitters build, comes from its own header.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_kind50.h"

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
