// Operand helpers of the Vec4 lowerings: IR operands filled from staging
// registers and IL operand fields.
#pragma once

#include <cstdint>

#include "compiler/il/il_instruction.h"
#include "compiler/il/il_operand.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/translate/translator_support.h"

namespace v4 {

// A register source with a swizzle and modifiers; the register count the
// kind's set-up gave the operand stays.
inline void Src(IROperand& o, uint32_t reg, uint8_t swizzle = kIdentitySwizzle, bool negate = false,
                bool absolute = false) {
    o.value = reg;
    if (o.registerCount == 0) o.registerCount = 1;
    o.flags =
        static_cast<uint8_t>(o.flags & ~(kOperandImmediate | kOperandAbsolute | kOperandNegate));
    if (negate) o.flags |= kOperandNegate;
    if (absolute) o.flags |= kOperandAbsolute;
    o.subRegister = 0;
    o.channel = swizzle;
}

// A register destination with a write mask and saturate bit.
inline void Dst(IROperand& o, uint32_t reg, uint32_t mask = 0xF, bool saturate = false) {
    o.value = reg;
    if (o.registerCount == 0) o.registerCount = 1;
    o.flags =
        static_cast<uint8_t>(o.flags & ~(kOperandImmediate | kOperandAbsolute | kOperandNegate));
    o.subRegister = saturate ? kOperandSaturate : 0;
    o.channel = static_cast<uint8_t>(mask & 0xF);
}

inline void Imm(IROperand& o, uint32_t value) {
    SetImmediate(o, value);
}

inline uint8_t Swizzle(ILOperand w) {
    return static_cast<uint8_t>(ILOperandSwizzle(w));
}
inline bool Negate(ILOperand w) {
    return ILBit(w, kILSrcNegate);
}
inline bool Absolute(ILOperand w) {
    return ILBit(w, kILSrcAbsolute);
}
inline uint8_t WriteMask(ILOperand w) {
    return static_cast<uint8_t>(ILOperandWriteMask(w));
}
inline bool Saturate(ILOperand w) {
    return ILBit(w, kILDstSaturate);
}
inline bool Relative(ILOperand w) {
    return ILBit(w, kILSrcRelative);
}

// Source reg with the swizzle, negate and absolute bits of IL source w.
inline void SrcIL(IROperand& o, uint32_t reg, ILOperand w) {
    Src(o, reg, Swizzle(w), Negate(w), Absolute(w));
}
// Destination reg with the write mask and saturate bit of IL destination w.
inline void DstIL(IROperand& o, uint32_t reg, ILOperand w) {
    Dst(o, reg, WriteMask(w), Saturate(w));
}

inline bool Predicated(const ILInstruction* il) {
    return ILInstructionPredicated(*il);
}
// IL token bits 14 and 22 in control bits 0 and 1.
inline uint8_t ControlBits(const ILInstruction* il) {
    const ILToken t = il->Token();
    return static_cast<uint8_t>(((t >> 14) & 1) | (((t >> 22) & 1) << 1));
}
inline uint32_t CompareKind(const ILInstruction* il) {
    return ILTokenCompareKind(il->Token());
}
inline uint32_t TestSense(const ILInstruction* il) {
    return ILTokenConditionSelector(il->Token());
}
inline uint32_t Opcode(const ILInstruction* il) {
    return ILTokenOpcode(il->Token());
}

// The swizzle selector of component c.
inline uint32_t Selector(uint8_t swizzle, uint32_t c) {
    return (swizzle >> (2 * c)) & 3;
}
// Every channel selecting component c.
inline uint8_t Broadcast(uint32_t c) {
    return ReplicatedSelect(c);
}

// The standard sample positions (x, y) of two-, four- and eight-sample
// surfaces.
inline constexpr float kTwoSamples[2][2] = {{0.25f, 0.25f}, {-0.25f, -0.25f}};
inline constexpr float kFourSamples[4][2] = {
    {-0.125f, -0.375f}, {0.375f, -0.125f}, {-0.375f, 0.125f}, {0.125f, 0.375f}};
inline constexpr float kEightSamples[8][2] = {
    {0.0625f, -0.1875f}, {-0.0625f, 0.1875f},  {0.3125f, 0.0625f}, {-0.1875f, -0.3125f},
    {-0.3125f, 0.3125f}, {-0.4375f, -0.0625f}, {0.1875f, 0.4375f}, {0.4375f, -0.4375f}};
inline constexpr float kSixteenSamples[16][2] = {
    {0.0625f, 0.0625f},  {-0.0625f, -0.1875f}, {-0.1875f, 0.125f}, {0.25f, -0.0625f},
    {-0.3125f, -0.125f}, {0.125f, 0.3125f},    {0.3125f, 0.1875f}, {0.1875f, -0.3125f},
    {-0.125f, 0.375f},   {0.0f, -0.4375f},     {-0.25f, -0.375f},  {-0.375f, 0.25f},
    {-0.5f, 0.0f},       {0.4375f, -0.25f},    {0.375f, 0.4375f},  {-0.4375f, -0.5f}};

// IL-style operand words on a layout register: a temporary source with
// swizzle and modifiers, a temporary destination with write mask and
// saturate.
inline ILOperand RegisterWord(uint32_t reg, uint8_t swizzle = kIdentitySwizzle, bool negate = false,
                              bool absolute = false) {
    ILOperand w =
        ILWithSwizzle(ILWithType(ILWithIndex(kILDefaultSource, reg), kILRegTemporary), swizzle);
    return ILWithBit(ILWithBit(w, kILSrcNegate, negate), kILSrcAbsolute, absolute);
}
inline ILOperand RegisterOut(uint32_t reg, uint32_t mask, bool saturate = false) {
    return ILWithBit(
        ILWithWriteMask(ILWithType(ILWithIndex(kILDefaultDestination, reg), kILRegTemporary), mask),
        kILDstSaturate, saturate);
}

}  // namespace v4

// Status threading: run a step only while the status so far succeeded.
#define V4_STEP(status, expr)                         \
    do {                                              \
        if (StatusSucceeded(status)) status = (expr); \
    } while (0)
#define V4_TRY(expr)                                       \
    do {                                                   \
        const CompilerStatus v4Status_ = (expr);           \
        if (!StatusSucceeded(v4Status_)) return v4Status_; \
    } while (0)
