// Kind 28: short fixed arithmetic on values of the fragment thread payload:
// the two per-channel values built from 16-bit payload words (IR opcodes 729,
// 730), three factor formulas saturated to 0..1 (731 linear, 732 exponential,
// 733 squared exponential), a sign test into a flag register (734) and a flag
// register load (735). The family classes add their opcodes.
#pragma once

#include <cstdint>

#include "compiler/ir/ir_instruction.h"

class NativeCodeEmitter;

inline constexpr uint32_t kIROpcodeKind28First = 729;
inline constexpr uint32_t kIROpcodeKind28Last = 735;

class Kind28Instruction : public IRInstruction {
  public:
    Kind28Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth)
        : IRInstruction(arena, 28, simdWidth, opcode) {}

    bool HasSourceDestinationOverlap() override {
        return (opcode >= 729 && opcode <= 733) || opcode == 798 ||
               IRInstruction::HasSourceDestinationOverlap();
    }
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction* other) override {
        return other != nullptr && other->kindId == kindId &&
               static_cast<Kind28Instruction*>(other)->operationWord == operationWord;
    }
    virtual CompilerStatus Setup(uint32_t registersPerParameter);
    virtual CompilerStatus EncodeFlagLoad(IREmitter* emitter);

    uint32_t operationWord = 0;
    uint8_t modeFlag = 0;

  private:
    CompilerStatus EncodeCoordinate(NativeCodeEmitter* native, uint32_t first, uint32_t second,
                                    uint32_t vector);
    CompilerStatus EncodeLinearFactor(NativeCodeEmitter* native);
    CompilerStatus EncodeExponentialFactor(NativeCodeEmitter* native, bool squared);
    CompilerStatus EncodeSignTest(NativeCodeEmitter* native);
};
