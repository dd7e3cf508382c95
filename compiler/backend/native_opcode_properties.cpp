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

NativeOpcodePropertyTable g_table;
std::atomic<uint8_t> g_done{0};

void SetRow(NativeOpcodePropertyTable* table, uint32_t opcode, uint8_t pattern) {
    for (uint32_t i = 0; i < kOpcodePropertySlots; ++i)
        table->rows[opcode][i] = static_cast<uint8_t>((pattern >> i) & 1);
}

}  // namespace

const NativeOpcodePropertyTable& OpcodeProperties() {
    return g_table;
}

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

void EnsureOpcodePropertyTable(const DecodedInstruction& record) {
    if (g_done.load(std::memory_order_acquire) != 0) return;
    std::atomic<uint32_t>& lock = NativeOpcodeTableLock();
    const bool owner = lock.exchange(1, std::memory_order_acquire) == 0;
    if (owner && g_done.load(std::memory_order_acquire) == 0) {
        record.BuildOpcodePropertyTable(&g_table);
        g_done.store(1, std::memory_order_release);
    }
    while (g_done.load(std::memory_order_acquire) == 0) {
    }
    if (owner) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        lock.store(0, std::memory_order_release);
    }
}
