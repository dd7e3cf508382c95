// Device description that the IL optimiser of a core family builds and the
// back end reads: the device option bytes, the capability area and the
// platform record.
#pragma once

#include <cstdint>

#include "compiler/ilopt/resource_layout_row.h"
#include "compiler/ir/compiler_platform_record.h"

class CompileDriverFactory;
class IRArenaChunkKeeper;
struct BackEndPassTable;

inline constexpr uint32_t kCapabilityAreaSize = 132;
inline constexpr uint32_t kProductFamilyNext = 0x7FFFFFFE;

struct BackendContext {
    // The three device option bytes (copied under the class's mask) and a
    // zero byte.
    uint8_t options[4] = {};
    // Capability bits, read as "byte k bit b".
    uint8_t capabilities[kCapabilityAreaSize] = {};
    // The record itself (the option bytes start it) and the capability area;
    // readers reach both through these.
    BackendContext* optionsPointer = nullptr;
    uint8_t* capabilitiesPointer = nullptr;
    // The compile drivers of this device (the per-stage drivers create
    // themselves through it); null when the device has none.
    CompileDriverFactory* compileDrivers = nullptr;
    // The passes the compile drivers' pass pipelines run; null runs the
    // pipeline's stand-ins.
    const BackEndPassTable* passTable = nullptr;
    // Where the compiles' IR arenas keep their chunks between compiles (the
    // optimiser that made this record owns it); null: the heap.
    IRArenaChunkKeeper* arenaChunks = nullptr;

    bool CapabilityBit(uint32_t byte, uint32_t bit) const {
        return byte < kCapabilityAreaSize && ((capabilities[byte] >> bit) & 1) != 0;
    }
};

// The target's identification as the device layer found it.
struct BackEndPlatformRecord {
    // Product family: 13 to 18, 20, or kProductFamilyNext.
    int32_t platform = 0;
    uint32_t secondWord = 0;
    uint32_t secondNumber = 0;
    // 9, 10, 11, 12 or kNextCoreFamily.
    uint32_t coreFamily = 0;
    uint32_t featureWord = 0;
    uint16_t revision = 0;
    uint16_t secondDeviceNumber = 0;
    uint32_t furtherWord = 0;
};
