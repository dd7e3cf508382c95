// The compare kinds: kind 9 (vector-mode compares into a flag register,
// optionally a result register), kind 17 (per-channel compares and the
// channel-mask operations of the SIMD translators) and the generic kind-10
// sampler message class.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/simplify_context.h"

class NativeCodeEmitter;

// Relations 1-6 (greater, equal, greater or equal, less, not equal, less or
// equal) mirrored for swapped sources.
uint32_t MirrorRelation(uint32_t relation);

class Kind9Instruction : public IRInstruction {
  public:
    Kind9Instruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode,
                     const CompilerPlatformRecord& platform, uint32_t resultRegister);

    bool HasSideEffects() override { return false; }
    bool IsCommutative() override;
    bool IsOpcodeGroup51(uint32_t d = 0, uint32_t flag = 0) override {
        return flag != 0 || !IsFixedRegisterDestination(d);
    }
    bool IsOpcodeGroup53() override { return destinationCount == 1 ? false : IsOpcodeGroup51(); }
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction* other) override;
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable* table,
                            ConstantValueMap* map, SimplifyContext* context) override;
    uint32_t GetSourceDataType(uint32_t i) override;
    uint32_t GetResultDataType() override;
    CompilerStatus SetupOperands() override;
    virtual uint32_t WritesResultRegister() { return resultRegister; }

    void SetModeIfSet(uint32_t value) {
        if (value != 0) relation = value;
    }
    uint32_t GetRelation() const { return relation; }

    uint32_t relation = 5;
    CompilerPlatformRecord platform;
    uint32_t resultRegister;

  private:
    // After the compare: the old value of the result's channels that the
    // compare does not write, in those channels alone.
    CompilerStatus EmitKeptChannelsMove(NativeCodeEmitter* emitter);
};

CompilerStatus CreateKind9Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      IRInstruction** out, uint32_t resultRegister,
                                      CompilerPlatformRecord platform);

class Kind17Instruction : public IRInstruction {
  public:
    Kind17Instruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode, uint8_t writesRegister,
                      const CompilerPlatformRecord& platform);

    bool HasSideEffects() override { return false; }
    bool IsOpcodeGroup11() override { return HasImplicitDestinationRead() == 0; }
    bool CanSwapSources() override { return opcode >= 322 && opcode <= 329; }
    bool IsOpcodeGroup23() override { return (opcode >= 330 && opcode <= 333) || opcode == 640; }
    bool IsCommutative() override;
    bool HasSourceDestinationOverlap() override;
    bool HasMultipleDestinations() override;
    bool IsFixedRegisterDestination(uint32_t i) override;
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction* other) override;
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable* table,
                            ConstantValueMap* map, SimplifyContext* context) override;
    bool ReadsOldDestinationValue() override { return readsOldDestination != 0; }
    uint32_t FindTiedSource(uint32_t i, uint32_t c, uint32_t* source, uint32_t* offset) override;
    uint32_t GetSourceDataType(uint32_t i) override;
    uint32_t GetResultDataType() override;
    bool IsPlainComputation() override;
    void SetIndirectAddressComponent(uint8_t v) override { inversion = v; }
    uint8_t GetIndirectAddressComponent() override { return inversion; }
    bool SupportsIndirectAddressing() override { return true; }

    virtual uint32_t GetMaskWordIndex() { return 0; }
    // 14 for the per-family class, 0 for the generic one.
    virtual uint32_t GetFamilyTag() { return 0; }
    virtual uint8_t WritesRegister() { return writesRegister; }
    virtual CompilerStatus SetupKind(uint32_t n);

    void SetConditionIfNonZero(uint32_t code) {
        if (code != 0) condition = code;
    }
    uint32_t GetCondition() const { return condition; }
    void SetReadsOldDestination(uint8_t on) { readsOldDestination = on; }
    bool EvaluateCondition(uint32_t a, uint32_t b) const;

    uint8_t inversion = 0;
    uint32_t condition = 5;
    CompilerPlatformRecord platform;
    uint8_t writesRegister;
    uint8_t readsOldDestination = 0;

  private:
    CompilerStatus EncodeCompare(NativeCodeEmitter* emitter, uint32_t nativeOpcode, uint32_t type,
                                 uint32_t modifier, bool nullDestination, uint32_t maskMode);
    CompilerStatus EncodeMaskCompare(NativeCodeEmitter* emitter, uint32_t type);
    CompilerStatus EncodeMaskWord(NativeCodeEmitter* emitter);
    CompilerStatus EncodeInverseMask(NativeCodeEmitter* emitter);
};

// The family class of every core family.
class Kind17Instruction9 : public Kind17Instruction {
  public:
    using Kind17Instruction::Kind17Instruction;
    uint32_t GetMaskWordIndex() override { return 14; }
    uint32_t GetFamilyTag() override { return 14; }
};

CompilerStatus CreateKind17Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint8_t registerCount, uint8_t writesRegister,
                                       IRInstruction** out, CompilerPlatformRecord platform);

class Kind10Instruction : public IRInstruction {
  public:
    Kind10Instruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode)
        : IRInstruction(arena, 10, simdWidth, opcode) {}

    bool IsKind10Opcode193() override { return opcode == 193; }
    void NoOpHook60() override {}
    bool IsSameOperation(IRInstruction* other) override;
    uint32_t GetLeadingRegisterCount() override { return 1; }
    uint32_t GetSurfaceIndex() override { return surfaceIndex; }
    virtual CompilerStatus SetupKind(uint32_t n);

    void SetFlagA(uint8_t v) { flagA = v; }
    void SetFlagB(uint8_t v) { flagB = v; }
    void SetFlagC(uint8_t v) { flagC = v; }
    void SetFlagD(uint8_t v) { flagD = v; }
    uint8_t GetFlagA() const { return flagA; }
    uint8_t GetFlagB() const { return flagB; }
    void SetSurfaceIndex(uint32_t index) {
        if (index < 256) surfaceIndex = index;
    }
    void SetSamplerIndex(uint32_t index) {
        if (index < 16) samplerIndex = index;
    }
    void SetParameterTriple(uint32_t u, uint32_t v, uint32_t r) {
        parameters[0] = u;
        parameters[1] = v;
        parameters[2] = r;
    }
    // The number of message payload registers (the root's operand-size byte).
    uint8_t MessageLength() const { return operandSize; }

    uint8_t flagA = 0, flagB = 0, flagC = 0, flagD = 0;
    uint32_t surfaceIndex = 0;
    uint32_t samplerIndex = 0;
    uint32_t parameters[3] = {0, 0, 0};
    uint32_t comparedWord = 15;
};

CompilerStatus CreateGenericKind10Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                              uint8_t registerCount, IRInstruction** out,
                                              CompilerPlatformRecord platform);
