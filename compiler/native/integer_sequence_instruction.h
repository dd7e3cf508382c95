// Kind 40: short fixed sequences of integer instructions around messages and
// addressing (IR opcodes 809-817): a high multiply with add, a word
// zero-extension, the byte offset of the last enabled channel, an indexed
// register read, a predicated compare, a shift, an offset scaled by the
// compute emitter's value and two message-header builders. The family
// classes add their own opcodes and hand these back.
#pragma once

#include <cstdint>

#include "compiler/ir/ir_instruction.h"

class NativeCodeEmitter;

inline constexpr uint32_t kIROpcodeKind40First = 809;
inline constexpr uint32_t kIROpcodeKind40Last = 817;

class Kind40Instruction : public IRInstruction {
  public:
    Kind40Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth)
        : IRInstruction(arena, 40, simdWidth, opcode) {}

    bool HasSideEffects() override {
        return opcode == 811 || opcode == 812 || opcode == 814 || opcode == 815;
    }
    uint32_t HasImplicitDestinationRead() override { return opcode == 813 || opcode == 816; }
    bool HasSourceDestinationOverlap() override {
        return (opcode >= 809 && opcode <= 812) || IRInstruction::HasSourceDestinationOverlap();
    }
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction*) override { return true; }
    virtual CompilerStatus SetupKind40Operands(uint32_t size, uint32_t, uint32_t);

  private:
    CompilerStatus EncodeHighMultiplyAdd(NativeCodeEmitter* native);
    CompilerStatus EncodeWordExtend(NativeCodeEmitter* native);
    CompilerStatus EncodeLastChannelOffset(NativeCodeEmitter* native);
    CompilerStatus EncodeIndexedRead(NativeCodeEmitter* native);
    CompilerStatus EncodePredicatedCompare(NativeCodeEmitter* native);
    CompilerStatus EncodeShift(NativeCodeEmitter* native);
    CompilerStatus EncodeScaledOffset(NativeCodeEmitter* native);
    CompilerStatus EncodeHeaderClear(NativeCodeEmitter* native);
    CompilerStatus EncodeThreadHeader(NativeCodeEmitter* native);
};
