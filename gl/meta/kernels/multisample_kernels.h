// Internal kernels that read multisampled sources one sample at a time:
// the per-sample copy, the 2-, 4- and 8-sample resolves in float and
// integer forms, the load of sample 0 and the offset quotient of the
// transform-feedback code. Each returns the kernel's container handle, or
// null when it cannot be built.
#pragma once

#include <cstdint>

struct ShaderContainerHandle;

struct ResolveKernelParams {
    int32_t samples;   // 2, 4 or 8
    uint8_t integer;   // integer channels: sum and shift instead of weights
    uint8_t isSigned;  // signed adds and arithmetic shifts
    uint8_t shiftFirst;
};

ShaderContainerHandle* BuildSampleCopyKernel(bool depthOutput);
ShaderContainerHandle* BuildResolveKernel(const ResolveKernelParams& params);
ShaderContainerHandle* BuildSampleZeroKernel();
ShaderContainerHandle* BuildOffsetQuotientKernel();
