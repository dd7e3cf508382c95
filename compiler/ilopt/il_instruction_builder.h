// Small builders for the instructions the IL steps emit.
#pragma once

#include <cstring>

#include "compiler/il/il_instruction.h"

// One instruction record reused for every instruction a rewrite appends;
// Begin returns it emptied with the opcode set.
class ScratchInstruction {
  public:
    ScratchInstruction() { record_.Init(); }
    ~ScratchInstruction() { record_.Destroy(); }
    ScratchInstruction(const ScratchInstruction&) = delete;
    ScratchInstruction& operator=(const ScratchInstruction&) = delete;

    ILInstruction& Begin(uint32_t opcode) {
        record_.Reset();
        record_.MutableToken() = (record_.Token() & ~0x1FFu) | opcode;
        return record_;
    }

  private:
    ILInstruction record_;
};

inline ILOperand TemporaryDestination(uint32_t index, uint32_t mask) {
    return ILWithWriteMask(ILWithType(ILWithIndex(kILDefaultDestination, index), kILRegTemporary),
                           mask);
}
inline ILOperand TemporarySource(uint32_t index, uint32_t swizzle) {
    return ILWithSwizzle(ILWithType(ILWithIndex(kILDefaultSource, index), kILRegTemporary),
                         swizzle);
}
// Source s becomes an immediate holding one literal.
inline void SetImmediateSource(ILInstruction& in, uint32_t s, uint32_t value) {
    in.SetSource(s, ILWithType(ILWithIndex(kILDefaultSource, 1), kILRegImmediate));
    in.SetSourceLiteral(s, 0, value);
}

// A 32-bit literal read as a float, and a float's bits.
inline float WordAsFloat(uint32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}
inline uint32_t FloatAsWord(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}
