// Kind 44: the moves of the tessellation-control translators over
// 4-component registers whose two halves hold two vec4 values (IR opcodes
// 1024-1028); one class for every core family.
#pragma once

#include <cstdint>

#include "compiler/ir/ir_instruction.h"

class Kind44Instruction : public IRInstruction {
  public:
    Kind44Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth)
        : IRInstruction(arena, 44, simdWidth, opcode) {}

    bool HasSideEffects() override { return false; }
    bool IsOpcodeGroup51(uint32_t i = 0, uint32_t k = 0) override {
        return IsPairOperation() && (k != 0 || !IsFixedRegisterDestination(i));
    }
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction*) override { return true; }
    virtual bool IsPairOperation() { return opcode >= 1025 && opcode <= 1028; }
    virtual CompilerStatus SetupKind44Operands(uint32_t registersPerValue);

    uint8_t flagByte = 0;
};

// One reference, set up for r registers per value; 4 without memory, the
// set-up's status with bit 0 clear when it fails (*out null on failure).
CompilerStatus CreateKind44Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registersPerValue, IRInstruction** out);
