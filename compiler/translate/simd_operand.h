// A use of a SIMD value (or of a plain immediate) in one IR instruction:
// destination write mask or source swizzle, modifiers, indirect address.
// The IR core's operand fills read it through the virtual queries below,
// and those queries emit the plane copies that keep split emission correct.
#pragma once

#include <cstdint>

class SimdValue;

class SimdOperand {
  public:
    virtual ~SimdOperand() = default;

    // ---- Set-up ----
    // Destination of value: mask 0x1 for a one-component value, else 0xF.
    void InitDest(SimdValue* v);
    // Source of value with the identity swizzle and no modifiers.
    void InitSource(SimdValue* v, uint8_t swizzle = 0xE4);
    void InitImmediateFloat(float f);
    void InitImmediate(uint32_t bits);
    // Negate and absolute from an IL source operand word.
    void SetModifiersFromIL(uint64_t ilOperand);

    // ---- Kind tests ----
    bool IsRegisterBound() const;
    bool IsLayoutBound() const;
    bool NeedsMaterialize() const;
    bool IsScalar() const;
    uint8_t GetTypeBits() const;
    bool UsesUniformElement() const;
    uint32_t GetUniformElementOf() const;
    uint32_t Swizzle(uint32_t c) const { return (maskOrSwizzle >> (2 * (c & 3))) & 3; }

    // ---- Immediates ----
    uint32_t GetCurrentImmediate() const;
    uint32_t GetImmediateAt(uint32_t component) const;

    // ---- Register reads (no plane change) ----
    int32_t GetSwizzledRegister(uint32_t component, uint32_t offset) const;
    int32_t GetCurrentSourceRegister(uint32_t offset) const;
    int32_t GetSwizzledRegisterInHalf(uint32_t half, uint32_t component, uint32_t offset) const;

    // ---- Plane preparation ----
    void PrepareCurrentSourceComponent() const;
    void PrepareSourceComponent(uint32_t component) const;
    void PrepareDestinationComponent(uint32_t component) const;
    void PrepareDestinationComponentPlane2(uint32_t component) const;

    // ---- What the IR operand fills read ----
    // No value at all, or a constant value.
    virtual bool HasValue() const { return value != nullptr; }
    virtual bool IsConstant() const;
    bool IsImmediate() const { return !HasValue() || IsConstant(); }
    // The context's current component.
    virtual uint32_t CurrentChannel() const;
    virtual uint32_t ConstantOfChannel(uint32_t channel) const;
    // Prepares the component's plane, then answers its register.
    virtual uint32_t RegisterOfChannel(uint32_t channel) const;
    // A one-register use of one element (the uniform form).
    virtual bool IsBoundToRegister() const { return UsesUniformElement() && HasValue(); }
    virtual uint8_t SubRegister() const { return static_cast<uint8_t>(GetUniformElementOf()); }
    // Bit 0 negate, bit 1 absolute.
    virtual uint8_t Modifiers() const { return modifiers & 3; }
    virtual uint8_t Saturate() const { return 0; }
    // Bits 0-1 the value's type bits (the packing code), bit 2 the half flag.
    virtual uint8_t CodeField() const { return GetTypeBits(); }
    // Addressed indirectly through a value that is not a constant.
    virtual bool HasIndirectAddress() const;
    virtual uint32_t IndirectAddressRegister() const;
    virtual uint8_t IndirectAddressComponent() const;
    virtual uint8_t WriteMask() const { return maskOrSwizzle; }
    virtual bool IsPerChannel() const { return false; }
    // Places a constant value into registers (the operand then names them).
    virtual void PlaceConstantInRegister();
    // The low 32-bit component of the current 64-bit component.
    virtual uint32_t ResolveFirstChannelPair();
    // Flag copies through a register (kind 1): the register of the current
    // component in one half of a source; a destination's value gets fresh
    // registers when it has none (false once the emission has failed), and
    // the register of a component's write plane in one half.
    virtual uint32_t GetReplicatedRegister(uint32_t half) const;
    virtual bool AssignFreshRegisters();
    virtual uint32_t GetFreshComponentRegister(uint32_t component, uint32_t half);

    SimdValue* value = nullptr;
    uint8_t maskOrSwizzle = 0xE4;
    uint8_t extraFlag = 0;
    uint32_t immediate = 0;
    // Destination: the address value; source: low word the uniform element.
    uint64_t aux = 0;
    // Bit 0 negate, bit 1 absolute, bit 2 uniform.
    uint8_t modifiers = 0;
    // Set by InitDest: the register queries prepare write planes.
    bool destination = false;
};
