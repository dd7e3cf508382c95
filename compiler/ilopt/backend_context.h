// Device description that the IL optimiser of a core family builds and the
// back end reads: the device class bytes, the capability area and the
// platform record.
#pragma once

#include <cstdint>

class CompileDriverFactory;

inline constexpr uint32_t kCapabilityAreaSize = 132;
inline constexpr uint32_t kCoreFamilyNext = 0x7FFFFFFE;

struct BackendContext {
    // Device class bytes B0-B2 copied from the device description.
    uint8_t deviceClass[4] = {};
    // The context itself; the limit functions read the class bytes through it.
    BackendContext* self = nullptr;
    // Capability bits, read as "byte k bit b".
    uint8_t capabilities[kCapabilityAreaSize] = {};
    uint8_t* capabilityArea = nullptr;
    // The compile drivers of this device (the per-stage drivers create
    // themselves through it); null when the device has none.
    CompileDriverFactory* compileDrivers = nullptr;

    bool CapabilityBit(uint32_t byte, uint32_t bit) const {
        return byte < kCapabilityAreaSize && ((capabilities[byte] >> bit) & 1) != 0;
    }
};

// Three 64-bit words, then one 32-bit word.
struct PlatformRecord {
    int32_t platform = 0;
    uint32_t secondWord = 0;
    uint32_t secondNumber = 0;
    uint32_t coreFamily = 0;
    uint32_t further[2] = {};
    uint16_t revision = 0;
    uint16_t secondDeviceNumber = 0;
};
