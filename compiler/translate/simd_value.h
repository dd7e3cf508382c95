// The SIMD translator's handle on one virtual value while one IL
// instruction is emitted: an IL register, a temporary, a constant or a
// message payload. It records its shape (components, halves, registers per
// component), which registers hold each component in its register row (plane
// 0 the home registers, plane 1 the split copies of an 8-channel group,
// plane 2 an alternative split plane) and which components currently live in
// the split plane.
#pragma once

#include <cstdint>

#include "compiler/translate/simd_operand.h"

class SimdEmitContext;

class SimdValue {
  public:
    // ---- Initialisers: each takes a row slot (reset to -1) ----
    void InitVec4(SimdEmitContext* c);
    void InitScalar(SimdEmitContext* c);
    void InitScalarSingle(SimdEmitContext* c);
    void InitScalarFlag(SimdEmitContext* c);
    void InitScalarFlagHalves(SimdEmitContext* c, uint32_t halves);
    void InitScalarHalf(SimdEmitContext* c);
    void InitScalarRegisters(SimdEmitContext* c, uint32_t registers);
    void InitScalarShaped(SimdEmitContext* c, uint32_t halves, uint32_t registers);
    void InitShaped(SimdEmitContext* c, uint32_t halves, uint32_t registers, uint32_t components);
    void InitComponents(SimdEmitContext* c, uint32_t halves, uint32_t components);
    // Gives the slot back; values are released in reverse order.
    void ReleaseSlot();

    // ---- Shape and state ----
    uint32_t GetHalfCount() const { return (shape >> 13) & 3; }
    uint32_t GetComponentCount() const { return (shape >> 4) & 7; }
    uint32_t GetRegistersPerComponent() const { return (shape >> 7) & 0x3F; }
    uint32_t Kind() const { return (shape >> 2) & 3; }
    uint32_t Ownership() const { return shape & 3; }
    bool IsUnbound() const { return Kind() == 0; }
    bool IsLayoutBound() const { return Kind() == 2; }
    bool IsConstant() const { return (flags & kConstant) != 0; }
    void ClearConstant() { flags &= static_cast<uint8_t>(~kConstant); }
    bool IsUniform() const { return (flags & kUniform) != 0; }
    void SetUniform(bool on) {
        flags = static_cast<uint8_t>(on ? flags | kUniform : flags & ~kUniform);
    }
    uint32_t GetUniformElement() const { return element; }
    uint32_t GetTypeCode() const { return typeCode; }
    void SetTypeCode(uint32_t code) { typeCode = code; }
    uint32_t GetConstantComponent(uint32_t i) const { return i < 4 ? constant[i] : 0; }
    uint32_t GetCurrentComponent() const;
    uint32_t GetPackedComponent(uint32_t base) const;
    uint32_t GetCurrentHalf() const;
    bool KeepsChannelMask() const { return false; }
    // Makes the value a constant of four components.
    void SetConstant(uint32_t x, uint32_t y, uint32_t z, uint32_t w);
    // Binds the value to registers the caller owns: kind 1 (split planes) or
    // 2 (plane 0 only).
    void SetKind(uint32_t kind);
    // Reshapes the value to n components (1 to 4); the row keeps its entries.
    void SetComponentCount(uint32_t n);

    // ---- Register lookup ----
    int32_t RegisterAt(uint32_t half, uint32_t registerBase, uint32_t component,
                       uint32_t offset) const;
    int32_t GetComponentRegister(uint32_t component, uint32_t offset) const;
    int32_t GetCurrentComponentRegister(uint32_t offset) const;
    void SetRowEntry(uint32_t plane, uint32_t half, uint32_t component, uint32_t offset,
                     int32_t reg);
    void SetRowRegister(uint32_t half, uint32_t component, uint32_t offset, int32_t reg) {
        SetRowEntry(0, half, component, offset, reg);
    }
    int32_t* Row() const;

    // ---- Plane management ----
    void SelectWritePlane(uint32_t half, uint32_t component);
    void PrepareComponent(uint32_t component);
    void Materialize();
    void AssignRegisters();
    void SyncPlanes();
    void Unbind();

    static constexpr uint8_t kTypeBits = 0x03;
    static constexpr uint8_t kDestinationMarker = 0x04;
    static constexpr uint8_t kConstant = 0x08;
    static constexpr uint8_t kUniform = 0x10;
    static constexpr uint8_t kDirect = 0x20;
    static constexpr uint8_t kPlane2 = 0x40;
    // The value names a register index that is addressed indirectly.
    static constexpr uint8_t kIndirectAccess = 0x80;

    SimdEmitContext* context = nullptr;
    SimdValue* addressValue = nullptr;
    uint32_t slot = 0;
    uint8_t planeBits = 0;
    uint32_t constant[4] = {0, 0, 0, 0};
    uint32_t element = 0;
    uint32_t typeCode = 11;
    uint8_t registerTag = 255;
    uint16_t shape = 0;
    uint8_t flags = 0;
    uint8_t addressComponent = 0;
    // ---- Operand binding (what the binders recorded) ----
    // The IL data type of the source the value was bound to.
    uint32_t dataType = 0;
    // The components of a destination bound to the IL register's own
    // registers (bit per component); the others are stored after the
    // operation.
    uint8_t inPlaceMask = 0;
    // The IL destination operand index the value was bound to.
    uint8_t destinationSlot = 0;
    // Of a predicate value: the IL predicate operand is negated.
    uint8_t negateCondition = 0;
    // A destination's attached predicate value is addressValue: the
    // operands made from the value write under it.

  private:
    void Init(SimdEmitContext* c, uint32_t components, uint32_t registers, uint32_t halves,
              uint8_t initialFlags);
    bool PlaneBit(uint32_t component, uint32_t half) const {
        return ((planeBits >> (component + 4 * half)) & 1) != 0;
    }
    void SetPlaneBit(uint32_t component, uint32_t half, bool on);
    void SetShapeField(uint32_t shift, uint32_t width, uint32_t v);
    // Fills row entry e with a fresh temporary when it is -1 (entries above
    // 47 are never stored).
    void EnsureEntry(uint32_t e);
};
