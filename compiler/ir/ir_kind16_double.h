// Double-precision arithmetic and conversions (kind 16, IR opcodes
// 577-601) and double-precision compares (kind 17, IR opcode 586). On
// family 9 every double operation runs as two passes, each covering the four
// doubles of one register with the nibble control selecting their channels;
// the later families run 4-channel passes (UsesNarrowDoubleExecution).
#pragma once

#include <cstdint>

#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_kind16.h"

class Kind16AltInstruction9 : public Kind16Instruction {
  public:
    Kind16AltInstruction9(IRArena* arena, uint8_t simdWidth, uint32_t opcode,
                          const CompilerPlatformRecord& platform)
        : Kind16Instruction(arena, simdWidth, opcode, 0, platform) {}

    bool IsOpcodeGroup10() override { return false; }
    bool IsOpcodeGroup12() override { return true; }
    bool HasSourceDestinationOverlap() override;
    bool IsPureComputation() override { return impure == 0 && IRInstruction::IsPureComputation(); }
    bool IsFixedRegisterDestination(uint32_t i) override {
        return i == 1 && opcode >= 588 && opcode <= 601;
    }
    CompilerStatus Encode(IREmitter* emitter) override;
    uint32_t GetDestinationRegisterClass(uint32_t i, uint32_t upper) override;
    CompilerStatus SetupKind(uint32_t n) override;
    virtual bool UsesNarrowDoubleExecution() { return false; }

    void SetImpure() { impure = 1; }

    uint8_t impure = 0;
    // Two parameters the translators pass on for the later families'
    // encoders.
    uint32_t parameterWord = 0;
    uint8_t parameterByte = 0;

  private:
    CompilerStatus EncodeDoubleBinary(NativeCodeEmitter* emitter, uint32_t nativeOpcode);
    CompilerStatus EncodeDoubleMad(NativeCodeEmitter* emitter);
    CompilerStatus EncodeDoubleMinMax(NativeCodeEmitter* emitter, uint32_t condition);
    CompilerStatus EncodeDoubleConditionalSelect(NativeCodeEmitter* emitter);
    CompilerStatus EncodeToDouble(NativeCodeEmitter* emitter);
    CompilerStatus EncodeFromDouble(NativeCodeEmitter* emitter);
};

// Family 10 adds opcode 604: a 64-bit constant (low half in source 0, high
// half in source 1, both immediates) loaded into the register pair of
// destination 0.
class Kind16AltInstruction10 : public Kind16AltInstruction9 {
  public:
    using Kind16AltInstruction9::Kind16AltInstruction9;
    bool UsesNarrowDoubleExecution() override { return true; }
    CompilerStatus SetupKind(uint32_t n) override;
    CompilerStatus Encode(IREmitter* emitter) override;
    void AddDestinationsToRegisterSet(uint32_t divisor, BitSet* set, uint32_t* changed) override;
    // Two 4-channel 64-bit immediate moves, one per register of the pair.
    CompilerStatus EncodeConstant64(NativeCodeEmitter* emitter);
};

// Families 11, 12 and next encode the double operations (577-601) in their
// own forms and add the 64-bit integer operations (type codes 8 unsigned, 9
// signed): moves, adds, minimum and maximum, bit operations, shifts, the
// compare-select and the conversions between 64-bit and narrower integer and
// float types (IR opcodes 651-702), each one 8-channel instruction or a pair
// of moves through a scratch destination; and the double division,
// reciprocal (706, by the mode in the parameter byte) and square root (707),
// whose parameter word the translators keep for themselves.
class Kind16AltInstruction11 : public Kind16AltInstruction10 {
  public:
    using Kind16AltInstruction10::Kind16AltInstruction10;
    bool IsPureComputation() override;
    bool IsNonCopyInstruction() override;
    bool IsFixedRegisterDestination(uint32_t i) override;
    uint32_t GetDestinationRegisterClass(uint32_t i, uint32_t upper) override;
    CompilerStatus SetupKind(uint32_t n) override;
    CompilerStatus Encode(IREmitter* emitter) override;
    // 656 and 659 take known constants after the first source as
    // immediates; the other 64-bit integer opcodes change nothing.
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable* table,
                            ConstantValueMap* map, SimplifyContext* context) override;
    void AddDestinationsToRegisterSet(uint32_t divisor, BitSet* set, uint32_t* changed) override;

  private:
    CompilerStatus EncodePlain64(NativeCodeEmitter* emitter, uint32_t nativeOpcode, uint32_t type);
    CompilerStatus EncodeMinMax64(NativeCodeEmitter* emitter, uint32_t condition, uint32_t type);
    CompilerStatus EncodeCompareSelect64(NativeCodeEmitter* emitter, uint32_t type);
    CompilerStatus EncodeWidening(NativeCodeEmitter* emitter, uint32_t from, uint32_t to);
    CompilerStatus EncodeNarrowing(NativeCodeEmitter* emitter, uint32_t from, uint32_t to);
    // 581: one 8-channel double multiply-add.
    CompilerStatus EncodeMultiplyAdd64(NativeCodeEmitter* emitter);
};

// Opcodes 577-601 (604 from family 10 on) with n registers per double operand; 2 for an
// unsupported family or opcode (*out null), 4 without memory.
CompilerStatus CreateKind16AltInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                          uint32_t n, IRInstruction** out,
                                          CompilerPlatformRecord platform);

class Kind17AltInstruction9 : public Kind17Instruction {
  public:
    using Kind17Instruction::Kind17Instruction;

    bool HasSideEffects() override { return false; }
    bool IsOpcodeGroup12() override { return true; }
    bool CanSwapSources() override { return true; }
    bool HasSourceDestinationOverlap() override {
        return IRInstruction::HasSourceDestinationOverlap();
    }
    CompilerStatus Encode(IREmitter* emitter) override;
    uint32_t GetDestinationRegisterClass(uint32_t, uint32_t) override {
        return channelGroup <= 3 ? 2u + channelGroup : 1u;
    }
    CompilerStatus SetupKind(uint32_t n) override;
};

// Families 11, 12 and next: the compares of doubles (586) and of signed
// (654) and unsigned (655) 64-bit integers as one 8-channel compare; on the
// products that cannot compare whole (17, 19, 20) into a scratch
// destination instead of the null register.
class Kind17AltInstruction11 : public Kind17AltInstruction9 {
  public:
    Kind17AltInstruction11(IRArena* arena, uint8_t simdWidth, uint32_t opcode,
                           uint8_t writesRegister, const CompilerPlatformRecord& platform)
        : Kind17AltInstruction9(arena, simdWidth, opcode, writesRegister, platform) {}
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus SetupKind(uint32_t n) override;
    bool IsFixedRegisterDestination(uint32_t i) override;
    uint32_t GetDestinationRegisterClass(uint32_t i, uint32_t upper) override;

    uint8_t wholeCompare = 1;

  private:
    bool IsOwnOpcode() const { return opcode == 586 || opcode == 654 || opcode == 655; }
    // The scratch destination's index, when there is one.
    uint32_t ScratchIndex() const { return writesRegister != 0 ? 1 : 0; }
};

// IR opcode 586 on families 9 and 10, and 586, 654 and 655 on families 11,
// 12 and next; 2 for another family or opcode, 4 without memory.
CompilerStatus CreateKind17AltInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                          uint32_t n, uint8_t booleanResult, IRInstruction** out,
                                          CompilerPlatformRecord platform);
