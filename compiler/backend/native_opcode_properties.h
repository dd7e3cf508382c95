// The process-wide tables of which operand slots an instruction of each
// 7-bit native opcode reads and writes, one for each family layer, each built
// once on first use by a record of its family.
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

// The tables: the common rows, family 9, family 10, families 11, 12 and next.
inline constexpr uint32_t kOpcodePropertyTableKinds = 4;

// The table of the record's family, built through the record's family
// builder unless it is built; exactly one thread builds, the others wait.
const NativeOpcodePropertyTable& EnsureOpcodePropertyTable(const DecodedInstruction& record);
// Whether the opcode takes the slot in the record's family.
bool OpcodeUsesSlot(const DecodedInstruction& record, uint32_t opcode, uint32_t slot);

// The layers of the table: the rows every family shares; family 9 on top of
// them; family 10 and families 11, 12 and next on top of family 9.
void BuildCommonOpcodeProperties(NativeOpcodePropertyTable* table);
void BuildFamily9OpcodeProperties(NativeOpcodePropertyTable* table);
void BuildFamily10OpcodeProperties(NativeOpcodePropertyTable* table);
void BuildFamily11OpcodeProperties(NativeOpcodePropertyTable* table);
