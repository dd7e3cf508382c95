// Fixed properties of the IL opcodes 0-466; every query answers 0 or false
// for opcodes 467-511.
#pragma once

#include <cstdint>

inline constexpr uint32_t kILOpcodeCount = 467;
inline constexpr uint32_t kILOpcodeExplicitSources = 449;

// Row of the opcode property table read by the validator and the back end's
// bit-packed serialiser.
struct ILOpcodeInfo {
    int32_t opcode;
    int32_t minimumLevel;
    uint8_t predicable;         // A: token bit 15 and the predicate operand
    uint8_t extraWord;          // B: token bit 21 and the extra word
    uint8_t compareKind;        // C: token bits 9-11
    uint8_t conditionSelector;  // D: token bits 12-13
};
static_assert(sizeof(ILOpcodeInfo) == 12);

extern const ILOpcodeInfo kILOpcodeInfo[kILOpcodeCount];

// The table row of opcode, or null beyond the table.
const ILOpcodeInfo* GetILOpcodeInfo(uint32_t opcode);

uint32_t ILOpcodeDestinationCount(uint32_t opcode);
uint32_t ILOpcodeSourceCount(uint32_t opcode);
bool ILOpcodeHasExplicitSourceCount(uint32_t opcode);
bool ILOpcodeUsesCompareKind(uint32_t opcode);
bool ILOpcodeUsesTokenBits12(uint32_t opcode);
bool ILOpcodeHasTargetNumber(uint32_t opcode);
bool ILOpcodeHasOpcodeArgument(uint32_t opcode);
bool ILOpcodeHasScopeAttribute(uint32_t opcode);
bool ILOpcodeIsControlFlow(uint32_t opcode);
bool ILOpcodeHasResourceOperand(uint32_t opcode);
uint32_t ILOpcodeSamplerSourceIndex(uint32_t opcode);
uint32_t ILOpcodeResourceSourceIndex(uint32_t opcode);
bool ILOpcodeAllowsDestinationType26(uint32_t opcode, uint32_t destination);
bool ILOpcodeAllowsSourceType26(uint32_t opcode, uint32_t source);
bool ILOpcodeAllowsSourceType19(uint32_t opcode, uint32_t source);
// 1 float, 2 signed, 3 unsigned integer, 4-10 further types, 0 untyped.
uint32_t ILOpcodeSourceDataType(uint32_t opcode, uint32_t source);
