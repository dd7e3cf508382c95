// Per-device numeric limits that the back end sizes kernels with.
#pragma once

#include <cstdint>

struct BackendContext;

inline constexpr uint32_t kDeviceLimitWords = 81;
// First word of the block every compile driver receives.
inline constexpr uint32_t kDeviceLimitsStagePart = 30;

struct DeviceLimits {
    enum Word : uint32_t {
        kVertexMinThreads = 0,
        kVertexMaxThreads = 1,
        kTessControlMinThreads = 2,
        kTessControlMaxThreads = 3,
        kTessEvalMinThreads = 6,
        kTessEvalMaxThreads = 7,
        kGeometryMinThreads = 8,
        kGeometryMaxThreads = 9,
        kFragmentMinThreads = 12,
        kFragmentMaxThreadsScratch = 13,
        kFragmentMaxThreads = 11,
        kComputeMaxThreads = 15,
        kSamplerGroupSize = 20,
        kRegisterSize = 22,
        kSharedGranule = 23,
        kScratchBudget = 25,
        kDeviceKernelFactorA = 40,
        kDeviceKernelFactorB = 41,
        kDeviceKernelFactorC = 42,
    };

    uint32_t w[kDeviceLimitWords] = {};

    uint32_t operator[](uint32_t i) const { return i < kDeviceLimitWords ? w[i] : 0; }
    const uint32_t* StagePart() const { return &w[kDeviceLimitsStagePart]; }
};

// Copy the family's start values, then apply the adjustments that the device
// class bytes and the capability area ask for.
void FillDeviceLimitsFamily9(const BackendContext* context, DeviceLimits* out);
void FillDeviceLimitsFamily10(const BackendContext* context, DeviceLimits* out);
void FillDeviceLimitsFamily11(const BackendContext* context, DeviceLimits* out);
void FillDeviceLimitsFamily12(const BackendContext* context, DeviceLimits* out);
