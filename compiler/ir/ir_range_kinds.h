// Kinds 1 and 2: gathering register ranges into one consecutive range
// (46, 47), copying flag registers through a general register (48), and
// splitting one range into several destinations (49, 50) whose unread parts
// the passes can mark so their moves are left out.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

// A growable array of flag bytes with a high mark.
class ByteFlagArray : public CompilerObject {
  public:
    ByteFlagArray() = default;
    ~ByteFlagArray() override;
    ByteFlagArray(const ByteFlagArray&) = delete;
    ByteFlagArray& operator=(const ByteFlagArray&) = delete;
    // n = 0 does nothing; beyond the capacity the array grows (new bytes 0).
    virtual void SetCount(uint32_t n);

    uint8_t* data = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    void* overflow = nullptr;
    uint32_t highMark = 0;
};

class Kind1Instruction : public IRInstruction {
  public:
    Kind1Instruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode)
        : IRInstruction(arena, 1, simdWidth, opcode) {}

    bool HasSourceDestinationOverlap() override { return opcode != 48; }
    bool IsFixedRegisterDestination(uint32_t) override { return opcode == 48; }
    bool IsSameOperation(IRInstruction*) override { return true; }
    bool ReadsOldDestinationValue() override { return true; }
    uint32_t FindTiedSource(uint32_t i, uint32_t c, uint32_t* source, uint32_t* offset) override;
    uint32_t GetDestinationRegisterClass(uint32_t i, uint32_t half) override;
    void AddDestinationsToRegisterSet(uint32_t n, BitSet* set, uint32_t* changed) override;
    CompilerStatus Encode(IREmitter* emitter) override;
    virtual CompilerStatus SetupKind(uint32_t e, uint32_t t);

    // Opcode 48 from the SIMD translator's operands: extra source `index`
    // is the flag register of that half of the operand (nothing for an
    // operand without a value); extra destination `index` is the first-half
    // register of the destination's fresh registers, and the second half's
    // register is returned (0 when the registers could not be given).
    void SetFlagSourceFromOperand(uint32_t index, const SimdOperand& operand);
    uint32_t SetFlagDestinationFromOperand(uint32_t index, SimdOperand& operand);
};

class Kind2Instruction : public IRInstruction {
  public:
    Kind2Instruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode)
        : IRInstruction(arena, 2, simdWidth, opcode) {}
    ~Kind2Instruction() override;

    bool HasSourceDestinationOverlap() override { return true; }
    bool IsSameOperation(IRInstruction*) override { return true; }
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable* table,
                            ConstantValueMap* map, SimplifyContext* context) override;
    bool ReadsOldDestinationValue() override { return true; }
    uint32_t FindTiedSource(uint32_t i, uint32_t c, uint32_t* source, uint32_t* offset) override;
    uint32_t GetDestinationRegisterClass(uint32_t i, uint32_t half) override;
    void AddDestinationsToRegisterSet(uint32_t n, BitSet* set, uint32_t* changed) override;
    CompilerStatus Encode(IREmitter* emitter) override;
    virtual CompilerStatus SetupKind(uint32_t t, uint32_t e);

    // 0 marks destination index as unread; grows the flags to index + 1.
    void SetDestinationFlag(uint32_t index, uint8_t value);

    ByteFlagArray* destinationFlags = nullptr;
};

CompilerStatus CreateKind1Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint32_t partCount, uint32_t totalCount, IRInstruction** out,
                                      CompilerPlatformRecord platform);
CompilerStatus CreateKind2Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint32_t totalCount, uint32_t partCount, IRInstruction** out,
                                      CompilerPlatformRecord platform);
