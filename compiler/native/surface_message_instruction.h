// Kind 42: messages that read, write or change in place a surface of the
// binding table, and a surface query. The generic class fixes the parameters,
// the operand layout of IR opcodes 818-832 and how the passes see the
// instruction; the family classes add their opcodes and the encoders.
#pragma once

#include <cstdint>

#include "compiler/ir/ir_instruction.h"

inline constexpr uint32_t kIROpcodeSurfaceQuery = 818;
inline constexpr uint32_t kIROpcodeSurfaceReadMessage = 819;
inline constexpr uint32_t kIROpcodeSurfaceWriteMessage = 820;
inline constexpr uint32_t kIROpcodeSurfaceUpdateFirst = 821;
inline constexpr uint32_t kIROpcodeSurfaceUpdateLast = 832;

class Kind42Instruction : public IRInstruction {
  public:
    Kind42Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint8_t headerFlag,
                      uint8_t extraSources, uint32_t wordA, uint32_t wordC)
        : IRInstruction(arena, 42, simdWidth, opcode),
          headerFlag(headerFlag),
          extraSources(extraSources),
          wordA(wordA),
          wordC(wordC) {}

    bool HasSideEffects() override {
        return opcode >= kIROpcodeSurfaceWriteMessage && opcode <= kIROpcodeSurfaceUpdateLast;
    }
    uint32_t HasImplicitDestinationRead() override { return 0; }
    bool IsKind42Opcode819() override { return opcode == kIROpcodeSurfaceReadMessage; }
    bool IsKind42Opcode820() override { return opcode == kIROpcodeSurfaceWriteMessage; }
    bool IsKind42OpcodeGroup() override {
        return opcode >= kIROpcodeSurfaceQuery && opcode <= kIROpcodeSurfaceUpdateLast;
    }
    bool HasSourceDestinationOverlap() override { return true; }
    bool IsPureComputation() override { return false; }
    bool IsPureFullWriteComputation() override { return false; }
    bool IsSameOperation(IRInstruction*) override { return true; }
    void PropagateRegisterSet(BitSet* set, uint32_t* changed) override;
    bool IsPlainComputation() override { return false; }
    uint32_t GetMessageParamA() override { return 26; }
    uint32_t GetMessageParamB() override { return messageParamB; }
    void SetMessageParamB(uint32_t v) override { messageParamB = v; }

    // 819, 820: the flag becomes 1 unless source 2 is a register of the set;
    // 2 for other opcodes.
    virtual CompilerStatus MarkFlagUnlessSourceInSet(const BitSet& set);
    virtual bool IsReadModifyWrite() {
        return opcode >= kIROpcodeSurfaceUpdateFirst && opcode <= kIROpcodeSurfaceUpdateLast;
    }
    virtual CompilerStatus SetupSurfaceOperands(uint32_t size, uint32_t);

    // Rewrites the instruction to run once for all channels: single-register
    // operands, source registers other than keepRegister as plain registers.
    void ConvertToScalar(uint32_t keepRegister);

    uint32_t GetWordA() const { return wordA; }
    uint32_t GetWordB() const { return wordB; }
    void SetWordB(uint32_t v) { wordB = v; }
    uint32_t GetWordC() const { return wordC; }
    void SetWordC(uint32_t v) { wordC = v; }
    uint32_t GetWordD() const { return wordD; }
    uint8_t GetFlag() const { return flag; }
    void SetFlag(uint8_t b) { flag = b; }
    // The channels of word C.
    uint32_t ChannelCount() const;

    uint8_t headerFlag;
    uint8_t extraSources;
    uint8_t flag = 0;
    uint32_t wordA;  // binding-table index
    uint32_t wordB = 4;
    uint32_t wordC;  // channel mask
    uint32_t wordD = 0;
    uint32_t messageParamB = 0;
};
