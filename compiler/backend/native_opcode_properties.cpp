#include "compiler/backend/native_opcode_properties.h"

#include <atomic>
#include <cstring>

#include "compiler/backend/decoded_instruction.h"
#include "compiler/backend/native_opcode_table_lock.h"

namespace {

struct OpcodePropertyRow {
    uint8_t opcode;
    uint8_t family9, family10, family11;
};

constexpr OpcodePropertyRow kRows[] = {
#define OPCODE_PROPERTIES(op, f9, f10, f11) {op, f9, f10, f11},
#include "compiler/backend/native_opcode_properties.inc"
#undef OPCODE_PROPERTIES
};

// One table for each layer a record's family builds (common, family 9,
// family 10, families 11, 12 and next): a process may compile for devices
// of more than one family.
NativeOpcodePropertyTable g_tables[kOpcodePropertyTableKinds];
std::atomic<uint8_t> g_done[kOpcodePropertyTableKinds];

void SetRow(NativeOpcodePropertyTable* table, uint32_t opcode, uint8_t pattern) {
    for (uint32_t i = 0; i < kOpcodePropertySlots; ++i)
        table->rows[opcode][i] = static_cast<uint8_t>((pattern >> i) & 1);
}

}  // namespace

void BuildCommonOpcodeProperties(NativeOpcodePropertyTable* table) {
    std::memset(table, 0, sizeof *table);
    for (const OpcodePropertyRow& row : kRows)
        if (row.family9 == row.family10 && row.family9 == row.family11)
            SetRow(table, row.opcode, row.family9);
}

void BuildFamily9OpcodeProperties(NativeOpcodePropertyTable* table) {
    BuildCommonOpcodeProperties(table);
    for (const OpcodePropertyRow& row : kRows) SetRow(table, row.opcode, row.family9);
}

void BuildFamily10OpcodeProperties(NativeOpcodePropertyTable* table) {
    BuildFamily9OpcodeProperties(table);
    for (const OpcodePropertyRow& row : kRows)
        if (row.family10 != row.family9) SetRow(table, row.opcode, row.family10);
}

void BuildFamily11OpcodeProperties(NativeOpcodePropertyTable* table) {
    BuildFamily9OpcodeProperties(table);
    for (const OpcodePropertyRow& row : kRows)
        if (row.family11 != row.family9) SetRow(table, row.opcode, row.family11);
}

const NativeOpcodePropertyTable& EnsureOpcodePropertyTable(const DecodedInstruction& record) {
    const uint32_t kind = record.OpcodePropertyTableKind() % kOpcodePropertyTableKinds;
    std::atomic<uint8_t>& done = g_done[kind];
    std::atomic<uint32_t>& lock = NativeOpcodeTableLock();
    // Exactly one thread builds a table; the others wait until it is built or
    // the lock is free again (another table was being built).
    while (done.load(std::memory_order_acquire) == 0) {
        if (lock.exchange(1, std::memory_order_acquire) != 0) continue;
        if (done.load(std::memory_order_acquire) == 0) {
            record.BuildOpcodePropertyTable(&g_tables[kind]);
            done.store(1, std::memory_order_release);
        }
        std::atomic_thread_fence(std::memory_order_seq_cst);
        lock.store(0, std::memory_order_release);
    }
    return g_tables[kind];
}

bool OpcodeUsesSlot(const DecodedInstruction& record, uint32_t opcode, uint32_t slot) {
    return slot < kOpcodePropertySlots &&
           EnsureOpcodePropertyTable(record).rows[opcode & 0x7F][slot] != 0;
}
