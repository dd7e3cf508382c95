#include "compiler/backend/system_thread_routine.h"

#include <cstdlib>

#include "compiler/ilopt/il_optimizer.h"

bool SystemThreadSurfaceIndex(const ILOptimizer* optimizer, uint32_t mode, int32_t* index) {
    if (optimizer == nullptr) return false;
    if (mode == kSystemThreadSections) {
        *index = -1;
        return true;
    }
    if ((mode & kSystemThreadSaveArea) == 0 || (mode & ~(kSystemThreadSaveArea | kSystemThreadSections)) != 0) {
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

uint32_t BuildSystemThreadRoutine(ILOptimizer* optimizer, uint32_t mode, SystemThreadRoutine** out) {
    *out = nullptr;
    int32_t surfaceIndex = 0;
    if (!SystemThreadSurfaceIndex(optimizer, mode, &surfaceIndex)) return 0;
    // The routine is written by the system-thread compile driver family,
    // which the back end does not have yet: no routine results.
    (void)surfaceIndex;
    return 0;
}

void ReleaseSystemThreadRoutine(SystemThreadRoutine** routine) {
    if (routine == nullptr || *routine == nullptr) return;
    std::free((*routine)->code);
    std::free(*routine);
    *routine = nullptr;
}
