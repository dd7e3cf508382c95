// Per-product feature and workaround fills.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/platform_types.h"

// Runs the feature fill and then the workaround fill of the product family
// and platform type. Returns false when the combination has no fills.
bool FillCapabilityTables(int productFamily, int platformType, DeviceIdentity& identity,
                          FeatureTable* features, WorkaroundTable* workarounds);

// Feature fills: (feature table, identity).
void FillFeatures13A(FeatureTable* features, const DeviceIdentity& identity);
void FillFeatures13B(FeatureTable* features, const DeviceIdentity& identity);
void FillFeatures14A(FeatureTable* features, const DeviceIdentity& identity);
void FillFeatures14B(FeatureTable* features, const DeviceIdentity& identity);
void FillFeatures15A(FeatureTable* features, const DeviceIdentity& identity);
void FillFeatures15B(FeatureTable* features, const DeviceIdentity& identity);
void FillFeatures16(FeatureTable* features, const DeviceIdentity& identity);
void FillFeatures17(FeatureTable* features, const DeviceIdentity& identity);
void FillFeatures18(FeatureTable* features, const DeviceIdentity& identity);

// Workaround fills: (workaround table, feature table already filled,
// revision, second revision), or a StepInfo for product families 16 and 17.
void FillWorkarounds13A(WorkaroundTable* workarounds, const FeatureTable* features,
                        uint16_t revision, uint16_t secondRevision);
void FillWorkarounds13B(WorkaroundTable* workarounds, const FeatureTable* features,
                        uint16_t revision, uint16_t secondRevision);
void FillWorkarounds14A(WorkaroundTable* workarounds, const FeatureTable* features,
                        uint16_t revision, uint16_t secondRevision);
void FillWorkarounds14B(WorkaroundTable* workarounds, const FeatureTable* features,
                        uint16_t revision, uint16_t secondRevision);
void FillWorkarounds15A(WorkaroundTable* workarounds, const FeatureTable* features,
                        uint16_t revision, uint16_t secondRevision);
void FillWorkarounds15B(WorkaroundTable* workarounds, const FeatureTable* features,
                        uint16_t revision, uint16_t secondRevision);
void FillWorkarounds16(WorkaroundTable* workarounds, const FeatureTable* features,
                       const StepInfo& step);
void FillWorkarounds17(WorkaroundTable* workarounds, const FeatureTable* features,
                       const StepInfo& step);
void FillWorkarounds18(WorkaroundTable* workarounds, const FeatureTable* features,
                       uint16_t revision, uint16_t secondRevision);

// The revision bit that revision rules test: 1 << (revision mod 32).
inline uint32_t RevisionBit(uint32_t revision) {
    return 1u << (revision % 32u);
}

// Formats into buffer with at most size bytes, always ending the buffer with
// a zero byte; returns what the formatting returned.
int FormatBounded(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
