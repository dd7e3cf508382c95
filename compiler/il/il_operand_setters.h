// Small setter objects that each write one operand of an IL instruction, so
// that generated instructions are assembled from an opcode and a few setters.
#pragma once

#include <cstdint>

#include "compiler/il/il_instruction.h"

class ILOperandSetter {
  public:
    virtual void Apply(ILInstruction& instruction, uint32_t index) const = 0;
    virtual ~ILOperandSetter() = default;

    int32_t registerIndex = 0;
    uint8_t setSwizzleOrMask = 0;
    uint8_t swizzleOrMask = 0;
    uint8_t applyModifiers = 0;
    // Bit 0 absolute value, bit 1 negate.
    uint32_t modifiers = 0;

  protected:
    void ApplyMask(ILInstruction& instruction, uint32_t index) const;
    // Register index, optional swizzle, then the modifiers.
    void ApplySource(ILInstruction& instruction, uint32_t index) const;
};

class DestinationMaskSetter : public ILOperandSetter {
  public:
    void Apply(ILInstruction& instruction, uint32_t index) const override {
        ApplyMask(instruction, index);
    }
};

class TemporaryDestinationSetter : public ILOperandSetter {
  public:
    void Apply(ILInstruction& instruction, uint32_t index) const override;
};

class PredicateDestinationSetter : public ILOperandSetter {
  public:
    void Apply(ILInstruction& instruction, uint32_t index) const override;
};

class CopiedDestinationSetter : public ILOperandSetter {
  public:
    void Apply(ILInstruction& instruction, uint32_t index) const override;
    const ILInstruction* other = nullptr;
    uint32_t otherIndex = 0;
};

class SourceSetter : public ILOperandSetter {
  public:
    void Apply(ILInstruction& instruction, uint32_t index) const override {
        ApplySource(instruction, index);
    }
};

class TemporarySourceSetter : public ILOperandSetter {
  public:
    void Apply(ILInstruction& instruction, uint32_t index) const override;
};

class ResourceSourceSetter : public ILOperandSetter {
  public:
    void Apply(ILInstruction& instruction, uint32_t index) const override;
};

class CopiedSourceSetter : public ILOperandSetter {
  public:
    void Apply(ILInstruction& instruction, uint32_t index) const override;
    const ILInstruction* other = nullptr;
    uint32_t otherIndex = 0;
};

// The register index field takes the literal count.
class ImmediateSourceSetter : public ILOperandSetter {
  public:
    void Apply(ILInstruction& instruction, uint32_t index) const override;
    uint32_t literals[4] = {};
};

class ILPredicateSetter {
  public:
    virtual ~ILPredicateSetter() = default;
    virtual void Apply(ILInstruction& instruction) const = 0;
    uint32_t predicateRegister = 0;
    // Bit 1 inverts the test.
    uint32_t flags = 0;
};

class PredicateSetter : public ILPredicateSetter {
  public:
    void Apply(ILInstruction& instruction) const override;
};

class CopiedPredicateSetter : public ILPredicateSetter {
  public:
    void Apply(ILInstruction& instruction) const override;
    const ILInstruction* other = nullptr;
};

// Write mask m restricted to the components whose swizzle selector reads a
// component of mask-table entry k.
uint32_t SwizzleMaskFilter(uint32_t mask, uint32_t swizzle, uint32_t tableIndex);
