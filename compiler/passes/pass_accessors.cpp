#include "compiler/backend/back_end_program.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/passes/back_end_pass.h"

uint32_t BackEndPass::GetProgramModeMask() const {
    const BackEndProgram* source = program != nullptr ? program->program : nullptr;
    const ILRegisterFileSet* set = source != nullptr ? source->GetRegisterFileSet() : nullptr;
    if (set == nullptr) return 0;
    uint32_t mask = 0;
    for (uint32_t k = 0; k < 3; ++k)
        if (set->modeWords[k] == 2) mask |= 1u << k;
    return mask;
}

uint32_t BackEndPass::GetClientMode() const {
    const BackEndProgram* source = program != nullptr ? program->program : nullptr;
    const ILOptimizer* parent = source != nullptr ? source->GetParent() : nullptr;
    return parent != nullptr ? static_cast<uint32_t>(parent->GetClientMode()) : 0;
}

BackendContext* BackEndPass::GetBackendContext() const {
    return program != nullptr ? program->backendContext : nullptr;
}
