#include "compiler/backend/system_thread_routine.h"

#include <cstdlib>

#include "compiler/backend/compiled_kernel.h"
#include "compiler/backend/device_limits.h"
#include "compiler/backend/program_compile_common.h"
#include "compiler/backend/system_thread_compile_driver.h"
#include "compiler/ilopt/il_optimizer.h"

bool SystemThreadSurfaceIndex(const ILOptimizer* optimizer, uint32_t mode, int32_t* index) {
    if (optimizer == nullptr) return false;
    if (mode == kSystemThreadSections) {
        *index = -1;
        return true;
    }
    if ((mode & kSystemThreadSaveArea) == 0 ||
        (mode & ~(kSystemThreadSaveArea | kSystemThreadSections)) != 0) {
        return false;
    }
    const ResourceLayoutRow* rows = optimizer->GetStageResourceLayouts();
    const uint32_t size = rows[0].words[0];
    for (uint32_t t = 1; t < ILOptimizer::kProgramTypes; ++t) {
        if (rows[t].words[0] != size) return false;
    }
    const uint32_t bound = (optimizer->platform.secondWord & 0xFFFFu) <= 9 ? 253 : 250;
    if (size > bound) return false;
    *index = static_cast<int32_t>(size);
    return true;
}

uint32_t BuildSystemThreadRoutine(ILOptimizer* optimizer, uint32_t mode,
                                  SystemThreadRoutine** out) {
    *out = nullptr;
    int32_t surfaceIndex = 0;
    if (!SystemThreadSurfaceIndex(optimizer, mode, &surfaceIndex)) return 0;
    if (optimizer->GetDeviceLimits() == nullptr) return 0;
    const uint32_t* limits = optimizer->GetDeviceLimits()->StagePart();
    BackEndPlatformRecord platform;
    optimizer->GetPlatformRecord(&platform);
    SystemThreadCompileDriver* driver = nullptr;
    const CompilerStatus status = CreateSystemThreadCompileDriver(
        optimizer->GetBackendContext(), limits, mode, surfaceIndex, &driver, platform);
    if (!StatusSucceeded(status) || driver == nullptr) return 0;
    auto* routine = static_cast<SystemThreadRoutine*>(std::calloc(1, sizeof(SystemThreadRoutine)));
    bool copied = false;
    if (routine != nullptr) {
        if (mode & kSystemThreadSections) routine->secondBufferSize = limits[10] * 0x110000u;
        if (mode & kSystemThreadSaveArea)
            routine->saveBufferSize =
                limits[11] * limits[12] * driver->GetThreadSaveSize() + driver->GetExtraAreaSize();
        copied = CopyDriverCode(driver, &routine->code, &routine->codeSize);
    }
    ReleaseSystemThreadCompileDriver(&driver);
    if (!copied) {
        ReleaseSystemThreadRoutine(&routine);
        return 0;
    }
    *out = routine;
    return 1;
}

void ReleaseSystemThreadRoutine(SystemThreadRoutine** routine) {
    if (routine == nullptr || *routine == nullptr) return;
    FreeHandedBlock((*routine)->code);
    std::free(*routine);
    *routine = nullptr;
}
