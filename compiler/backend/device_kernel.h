// The one kernel per device that no IL program describes: its compile on
// request of the shader-stage layer.
#pragma once

#include <cstdint>

#include "compiler/backend/compiled_kernel.h"

class ILOptimizer;

// 1 when the record was filled, else 0; a record stored before a later
// failure stays in the holder for ReleaseDeviceKernel.
uint32_t CompileDeviceKernel(ILOptimizer* optimizer, uint32_t requestFlags,
                             DeviceKernelRecord** holder);

// The shader-stage layer's build of the device kernel (request flag 1); the
// record is released with ReleaseDeviceKernel.
inline uint32_t BuildDeviceKernel(ILOptimizer* optimizer, DeviceKernelRecord** holder) {
    return CompileDeviceKernel(optimizer, 1, holder);
}
