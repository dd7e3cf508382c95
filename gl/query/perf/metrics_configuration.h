// Register configurations of the counter unit: the built-in lists of each
// metric set by platform kind, the application's configuration, and the
// change check that decides whether a batch programs them again.
#pragma once

#include <cstdint>

#include "gl/query/perf/metrics_device.h"

inline constexpr int kMetricsListPairs = 260;
inline constexpr int kBlockClockGatingEntries = 20;
inline constexpr uint32_t kApplicationRegisterLimit = 256;

// One per hardware sampling object; 6,764 bytes.
struct MetricsConfigurationBlock {
    uint32_t list1Id;
    uint32_t list1Count;
    uint32_t list1[kMetricsListPairs * 2];
    uint32_t list1ToProgram;
    uint32_t list2Id;
    uint32_t list2[kMetricsListPairs * 2];
    uint32_t list2Count;
    uint32_t list2ToProgram;
    uint32_t reserved[522];
    uint32_t clockGatingFlag;
    uint32_t clockGatingCount;
    ClockGatingEntry clockGating[kBlockClockGatingEntries];
    uint32_t tail;
};
static_assert(sizeof(MetricsConfigurationBlock) == 6764);

// The process-wide application configuration.
struct ApplicationConfiguration {
    uint32_t list1[kMetricsListPairs * 2];
    uint32_t list1Count;
    uint32_t list2[kMetricsListPairs * 2];
    uint32_t list2Count;
    uint32_t stamp1;
    uint32_t stamp2;
};

void ResetApplicationConfiguration();
const ApplicationConfiguration& GetApplicationConfiguration();

// Fills the block with the lists of metric set `set` (0: the application's)
// for the device's platform kind; `coreCode` is the request handler's copy
// of the core-configuration code (255 while metrics were never enabled).
void BuildMetricSetConfiguration(MetricsConfigurationBlock* block, uint32_t set, int32_t coreCode);
// True when the platform kind lets applications program the register.
bool IsConfigurableRegister(int32_t platformKind, uint32_t reg);
// Stores up to `limit` registers (ended by register 0); false, storing
// nothing, when a register is not configurable.
bool StoreApplicationConfiguration(const uint32_t* registers, const uint32_t* values,
                                   uint32_t limit);

// Asks the metrics support for the block of a metric set; false (block
// untouched) when the request fails.
bool GetMetricSetConfiguration(uint32_t set, MetricsConfigurationBlock* block,
                               uint32_t* out = nullptr);
// Sends an application configuration; false for more than 256 entries or
// a failed request.
bool SetApplicationRegisterConfiguration(uint32_t count, const uint32_t* registers,
                                         const uint32_t* values);
// True when the block's list ids differ from the key in *lastKey (then
// stored); false while metrics are not enabled.
bool CheckConfigurationChanged(const MetricsConfigurationBlock* block, uint32_t* lastKey,
                               uint32_t* record = nullptr);
// Copies the device's clock-gating list into the block; false (unchanged)
// for a core configuration without one.
bool GetClockGatingList(MetricsConfigurationBlock* block);
