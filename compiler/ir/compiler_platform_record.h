// The target description every instruction factory receives: seven 32-bit
// words laid out like the device layer's platform record, so the record the
// device identified can be handed to the compiler as it is.
#pragma once

#include <cstddef>
#include <cstdint>

struct CompilerPlatformRecord {
    // [0] product code (low half of the first 64-bit word), [3] core family
    // (high half of the second 64-bit word); the rest is carried along.
    uint32_t words[7];

    uint32_t ProductCode() const { return words[0]; }
    uint32_t CoreFamily() const { return words[3]; }
};
static_assert(sizeof(CompilerPlatformRecord) == 28);
static_assert(offsetof(CompilerPlatformRecord, words) == 0);

// Core-family number of the family after the newest one known.
inline constexpr uint32_t kNextCoreFamily = 0x7FFFFFFE;

// Core families 9 to 12 and next (kNextCoreFamily), the families the
// compiler builds code for; the factories of the native writers and readers
// refuse next.
inline constexpr bool IsKnownCoreFamily(uint32_t family) {
    return (family >= 9 && family <= 12) || family == kNextCoreFamily;
}

inline CompilerPlatformRecord MakeCompilerPlatformRecord(uint32_t coreFamily,
                                                         uint32_t productCode = 0) {
    CompilerPlatformRecord record{};
    record.words[0] = productCode;
    record.words[2] = coreFamily;
    record.words[3] = coreFamily;
    return record;
}
