// Two small IR instruction kinds of every core family: kind 32, a label
// whose encoder records the current end of the code as the label's position,
// and kind 36, a vector-mode register move with write mask and channel
// selects (IR opcode 724).
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

inline constexpr uint32_t kIROpcodeVectorMove = 724;

class Kind32Instruction : public IRInstruction {
  public:
    explicit Kind32Instruction(IRArena* arena) : IRInstruction(arena, 32, 0, 0) {}
    bool IsFlowInstruction() override { return true; }
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus SetupOperands() override;
    uint32_t LabelId() const { return sourceCount > 0 ? Source(0).value : 0; }
};

class Kind36Instruction : public IRInstruction {
  public:
    Kind36Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth)
        : IRInstruction(arena, 36, simdWidth, opcode) {}
    bool HasSideEffects() override { return false; }
    uint32_t GetKindAttribute40() override { return attributeByte; }
    bool IsOpcodeGroup51(uint32_t = 0, uint32_t = 0) override { return true; }
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction* other) override;
    uint32_t GetLeadingRegisterCount() override { return 0; }

    virtual bool VectorMoveQuery() { return true; }
    virtual CompilerStatus SetupVectorMove(uint32_t size);

    uint32_t modeWord = 4;
    uint8_t attributeByte = 0;
};

// Core families 9-12 and next; 4 (out null) for another family, an arena
// without pools or no memory; a failed set-up answers its status with bit 0
// clear. The caller fills the label id into source 0 (kind 32) and the
// registers, write mask and channel selects (kind 36).
CompilerStatus CreateKind32Instruction(IRArena* arena, Kind32Instruction** out,
                                       CompilerPlatformRecord platform);
CompilerStatus CreateKind36Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t size, Kind36Instruction** out,
                                       CompilerPlatformRecord platform);
