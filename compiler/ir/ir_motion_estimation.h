// Kind 43: the motion-estimation query (IR opcode 892) sent to the video
// motion-estimation unit. Source 0 is the three-register parameter block,
// sources 1-4 the 16-bit coordinates; destination 0 the six-register result,
// destination 1 the five-register payload.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

class Kind43Instruction : public IRInstruction {
  public:
    Kind43Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth)
        : IRInstruction(arena, 43, simdWidth, opcode) {}

    bool IsFixedRegisterDestination(uint32_t i) override { return i != 0; }
    CompilerStatus Encode(IREmitter* emitter) override;
    uint32_t GetDestinationRegisterClass(uint32_t, uint32_t) override { return 1; }
    virtual CompilerStatus SetupKind43Operands(uint32_t registersPerValue);

    void SetValueA(uint32_t v) { surfaceA = v; }
    void SetValueB(uint32_t v) { surfaceB = v; }
    void SetValueC(uint32_t v) { searchControl = v; }

    uint32_t surfaceA = 0;
    uint32_t surfaceB = 0;
    uint32_t searchControl = 0;
};

// Family 10 replaces 892 by two messages built from the parameter block:
// 893 to message target 8 and 894 to message target 13.
class Kind43Instruction10 : public Kind43Instruction {
  public:
    using Kind43Instruction::Kind43Instruction;
    bool ReadsOldDestinationValue() override {
        return opcode == 893 || Kind43Instruction::ReadsOldDestinationValue();
    }
    bool FindNaturallyTiedSource(uint32_t d, uint32_t c, uint32_t* source,
                                 uint32_t* offset) override;
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus SetupKind43Operands(uint32_t registersPerValue) override;
};

// Families 9 and 10 (892 on family 9, 893 and 894 on family 10); 6 for another family, 4 without
// memory, the set-up's status with bit 0 clear when it fails (*out null on failure).
CompilerStatus CreateKind43Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registersPerValue, IRInstruction** out,
                                       CompilerPlatformRecord platform);
