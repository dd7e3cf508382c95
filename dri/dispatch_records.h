// Dispatch records: a header word holding the classic slot count, the entry
// point slots, and a trailer word.
#pragma once

#include <cstdint>

inline constexpr int kClassicSlotCount = 336;
inline constexpr int kDispatchSlotCount = 1554;

using DispatchEntry = void (*)();

struct DispatchRecord {
    uint64_t header;  // kClassicSlotCount
    DispatchEntry slots[kDispatchSlotCount];
    void** trailer;  // loader-table cache slot of a context's copy, or null
};
static_assert(sizeof(DispatchRecord) == 12448);

// The record with a no-op stub in every slot (the default context's table).
const DispatchRecord& NoopDispatchRecord();
