// The packed words of an IL instruction: the 32-bit token and the 64-bit
// operand word in its destination and source forms.
#pragma once

#include <cstdint>

using ILToken = uint32_t;
using ILOperand = uint64_t;

// Register-file codes of an operand (bits 32-37).
enum ILRegisterType : uint32_t {
    kILRegTemporary = 1,
    kILRegInput = 2,
    kILRegOutput = 3,
    kILRegSampler = 4,
    kILRegTextureResource = 5,
    kILRegConstantBuffer = 6,
    kILRegConstantRegister = 7,
    kILRegPredicate = 8,
    kILRegImmediate = 9,
};

inline constexpr ILOperand kILDefaultDestination = uint64_t{0xF} << 38;
inline constexpr ILOperand kILDefaultSource = uint64_t{0xE4} << 38;
inline constexpr uint32_t kILIdentitySwizzle = 0xE4;

// Token bits.
inline constexpr uint32_t kILTokenPredicated = 1u << 15;
inline constexpr uint32_t kILTokenExtraWord = 1u << 21;

// Destination-form bits.
inline constexpr int kILDstSaturate = 42;
inline constexpr int kILDstRelative = 43;
inline constexpr int kILDstOffset = 44;

// Source-form bits.
inline constexpr int kILSrcNegate = 46;
inline constexpr int kILSrcAbsolute = 47;
inline constexpr int kILSrcTriple = 48;
inline constexpr int kILSrcRelative = 49;
inline constexpr int kILSrcOffset = 50;
inline constexpr int kILSrcSecondIndex = 51;
inline constexpr int kILSrcSecondOffset = 52;

inline constexpr uint32_t ILTokenOpcode(ILToken t) {
    return t & 0x1FF;
}
inline constexpr uint32_t ILTokenCompareKind(ILToken t) {
    return (t >> 9) & 7;
}
inline constexpr uint32_t ILTokenConditionSelector(ILToken t) {
    return (t >> 12) & 3;
}
inline constexpr uint32_t ILTokenSubKind(ILToken t) {
    return (t >> 17) & 0xF;
}
inline constexpr bool ILTokenBit(ILToken t, int bit) {
    return ((t >> bit) & 1) != 0;
}

inline constexpr bool ILBit(ILOperand w, int bit) {
    return ((w >> bit) & 1) != 0;
}
inline constexpr ILOperand ILWithBit(ILOperand w, int bit, bool on) {
    return on ? (w | (uint64_t{1} << bit)) : (w & ~(uint64_t{1} << bit));
}
inline constexpr uint32_t ILField(ILOperand w, int low, int width) {
    return static_cast<uint32_t>((w >> low) & ((uint64_t{1} << width) - 1));
}
inline constexpr ILOperand ILWithField(ILOperand w, int low, int width, uint64_t value) {
    const uint64_t mask = ((uint64_t{1} << width) - 1) << low;
    return (w & ~mask) | ((value << low) & mask);
}

inline constexpr uint32_t ILOperandIndex(ILOperand w) {
    return static_cast<uint32_t>(w);
}
inline constexpr uint32_t ILOperandType(ILOperand w) {
    return ILField(w, 32, 6);
}
inline constexpr bool ILOperandIsImmediate(ILOperand w) {
    return ILOperandType(w) == kILRegImmediate;
}
inline constexpr uint32_t ILOperandWriteMask(ILOperand w) {
    return ILField(w, 38, 4);
}
inline constexpr uint32_t ILOperandSwizzle(ILOperand w) {
    return ILField(w, 38, 8);
}
// Source component that result component c reads.
inline constexpr uint32_t ILSwizzleSelector(uint32_t swizzle, uint32_t c) {
    return (swizzle >> (2 * c)) & 3;
}
inline constexpr bool ILSwizzleIsReplicated(uint32_t swizzle) {
    return swizzle == 0x00 || swizzle == 0x55 || swizzle == 0xAA || swizzle == 0xFF;
}

inline constexpr ILOperand ILWithIndex(ILOperand w, uint32_t index) {
    return (w & ~uint64_t{0xFFFFFFFF}) | index;
}
inline constexpr ILOperand ILWithType(ILOperand w, uint32_t type) {
    return ILWithField(w, 32, 6, type);
}
inline constexpr ILOperand ILWithWriteMask(ILOperand w, uint32_t mask) {
    return ILWithField(w, 38, 4, mask);
}
inline constexpr ILOperand ILWithSwizzle(ILOperand w, uint32_t swizzle) {
    return ILWithField(w, 38, 8, swizzle);
}

// Operand hashes (lookup2 word hash over the fields; the destination hash
// leaves out the register index).
uint64_t ILOperandHashDestination(ILOperand w);
uint64_t ILOperandHashSource(ILOperand w);
