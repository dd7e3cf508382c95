// The metrics support's description of the device: platform kind, core
// configuration, core counts, clock-gating lists and clock rates, derived
// once from the product family and the feature-flag record.
#pragma once

#include <cstdint>

struct FeatureTable;

struct MetricsDeviceDescription {
    int32_t platformKind;
    int32_t coreConfigurationClass;
    int32_t coreConfigurationCode;
    uint32_t renderingCores;
    uint32_t threadsPerCore;
};

// Register override applied while hardware counters run.
struct ClockGatingEntry {
    uint32_t reg;
    uint32_t programValue;
    uint32_t restoreValue;
    uint32_t masked;
    uint32_t mask;
    uint32_t reserved;
};
static_assert(sizeof(ClockGatingEntry) == 24);

inline constexpr int32_t kMetricsStatusSuccess = 0;
inline constexpr int32_t kMetricsStatusUnsupported = 5;
inline constexpr int32_t kMetricsStatusNoFeatures = 11;

// Back to the state before any device was described.
void ResetMetricsDevice();
// Describes the device; 0, or 5 (unsupported family or no code) or 11 (no
// feature record), in which case the description keeps its previous values.
int32_t SetMetricsDevice(int32_t productFamily, const FeatureTable* features);
const MetricsDeviceDescription& GetMetricsDeviceDescription();
// The device's platform kind before the state's cached copy (-1 when none).
int32_t DescribedPlatformKind();
void GetDeviceParameters(uint32_t* renderingCores, uint32_t* threadsPerCore, int32_t* code);

uint64_t DecodeCoreFrequency(int32_t platformKind, uint32_t snapshot);
uint32_t GetTimestampFrequency();
inline constexpr uint32_t GetHostClockFrequency() {
    return 1000000;
}
// Host seconds in the upper word, the 32-bit GPU timestamp in the lower.
uint64_t ExtendTimestamp(uint64_t hostTime, uint64_t hostFrequency, uint32_t timestamp);
inline constexpr uint64_t WrappingDelta32(uint32_t later, uint32_t earlier) {
    return later >= earlier ? uint64_t{later} - earlier : uint64_t{later} + (1ull << 32) - earlier;
}
