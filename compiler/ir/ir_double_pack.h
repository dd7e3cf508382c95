// Kinds 21 and 22: packing a low and a high 32-bit half into one 64-bit
// value (IR opcode 602) and splitting a 64-bit value into its halves (603).
// Both let a property of the low half (the register-set propagation) flow
// through.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

class NativeCodeEmitter;

class Kind21Instruction9 : public IRInstruction {
  public:
    Kind21Instruction9(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                       const CompilerPlatformRecord& platform)
        : IRInstruction(arena, 21, simdWidth, opcode), platform(platform) {}

    bool IsOpcodeGroup12() override { return true; }
    bool HasSourceDestinationOverlap() override { return opcode == 602; }
    bool IsFixedRegisterDestination(uint32_t i) override { return i == 1; }
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction*) override { return true; }
    uint32_t GetDestinationRegisterClass(uint32_t i, uint32_t selector) override;
    uint32_t GetSourceDataType(uint32_t) override { return kIRTypeNone; }
    uint32_t GetResultDataType() override { return kIRTypeDouble; }
    void AddDestinationsToRegisterSet(uint32_t divisor, BitSet* set, uint32_t* changed) override;
    virtual CompilerStatus SetupOperandsForOpcode(uint32_t a, uint32_t b);
    // 4-channel double-precision passes instead of 8-channel ones.
    virtual bool UsesNarrowDoubleExecution() { return false; }

    CompilerPlatformRecord platform;
};

// Family 10: a pack of two known 32-bit halves becomes the 64-bit constant
// load (kind 16, opcode 604).
class Kind21Instruction10 : public Kind21Instruction9 {
  public:
    using Kind21Instruction9::Kind21Instruction9;
    bool UsesNarrowDoubleExecution() override { return true; }
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable* table,
                            ConstantValueMap* map, SimplifyContext* context) override;
};

// Families 11, 12 and next: 602 as two strided moves, the 32-bit sources
// becoming the low and the high half of each 64-bit element.
class Kind21Instruction11 : public Kind21Instruction10 {
  public:
    using Kind21Instruction10::Kind21Instruction10;
    bool IsFixedRegisterDestination(uint32_t) override { return false; }
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus SetupOperandsForOpcode(uint32_t a, uint32_t b) override;
};

class Kind22Instruction : public IRInstruction {
  public:
    Kind22Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth)
        : IRInstruction(arena, 22, simdWidth, opcode) {}

    bool IsOpcodeGroup12() override { return true; }
    bool HasSourceDestinationOverlap() override { return true; }
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction*) override { return true; }
    uint32_t GetDestinationRegisterClass(uint32_t, uint32_t) override {
        return channelGroup <= 3 ? 2u + channelGroup : 1u;
    }
    uint32_t GetSourceDataType(uint32_t) override { return kIRTypeDouble; }
    uint32_t GetResultDataType() override { return kIRTypeNone; }
    void AddDestinationsToRegisterSet(uint32_t divisor, BitSet* set, uint32_t* changed) override;
    virtual CompilerStatus SetupOperandsForOpcode(uint32_t a, uint32_t b);
};

// The register-set propagation through a low half: whether source 0 (an
// immediate that is not a multiple of the divisor, or a register in the set)
// has the property, and the addition of a present destination register.
bool LowHalfHasProperty(const IRInstruction* in, uint32_t divisor, const BitSet* set);
void AddRegisterOf(BitSet* set, const IROperand& d, uint32_t* changed);

// Sources of a registers and destinations of b registers; 2 for an
// unsupported family or opcode (*out null), 4 without memory.
CompilerStatus CreateKind21Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t a, uint32_t b, IRInstruction** out,
                                       CompilerPlatformRecord platform);
CompilerStatus CreateKind22Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t a, uint32_t b, IRInstruction** out,
                                       CompilerPlatformRecord platform);
