// Per-slot component records that the IL optimiser fills and the kernel-info
// code of a back-end program reads.
#pragma once

#include <cstdint>
#include <new>

#include "compiler/ir/compiler_status.h"

struct SlotTable {
    static constexpr uint32_t kSlots = 96;
    static constexpr uint32_t kRecords = 4;

    uint64_t referenceCount = 0;
    uint8_t present[kSlots] = {};
    int32_t componentCount[kSlots][kRecords] = {};
    int32_t registerHigh[kSlots][kRecords] = {};
    int32_t registerLow[kSlots][kRecords] = {};
    int32_t firstComponent[kSlots][kRecords] = {};
    int32_t fifth[kSlots][kRecords] = {};
};

inline CompilerStatus CreateSlotTable(SlotTable** out) {
    *out = new (std::nothrow) SlotTable();
    if (*out == nullptr) return kStatusOutOfMemory;
    (*out)->referenceCount = 1;
    return kStatusOk;
}

inline void ReleaseSlotTable(SlotTable** holder) {
    if (holder == nullptr) return;
    if (*holder != nullptr && --(*holder)->referenceCount == 0) delete *holder;
    *holder = nullptr;
}
