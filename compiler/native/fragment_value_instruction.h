// Kind 28: short fixed arithmetic on values of the fragment thread payload:
// the two per-channel values built from 16-bit payload words (IR opcodes 729,
// 730), three factor formulas saturated to 0..1 (731 linear, 732 exponential,
// 733 squared exponential), a sign test into a flag register (734) and a flag
// register load (735). The family classes add their opcodes.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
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

// The class of core families 9 and 10: the flag register built from payload
// word 14 and a second word (736) and the per-channel values expanded from
// payload bytes (798).
class Kind28Instruction9 : public Kind28Instruction {
  public:
    using Kind28Instruction::Kind28Instruction;
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus Setup(uint32_t registersPerParameter) override;

  private:
    CompilerStatus EncodeFlagFromWords(NativeCodeEmitter* native);
    CompilerStatus EncodeByteExpansion(NativeCodeEmitter* native);
};

// The class of core families 11, 12 and next: a 16-bit scalar spread into
// 4-bit fields across the channels (806).
class Kind28Instruction11 : public Kind28Instruction9 {
  public:
    using Kind28Instruction9::Kind28Instruction9;
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus Setup(uint32_t registersPerParameter) override;
};

// Families 9 and 10: Kind28Instruction9; 11, 12 and next: the family-11
// class; one reference, set up for the registers per parameter; 4 for
// another family or without memory, the set-up's status with bit 0 clear
// when it fails (*out null on failure).
CompilerStatus CreateKind28Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registersPerParameter, Kind28Instruction** out,
                                       CompilerPlatformRecord platform);

// The pixel-interpolator queries of fragment programs (kind 28): at an
// offset from registers (799, whose payload is destination 1) or constant
// (800), at a sample (801) and at the centroid (802), each one SEND to the
// pixel interpolator returning two values per channel.
class Kind28InterpolatorInstruction : public IRInstruction {
  public:
    Kind28InterpolatorInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                  uint32_t dynamicSample)
        : IRInstruction(arena, 28, simdWidth, opcode), dynamicSample(dynamicSample) {}

    bool IsPureComputation() override { return false; }
    bool IsFixedRegisterDestination(uint32_t i) override { return i == 1; }
    CompilerStatus EmitPreSendSetup(IREmitter*, uint32_t, uint32_t) override {
        return kStatusFailed;
    }
    CompilerStatus Encode(IREmitter* emitter) override;
    bool ReadsOldDestinationValue() override { return opcode == 799; }
    bool FindNaturallyTiedSource(uint32_t i, uint32_t k, uint32_t* source, uint32_t* reg) override;
    uint32_t GetEmitDestinationRegister() override {
        return destinationCount > 1 ? Destination(1).value : 0;
    }
    uint32_t GetDestinationRegisterClass(uint32_t, uint32_t) override { return 1; }

    // With pending set: an immediate last source is added into the sample
    // field (bits 4-7) and pending cleared; a register one, masked to that
    // field, is added to the descriptor in a0.0 (pending stays set: the
    // SEND reads a0.0).
    virtual CompilerStatus AddSourceToDescriptor(NativeCodeEmitter* native, uint32_t* descriptor,
                                                 bool* pending);
    virtual bool HasDynamicSampleIndex() { return dynamicSample != 0; }
    virtual CompilerStatus SetupInterpolatorOperands(uint32_t registersPerValue, uint32_t half);

    void SetSampleIndex(uint32_t v) { sampleIndex = v; }
    void SetOffsetX(uint32_t v) { offsetX = v; }
    void SetOffsetY(uint32_t v) { offsetY = v; }
    // Screen-linear weights (bit 14 of the descriptor) for inputs without
    // perspective correction.
    void SetLinear(bool v) { linear = v ? 1 : 0; }

    uint32_t sampleIndex = 0;
    uint32_t offsetX = 0;
    uint32_t offsetY = 0;
    uint32_t linear = 0;
    uint32_t halfIndex = 0;
    uint32_t registersPerValue = 0;
    uint32_t dynamicSample;
};

// Families 9-12 and next; 4 for another family or without memory, the
// set-up's status with bit 0 clear when it fails (*out null on failure).
CompilerStatus CreateKind28InterpolatorInstruction(IRArena* arena, uint32_t opcode,
                                                   uint8_t simdWidth, uint32_t registersPerValue,
                                                   uint32_t dynamicSample, uint32_t half,
                                                   CompilerPlatformRecord platform,
                                                   Kind28InterpolatorInstruction** out);
