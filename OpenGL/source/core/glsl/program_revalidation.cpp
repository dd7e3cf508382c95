// Revalidation of a linked program before its uniforms or stages are used.
#include <algorithm>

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

namespace {

constexpr int32_t kSamplerUnitCount = 96;
constexpr int32_t kImageUnitCount = 8;
constexpr uint8_t kNoBinding = 255;

// A sampler or image element declared with a binding starts at its binding
// plus its element index, unless a uniform command has set it since the
// link.
void ApplyBinding(UniformManager* m, int32_t recordIndex, bool image) {
    UniformRecord* r = m->Record(recordIndex);
    if (r == nullptr || r->atomicBinding == kNoBinding || r->locked == 1) return;
    if (r->firstSlot < 0 || static_cast<size_t>(r->firstSlot) >= m->slots.size()) return;
    int32_t unit = r->atomicBinding + r->elementIndex;
    if (image) {
        unit = std::min(unit, kImageUnitCount - 1);
    } else if (unit >= kSamplerUnitCount) {
        return;
    }
    m->slots[static_cast<size_t>(r->firstSlot)].current[0] = static_cast<uint32_t>(unit);
}

}  // namespace

void ProgramObject::BindProgramResources(GLContext*) {
    // The block bindings, the push of the dirty context-level uniforms and
    // the sampler rows follow once the stage objects keep their binding
    // records.
    if (UniformManager* m = uniformManager) {
        for (int32_t first : m->samplerRecords) {
            const UniformRecord* head = m->Record(first);
            const int32_t elements = head != nullptr ? head->elementCount : 0;
            for (int32_t j = 0; j < elements; ++j) ApplyBinding(m, first + j, false);
        }
        for (const SamplerBindingEntry& entry : m->imageSlots) ApplyBinding(m, entry.record, true);
    }
    blockBindingsPrepared = 1;
}

void ProgramObject::Revalidate(GLContext* context) {
    const bool lazyInputs = GetIntSetting(Setting::ZIV_shadersIOOptimization) != 0;
    if (stageReselectPending) {
        // The instances choose their variants for the drawing context's
        // state at the draw; every uniform value goes into them again.
        for (ShaderSetObject* set : stageSets) {
            if (set != nullptr) set->reselectPending = 0;
        }
        UniformManager::PushAllUniforms(stageSets);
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
