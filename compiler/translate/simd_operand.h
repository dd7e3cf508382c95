// The operand record of the SIMD instruction translator as the IR
// instructions' operand fills read it: an immediate or a value bound to
// registers per channel, with its modifiers, saturation, packing code, write
// mask and indirect address.
#pragma once

#include <cstdint>

class SimdOperand {
  public:
    virtual ~SimdOperand() = default;

    // No value at all, or a constant value.
    virtual bool HasValue() const = 0;
    virtual bool IsConstant() const = 0;
    bool IsImmediate() const { return !HasValue() || IsConstant(); }
    // The translator's current channel.
    virtual uint32_t CurrentChannel() const = 0;
    virtual uint32_t ConstantOfChannel(uint32_t channel) const = 0;
    virtual uint32_t RegisterOfChannel(uint32_t channel) const = 0;
    virtual bool IsBoundToRegister() const = 0;
    virtual uint8_t SubRegister() const = 0;
    // Bit 0 negate, bit 1 absolute.
    virtual uint8_t Modifiers() const = 0;
    virtual uint8_t Saturate() const = 0;
    // Bits 0-1 the packing code, bit 2 the half flag.
    virtual uint8_t CodeField() const = 0;
    // Addressed indirectly through a value that is not a constant.
    virtual bool HasIndirectAddress() const { return false; }
    virtual uint32_t IndirectAddressRegister() const { return 0; }
    virtual uint8_t IndirectAddressComponent() const { return 0; }
    virtual uint8_t WriteMask() const = 0;
    virtual bool IsPerChannel() const = 0;
    // Places a constant value into a register (the operand then names it).
    virtual void PlaceConstantInRegister() = 0;
    // The first of the operand's first two channel selections, resolved.
    virtual uint32_t ResolveFirstChannelPair() = 0;
};
