// Kind 40: short fixed sequences of integer instructions around messages and
// addressing (IR opcodes 809-817): a high multiply with add, a word
// zero-extension, the byte offset of the last enabled channel, an indexed
// register read, a predicated compare, a shift, an offset scaled by the
// compute emitter's value and two message-header builders. The family
// classes add their own opcodes and hand these back.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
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

// The family-9 class: the scaled index computations (868, 870; 869 is
// refused), the parameter block chosen by four comparisons (871) and the
// constant block chosen by one (872). The family-10 class derives from it.
class Kind40Instruction9 : public Kind40Instruction {
  public:
    using Kind40Instruction::Kind40Instruction;

    bool HasSideEffects() override {
        return !IsFamilyOpcode() && Kind40Instruction::HasSideEffects();
    }
    uint32_t HasImplicitDestinationRead() override {
        return IsFamilyOpcode() ? 0 : Kind40Instruction::HasImplicitDestinationRead();
    }
    bool HasSourceDestinationOverlap() override {
        return IsFamilyOpcode() || Kind40Instruction::HasSourceDestinationOverlap();
    }
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsPlainComputation() override {
        return opcode == 871 || opcode == 872 || IRInstruction::IsPlainComputation();
    }
    CompilerStatus SetupKind40Operands(uint32_t size, uint32_t a, uint32_t b) override;

  private:
    bool IsFamilyOpcode() const { return opcode >= 868 && opcode <= 872; }
    CompilerStatus EncodeScaledIndex(NativeCodeEmitter* native);
    CompilerStatus EncodeParameterBlock(NativeCodeEmitter* native);
    CompilerStatus EncodeConstantBlock(NativeCodeEmitter* native);
};

// Family 10 (and 11, 12) adds 873: a copy of the three-register message
// header with four 16-bit coordinate offsets added to its words 4, 5, 0, 1.
class Kind40Instruction10 : public Kind40Instruction9 {
  public:
    using Kind40Instruction9::Kind40Instruction9;

    bool HasSideEffects() override { return opcode != 873 && Kind40Instruction9::HasSideEffects(); }
    uint32_t HasImplicitDestinationRead() override {
        return opcode == 873 ? 0 : Kind40Instruction9::HasImplicitDestinationRead();
    }
    bool HasSourceDestinationOverlap() override {
        return opcode == 873 || Kind40Instruction9::HasSourceDestinationOverlap();
    }
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus SetupKind40Operands(uint32_t size, uint32_t a, uint32_t b) override;

  private:
    CompilerStatus EncodeHeaderOffsets(NativeCodeEmitter* native);
};

// Family 9: Kind40Instruction9; 10, 11 and 12: Kind40Instruction10; one
// reference, set up for `size` registers per value; 6 for another family
// (the next one too), 4 without memory, the set-up's status with bit 0 clear
// when it fails (*out null on failure).
CompilerStatus CreateKind40Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t size, Kind40Instruction** out,
                                       CompilerPlatformRecord platform);
