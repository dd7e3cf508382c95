#include "OpenGL/source/core/glsl/kernel_record.h"

#include <new>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/program/stage_program_resources.h"
#include "compiler/backend/shader_container.h"

uint32_t CreateShaderContainerHandle(uint32_t tag, int32_t sourceKind, uint32_t programType,
                                     ShaderContainer* existing, ShaderContainerHandle** out) {
    *out = nullptr;
    if (existing == nullptr && programType >= kProgramTypeCount) return 0;
    auto* handle = new (std::nothrow) ShaderContainerHandle;
    if (handle == nullptr) return 2;
    handle->tag = tag;
    handle->container = existing;
    if (existing == nullptr) {
        using Create = uint32_t (*)(int32_t, ShaderContainer**);
        static constexpr Create kCreate[kProgramTypeCount] = {
            CreateVertexShaderContainer,   CreateGeometryShaderContainer,
            CreateFragmentShaderContainer, CreateTessControlShaderContainer,
            CreateTessEvalShaderContainer, CreateComputeShaderContainer};
        if ((kCreate[programType](sourceKind, &handle->container) & 1) == 0) {
            delete handle;
            return 2;
        }
    }
    *out = handle;
    return 1;
}

void DestroyShaderContainerHandle(ShaderContainerHandle* handle) {
    if (handle == nullptr) return;
    DestroyShaderContainer(&handle->container);
    delete handle;
}

KernelRecord::~KernelRecord() {
    DestroyShaderContainerHandle(containerHandle);
    // The stage resources read the register manager: it goes last.
    delete stageResources;
    delete registerManager;
}
