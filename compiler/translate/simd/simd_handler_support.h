// What the family-9 SIMD opcode handlers share: the modifier record they
// hand to the emit operations and a destination operand that carries the IL
// destination's saturate flag.
#pragma once

#include <cstdint>

#include "compiler/il/il_instruction.h"
#include "compiler/il/il_operand.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_operand.h"
#include "compiler/translate/simd_value.h"

class SimdEmitContext;

namespace simd_handler {

// Byte 0 the instruction control bits (bit 0 = token bit 14, bit 1 = token
// bit 22), byte 1 the kind-16 word (always 0 here).
struct ModifierRecord {
    uint8_t bytes[2] = {0, 0};
    explicit ModifierRecord(const ILInstruction* il) {
        const uint32_t token = il->Token();
        bytes[0] = static_cast<uint8_t>(((token >> 14) & 1) | (((token >> 22) & 1) << 1));
    }
    const uint8_t* get() const { return bytes; }
    uint8_t control() const { return bytes[0]; }
};

class Destination : public SimdOperand {
  public:
    uint8_t Saturate() const override { return saturate; }
    // The value's destination with the IL destination's write mask and
    // saturate flag.
    void InitFromIL(SimdValue* v, ILOperand destination) {
        InitDest(v);
        maskOrSwizzle = static_cast<uint8_t>(ILOperandWriteMask(destination));
        saturate = ILBit(destination, kILDstSaturate) ? 1 : 0;
    }
    void Init(SimdValue* v, uint8_t mask, bool saturated) {
        InitDest(v);
        maskOrSwizzle = mask;
        saturate = saturated ? 1 : 0;
    }
    uint8_t saturate = 0;
};

// A source of the value with the modifiers of IL source word x.
inline SimdOperand SourceOf(SimdValue* v, ILOperand x) {
    SimdOperand o;
    o.InitSource(v);
    o.SetModifiersFromIL(x);
    return o;
}

// Negate or absolute on IL source word x.
inline bool HasSourceModifiers(ILOperand x) {
    return ILBit(x, kILSrcNegate) || ILBit(x, kILSrcAbsolute);
}

// The value's two-bit format field.
inline uint8_t FormatOf(const SimdValue* v) {
    return v->flags & SimdValue::kTypeBits;
}
inline void SetFormat(SimdValue* v, uint8_t format) {
    v->flags = static_cast<uint8_t>((v->flags & ~SimdValue::kTypeBits) | (format & 3));
}

inline SimdOperand ImmediateFloat(float f) {
    SimdOperand o;
    o.InitImmediateFloat(f);
    return o;
}
inline SimdOperand ImmediateBits(uint32_t bits) {
    SimdOperand o;
    o.InitImmediate(bits);
    return o;
}
// A destination of the value under the write mask.
inline SimdOperand Masked(SimdValue* v, uint8_t mask) {
    SimdOperand o;
    o.InitDest(v);
    o.maskOrSwizzle = mask;
    return o;
}
// A source of the value with a swizzle and modifier bits.
inline SimdOperand Read(SimdValue* v, uint8_t swizzle = 0xE4, uint8_t modifiers = 0) {
    SimdOperand o;
    o.InitSource(v, swizzle);
    o.modifiers = modifiers;
    return o;
}

// A message result received in temporary moved (IR 306) into d under mask,
// swizzled and saturated as the IL destination asks, while c holds.
inline void MoveFromTemporary(SimdInstructionTranslator* t, SimdEmitContext* c, SimdValue* d,
                              uint8_t mask, bool saturate, SimdValue* temporary,
                              uint8_t swizzle = 0xE4) {
    Destination to;
    to.Init(d, mask, saturate);
    SimdOperand from = Read(temporary, swizzle);
    if (c->Ok()) EmitSimdUnaryOp(t, 306, &to, nullptr, &from);
}

// The doubles of w split into d under mask, read through view (a value
// whose plane 2 names w's registers).
void UnpackInto(SimdInstructionTranslator* t, SimdEmitContext* c, SimdValue* d, const SimdValue& w,
                SimdValue* view, uint8_t mask);

// The 64-bit compare (IR 586 on doubles, or the opcode given) into
// destination: a destination bound in place takes the flag result through a
// one-component temporary.
void EmitDoubleCompare(SimdInstructionTranslator* t, SimdOperand* destination,
                       const SimdCompareRecord* record, SimdOperand* left, SimdOperand* right,
                       uint32_t opcode = 586);

// The coordinate count, array flag and recorded immediate offsets of a
// texture dimension code (0-8); false for another code.
bool FillSampleDimension(SimdSampleDesc* desc, uint32_t dimension, const int32_t* offsets);

// A texel load's dimension code into desc->type (the instruction's extra
// word for a relative resource, else `declared`) and the texel offsets that
// code keeps: three for code 6, two for 4 and 5, one for 2 and 3.
void RecordTexelLoadDimension(const ILInstruction* il, ILOperand resource, uint32_t declared,
                              SimdSampleDesc* desc);

inline bool IsPredicated(const ILInstruction* il) {
    return ILInstructionPredicated(*il);
}

}  // namespace simd_handler
