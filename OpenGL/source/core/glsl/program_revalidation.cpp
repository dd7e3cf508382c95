// Revalidation of a linked program before its uniforms or stages are used.
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "dri/settings.h"

void ProgramObject::ComputeVertexAttribMask() {
    vertexAttribMask = 0;
    const ShaderSetObject* vertex = stageSets[0];
    if (vertex == nullptr) return;
    for (const AttribRecord& a : vertex->activeAttributes.records) {
        for (int32_t l = a.location; l < a.location + a.locationCount; ++l) {
            if (l >= 0 && l < 32) vertexAttribMask |= 1u << l;
        }
    }
}

void ProgramObject::BindProgramResources(GLContext*) {
    // The block bindings, the push of the dirty context-level uniforms and
    // the sampler rows follow once the uniform manager keeps their records.
    blockBindingsPrepared = 1;
}

void ProgramObject::Revalidate(GLContext* context) {
    const bool lazyInputs = GetIntSetting(Setting::ZIV_shadersIOOptimization) != 0;
    if (stageReselectPending) {
        // The variant selection of the instances and the push of every
        // uniform into them are the stage objects'; the flags are consumed.
        for (ShaderSetObject* set : stageSets) {
            if (set != nullptr) set->reselectPending = 0;
        }
        stageReselectPending = 0;
    }
    if (blockBindingsPrepared) return;
    if (lazyInputs) ComputeVertexAttribMask();
    BindProgramResources(context);
    ShaderSetObject* vertex = stageSets[0];
    if (!linkStatus || vertex == nullptr || vertex->ir == nullptr ||
        !vertex->ir->positionTransformFound || uniformManager == nullptr ||
        uniformManager->positionMatrixSlot != -1 || vertex->positionAttributeLocation != -1) {
        return;
    }
    const int32_t location = uniformManager->GetUniformLocation(vertex->ir->positionMatrixName);
    if (const UniformRecord* matrix = uniformManager->Record(location)) {
        uniformManager->positionMatrixSlot = matrix->firstSlot;
    }
    vertex->positionAttributeLocation =
        vertex->activeAttributes.GetLocation(vertex->ir->positionAttributeName);
}
