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

// Operand counts, source data type, operand positions and query bits of
// each opcode: the queries below are inline, as the encoder asks them for
// every instruction and operand.
namespace ILOpcodeBit {
enum : uint16_t {
    kUsesCompareKind = 1u << 0,
    kUsesTokenBits12 = 1u << 1,
    kHasTargetNumber = 1u << 2,
    kHasOpcodeArgument = 1u << 3,
    kHasScopeAttribute = 1u << 4,
    kIsControlFlow = 1u << 5,
    kHasResourceOperand = 1u << 6,
    kDestType26 = 1u << 7,
    kSrcType26Any = 1u << 8,
    kSrcType26NonZero = 1u << 9,
    kSrcType26Below2 = 1u << 10,
};
}  // namespace ILOpcodeBit

struct ILOpcodeProperties {
    static constexpr uint8_t kDataTypeByPosition = 255;

    uint8_t sources;
    uint8_t destinations;
    uint8_t dataType;  // kDataTypeByPosition: it depends on the source
    uint8_t samplerSource;
    uint8_t resourceSource;
    int8_t type19Source;
    uint16_t bits;
};

extern const ILOpcodeProperties kILOpcodeProperties[kILOpcodeCount];

// The data type of a source of an opcode whose sources differ in type.
uint32_t ILOpcodeSourceDataTypeByPosition(uint32_t opcode, uint32_t source);

inline const ILOpcodeProperties* ILOpcodePropertiesOf(uint32_t opcode) {
    return opcode < kILOpcodeCount ? &kILOpcodeProperties[opcode] : nullptr;
}
inline bool ILOpcodeHasBit(uint32_t opcode, uint32_t bit) {
    const ILOpcodeProperties* p = ILOpcodePropertiesOf(opcode);
    return p != nullptr && (p->bits & bit) != 0;
}

inline uint32_t ILOpcodeDestinationCount(uint32_t opcode) {
    const ILOpcodeProperties* p = ILOpcodePropertiesOf(opcode);
    return p != nullptr ? p->destinations : 0;
}
inline uint32_t ILOpcodeSourceCount(uint32_t opcode) {
    const ILOpcodeProperties* p = ILOpcodePropertiesOf(opcode);
    return p != nullptr ? p->sources : 0;
}
inline bool ILOpcodeHasExplicitSourceCount(uint32_t opcode) {
    return opcode == kILOpcodeExplicitSources;
}
inline bool ILOpcodeUsesCompareKind(uint32_t opcode) {
    return ILOpcodeHasBit(opcode, ILOpcodeBit::kUsesCompareKind);
}
inline bool ILOpcodeUsesTokenBits12(uint32_t opcode) {
    return ILOpcodeHasBit(opcode, ILOpcodeBit::kUsesTokenBits12);
}
inline bool ILOpcodeHasTargetNumber(uint32_t opcode) {
    return ILOpcodeHasBit(opcode, ILOpcodeBit::kHasTargetNumber);
}
inline bool ILOpcodeHasOpcodeArgument(uint32_t opcode) {
    return ILOpcodeHasBit(opcode, ILOpcodeBit::kHasOpcodeArgument);
}
inline bool ILOpcodeHasScopeAttribute(uint32_t opcode) {
    return ILOpcodeHasBit(opcode, ILOpcodeBit::kHasScopeAttribute);
}
inline bool ILOpcodeIsControlFlow(uint32_t opcode) {
    return ILOpcodeHasBit(opcode, ILOpcodeBit::kIsControlFlow);
}
// The four loop forms' opening and closing opcodes.
inline bool ILOpcodeIsLoopBegin(uint32_t opcode) {
    return opcode == 233 || opcode == 249 || opcode == 251 || opcode == 253;
}
inline bool ILOpcodeIsLoopEnd(uint32_t opcode) {
    return opcode == 234 || opcode == 250 || opcode == 252 || opcode == 254;
}
inline bool ILOpcodeHasResourceOperand(uint32_t opcode) {
    return ILOpcodeHasBit(opcode, ILOpcodeBit::kHasResourceOperand);
}
inline uint32_t ILOpcodeSamplerSourceIndex(uint32_t opcode) {
    const ILOpcodeProperties* p = ILOpcodePropertiesOf(opcode);
    return p != nullptr ? p->samplerSource : 0;
}
inline uint32_t ILOpcodeResourceSourceIndex(uint32_t opcode) {
    const ILOpcodeProperties* p = ILOpcodePropertiesOf(opcode);
    return p != nullptr ? p->resourceSource : 0;
}
inline bool ILOpcodeAllowsDestinationType26(uint32_t opcode, uint32_t destination) {
    return destination == 0 && ILOpcodeHasBit(opcode, ILOpcodeBit::kDestType26);
}
inline bool ILOpcodeAllowsSourceType26(uint32_t opcode, uint32_t source) {
    return ILOpcodeHasBit(opcode, ILOpcodeBit::kSrcType26Any) ||
           (source != 0 && ILOpcodeHasBit(opcode, ILOpcodeBit::kSrcType26NonZero)) ||
           (source < 2 && ILOpcodeHasBit(opcode, ILOpcodeBit::kSrcType26Below2));
}
inline bool ILOpcodeAllowsSourceType19(uint32_t opcode, uint32_t source) {
    const ILOpcodeProperties* p = ILOpcodePropertiesOf(opcode);
    return p != nullptr && p->type19Source >= 0 && static_cast<uint32_t>(p->type19Source) == source;
}
// 1 float, 2 signed, 3 unsigned integer, 4-10 further types, 0 untyped.
inline uint32_t ILOpcodeSourceDataType(uint32_t opcode, uint32_t source) {
    const ILOpcodeProperties* p = ILOpcodePropertiesOf(opcode);
    if (p == nullptr) return 0;
    if (p->dataType != ILOpcodeProperties::kDataTypeByPosition) return p->dataType;
    return ILOpcodeSourceDataTypeByPosition(opcode, source);
}
