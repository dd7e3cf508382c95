// Instruction kinds without a generic class between them and the root:
// kind 3 (control flow) and kind 4 (branches and calls) as root-level bases
// of their family classes, kind 35 (the shader-input marker) and kind 33 (a
// single fixed native instruction).
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

class TextBuilder;

class Kind3Instruction : public IRInstruction {
  public:
    Kind3Instruction(IRArena* arena, uint8_t kindId, uint8_t simdWidth, uint32_t opcode)
        : IRInstruction(arena, kindId, simdWidth, opcode) {}
    // Drops destination index: 1, or 0 when there is none.
    uint32_t RemoveDestinationAt(uint32_t index) {
        if (index >= destinationCount) return 0;
        Destination(index).registerCount = 0;
        --destinationCount;
        return 1;
    }
    // The mode byte; the instruction combiner hands the instruction to its
    // branch-condition rule only when it is 0.
    uint8_t GetModeByte() const { return modeByte; }
    // The predicate-inverted byte: the condition is read inverted, and the
    // encoders write its bit 0 as the predicate's inverse bit.
    void SetIndirectAddressComponent(uint8_t v) override { predicateInvert = v; }
    uint8_t GetIndirectAddressComponent() override { return predicateInvert; }
    uint8_t IsConditionInverted() const { return predicateInvert & 1; }
    // The branch is taken on a true condition (kept from family 11 on).
    uint8_t GetBranchSense() const { return branchSense; }
    bool IsBreak() const { return opcode == 58 || opcode == 59; }
    bool IsContinue() const { return opcode == 56 || opcode == 57; }

    uint8_t modeByte = 0;
    uint8_t predicateInvert = 0;
    uint8_t branchSense = 0;
};

class Kind4Instruction : public IRInstruction {
  public:
    Kind4Instruction(IRArena* arena, uint8_t kindId, uint8_t simdWidth, uint32_t opcode)
        : IRInstruction(arena, kindId, simdWidth, opcode) {}
    // Each family class answers it.
    bool IsBranchOpcode67() override = 0;
    // The number of IR instructions the branch passes over; 1.
    virtual CompilerStatus SetSkipCount(uint32_t count) {
        skipCount = count;
        return kStatusOk;
    }
    // The id of the callee's IL code unit (calls).
    uint32_t GetTargetId() const { return targetId; }

    uint32_t skipCount = 0;
    uint32_t targetId = 0;
};

inline constexpr uint32_t kIROpcodeInputMarker = 2;
inline constexpr uint32_t kIROpcodeFixedNative = 1;

class Kind35Instruction : public IRInstruction {
  public:
    Kind35Instruction(IRArena* arena, uint8_t simdWidth, bool pullModel, bool input)
        : IRInstruction(arena, 35, simdWidth, kIROpcodeInputMarker),
          inputFlag(input ? 1 : 0),
          pullModelFlag(pullModel ? 1 : 0) {}
    ~Kind35Instruction() override;

    bool IsInputRegisterMarker() override { return inputFlag != 0; }
    bool IsPullModelMarker() override { return pullModelFlag != 0; }

    virtual CompilerStatus SetupKind(uint8_t operandCount, uint8_t registerCount);
    virtual void Dump(TextBuilder* text);

    void SetRegistersFromList(const uint32_t* registers, uint32_t count);
    void SetRegisterLayout(RegisterLayout* layout) { registerLayout = layout; }

    RegisterLayout* registerLayout = nullptr;
    uint8_t inputFlag;
    uint8_t pullModelFlag;
};

class Kind33Instruction : public IRInstruction {
  public:
    explicit Kind33Instruction(IRArena* arena)
        : IRInstruction(arena, 33, 0, kIROpcodeFixedNative) {}
    CompilerStatus SetupOperands() override { return AllocateOperands(); }
    CompilerStatus Encode(IREmitter* emitter) override;
};

// Core families 9 to 12 only; 4 and null otherwise or without arena pools.
CompilerStatus CreateKind35Instruction(IRArena* arena, uint8_t simdWidth, uint8_t registerCount,
                                       uint8_t operandCount, bool pullModel, bool input,
                                       CompilerPlatformRecord platform, Kind35Instruction** out);
// Core families 9 to 12 and the next family.
CompilerStatus CreateKind33Instruction(IRArena* arena, Kind33Instruction** out,
                                       CompilerPlatformRecord platform);
