// One operand of an IR instruction, packed into 64 bits: the register (or
// immediate), sub-register, channel byte, flag byte and register count.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

// Flag byte bits.
inline constexpr uint8_t kOperandScalar = 0x01;
inline constexpr uint8_t kOperandReplicated = 0x02;
inline constexpr uint8_t kOperandAbsolute = 0x04;
inline constexpr uint8_t kOperandNegate = 0x08;
inline constexpr uint8_t kOperandImmediate = 0x10;
inline constexpr uint8_t kOperandHalf = 0x20;
inline constexpr uint8_t kOperandPackingShift = 6;
// Sub-register byte bit 7 of a destination: saturate.
inline constexpr uint8_t kOperandSaturate = 0x80;
inline constexpr uint8_t kFullWriteMask = 0xF;
inline constexpr uint8_t kIdentitySwizzle = 0xE4;

struct IROperand {
    uint32_t value = 0;
    uint8_t subRegister = 0;
    // Write mask (destinations, tied sources) or four 2-bit selects (sources).
    uint8_t channel = 0;
    uint8_t flags = 0;
    uint8_t registerCount = 0;

    bool IsPresent() const { return registerCount != 0; }
    bool IsImmediate() const { return (flags & kOperandImmediate) != 0; }
    bool IsScalar() const { return (flags & kOperandScalar) != 0; }
    bool IsAbsolute() const { return (flags & kOperandAbsolute) != 0; }
    bool IsNegated() const { return (flags & kOperandNegate) != 0; }
    bool HasHalfFlag() const { return (flags & kOperandHalf) != 0; }
    bool IsSaturated() const { return (subRegister & kOperandSaturate) != 0; }
    uint8_t Packing() const { return static_cast<uint8_t>(flags >> kOperandPackingShift); }
    void SetPacking(uint8_t code) {
        flags = static_cast<uint8_t>((flags & 0x3F) | ((code & 3) << kOperandPackingShift));
    }
    void SetHalf(bool on) {
        flags = static_cast<uint8_t>(on ? flags | kOperandHalf : flags & ~kOperandHalf);
    }
    // Channel named by the 2-bit select of channel c.
    uint8_t Select(unsigned c) const { return static_cast<uint8_t>((channel >> (2 * c)) & 3); }

    uint32_t LowWord() const { return value; }
    uint32_t HighWord() const {
        return uint32_t{subRegister} | uint32_t{channel} << 8 | uint32_t{flags} << 16 |
               uint32_t{registerCount} << 24;
    }
    bool operator==(const IROperand& other) const {
        return memcmp(this, &other, sizeof(*this)) == 0;
    }
};

// The largest register span an operand records.
inline constexpr uint32_t kMaxOperandRegisters =
    std::numeric_limits<decltype(IROperand::registerCount)>::max();
static_assert(sizeof(IROperand) == 8);
