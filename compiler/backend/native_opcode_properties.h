// The process-wide table of which operand slots an instruction of each 7-bit
// native opcode reads and writes, built once on first use for the core
// family of the first instruction decoded.
#pragma once

#include <cstdint>

struct DecodedInstruction;

inline constexpr uint32_t kNativeOpcodes = 128;
inline constexpr uint32_t kOpcodePropertySlots = 7;

// Slot bytes of a row.
enum OpcodePropertySlot : uint32_t {
    kPropertySource0 = 0,
    kPropertySource1 = 1,
    // Also marks the three-source form.
    kPropertySource2 = 2,
    kPropertyDestination = 3,
    kPropertySlot4 = 4,
    kPropertyAccumulatorWrite = 5,
    kPropertyAccumulatorRead = 6,
};

struct NativeOpcodePropertyTable {
    uint8_t rows[kNativeOpcodes][kOpcodePropertySlots];
};

// The table; valid once EnsureOpcodePropertyTable has returned.
const NativeOpcodePropertyTable& OpcodeProperties();
inline bool OpcodeUsesSlot(uint32_t opcode, uint32_t slot) {
    return OpcodeProperties().rows[opcode & 0x7F][slot] != 0;
}

// Builds the table through the record's family builder unless it is built;
// exactly one thread builds, the others wait for it.
void EnsureOpcodePropertyTable(const DecodedInstruction& record);

// The layers of the table: the rows every family shares; family 9 on top of
// them; family 10 and families 11, 12 and next on top of family 9.
void BuildCommonOpcodeProperties(NativeOpcodePropertyTable* table);
void BuildFamily9OpcodeProperties(NativeOpcodePropertyTable* table);
void BuildFamily10OpcodeProperties(NativeOpcodePropertyTable* table);
void BuildFamily11OpcodeProperties(NativeOpcodePropertyTable* table);
