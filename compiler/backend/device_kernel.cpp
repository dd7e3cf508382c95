#include "compiler/backend/device_kernel.h"

#include <new>

#include "compiler/backend/program_compile_common.h"

uint32_t CompileDeviceKernel(ILOptimizer* optimizer, uint32_t requestFlags,
                             DeviceKernelRecord** holder) {
    if (optimizer == nullptr || holder == nullptr || optimizer->GetDeviceLimits() == nullptr ||
        (requestFlags & 3) == 0)
        return 0;
    const DeviceLimits& limits = *optimizer->GetDeviceLimits();
    BackEndPlatformRecord platform;
    optimizer->GetPlatformRecord(&platform);
    uint32_t binding = 0xFFFFFFFFu;
    if (requestFlags & 1) {
        binding = optimizer->GetStageResourceLayouts()[0].words[0];
        for (uint32_t t = 1; t < ILOptimizer::kProgramTypes; ++t)
            if (optimizer->GetStageResourceLayouts()[t].words[0] != binding) return 0;
        if (binding >= (platform.secondNumber <= 9 ? 254u : 251u)) return 0;
    }
    DriverHolder driver;
    const CompilerStatus status =
        CreateDeviceKernelDriver(optimizer->GetBackendContext(), limits.StagePart(), requestFlags,
                                 binding, &driver.driver, platform);
    if (!StatusSucceeded(status) || driver.driver == nullptr) return 0;
    DeviceKernelRecord* record = new (std::nothrow) DeviceKernelRecord();
    *holder = record;
    if (record == nullptr) return 0;
    const CompileDriver* d = driver.driver;
    if (requestFlags & 2)
        record->bufferSizeA = limits[DeviceLimits::kDeviceKernelFactorA] * 1114112u;
    if (requestFlags & 1)
        record->bufferSizeB = limits[DeviceLimits::kDeviceKernelFactorB] *
                                  limits[DeviceLimits::kDeviceKernelFactorC] * d->perUnitSize +
                              d->baseSize;
    return CopyDriverCode(driver.driver, &record->code, &record->codeSize) ? 1 : 0;
}
