// Revalidation of a linked program before its uniforms or stages are used.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/program/uniform_binding.h"
#include "OpenGL/source/core/glsl/program/uniform_propagation.h"
#include "OpenGL/source/core/glsl/program_context_records.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"
#include "OpenGL/source/core/glsl/stage/stage_instance_context.h"
#include "dri/settings.h"
#include "gl/core/driver_lock.h"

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
// The prefix of the name of a sampler that samples through an earlier
// sampler's unit (its name is that sampler's name after the prefix).
constexpr size_t kSharedSamplerPrefix = 22;

// The unit an element declared with a binding starts at: its binding plus
// its element index, unless a uniform command has set it since the link
// (-1: none applies). Image units stop at the last image unit.
int32_t DeclaredUnit(const UniformManager* m, const UniformRecord* r, bool image) {
    if (r == nullptr || r->atomicBinding == kNoBinding || r->locked == 1) return -1;
    if (r->firstSlot < 0 || static_cast<size_t>(r->firstSlot) >= m->slots.size()) return -1;
    const int32_t unit = r->atomicBinding + r->elementIndex;
    if (image) return std::min(unit, kImageUnitCount - 1);
    return unit < kSamplerUnitCount ? unit : -1;
}

void StoreUnit(UniformManager* m, const UniformRecord* r, int32_t unit) {
    m->slots[static_cast<size_t>(r->firstSlot)].current[0] = static_cast<uint32_t>(unit);
}

int32_t CurrentUnit(UniformManager* m, UniformRecord* r) {
    const UniformStorageSlot* slot = RecordValueSlots(m, r);
    return slot != nullptr ? static_cast<int32_t>(slot->current[0]) : -1;
}

bool IsIntegerCubeSampler(uint32_t glType) {
    switch (glType) {
        case GL_INT_SAMPLER_CUBE:
        case GL_INT_SAMPLER_CUBE_MAP_ARRAY:
        case GL_UNSIGNED_INT_SAMPLER_CUBE:
        case GL_UNSIGNED_INT_SAMPLER_CUBE_MAP_ARRAY:
            return true;
        default:
            return false;
    }
}

// The instance through which the record's element is sampled in `stage`:
// the record's binding to that stage, else the stage set's current one.
StageInstance* InstanceForStage(const UniformRecord& r, ShaderSetObject* const* sets,
                                int32_t stage) {
    for (const UniformBoundStage& bound : r.boundStages) {
        if (bound.instance != nullptr && bound.stage == stage) return bound.instance;
    }
    return stage >= 0 && stage < kProgramStageCount ? BoundInstanceOf(sets[stage]) : nullptr;
}

}  // namespace

int32_t SamplerRowFlagIndex(uint32_t row, int32_t entry) {
    const uint64_t index = uint64_t{row} + 8u * static_cast<uint64_t>(entry);
    return entry >= 0 && index < 48 ? static_cast<int32_t>(index) : -1;
}

void ProgramObject::RebuildSamplerRows() {
    // A pipeline's rows are merged from its stage programs.
    if (type == kPipelineObjectType) return;
    samplerRowCount = 0;
    UniformManager* m = uniformManager;
    if (m == nullptr) return;
    for (int32_t first : m->samplerRecords) {
        const UniformRecord* head = m->Record(first);
        const int32_t elements = head != nullptr ? head->elementCount : 0;
        for (int32_t j = 0; j < elements && samplerRowCount < kSamplerRowCapacity; ++j) {
            UniformRecord* r = m->Record(first + j);
            if (r == nullptr || RecordValueSlots(m, r) == nullptr) continue;
            const uint32_t n = samplerRowCount;
            SamplerRow& row = samplerRows[n];
            row = SamplerRow{};
            row.program = this;
            row.record = row.unitRecord = first + j;
            row.ownRow = n;
            row.glType = static_cast<uint32_t>(r->glType);
            row.stageCount = static_cast<int32_t>(std::min<uint32_t>(r->stageListCount, 6));
            const int32_t declared = DeclaredUnit(m, r, false);
            if (declared >= 0) StoreUnit(m, r, declared);
            row.units[0] = row.units[1] = CurrentUnit(m, r);
            for (int32_t i = 0; i < kUniformStages; ++i) {
                row.entries[i] = {r->stageUse[i], static_cast<int32_t>(r->stageList[i].stage), -1};
            }
            for (int32_t k = 0; k < row.stageCount; ++k) {
                SamplerRowEntry& entry = row.entries[k];
                StageInstance* instance = InstanceForStage(*r, stageSets, entry.stage);
                SamplerEntry* binding =
                    instance != nullptr ? SamplerEntryOf(instance, *r) : nullptr;
                if (binding == nullptr) continue;
                if (declared >= 0) binding->unit = static_cast<uint32_t>(declared);
                // An entry that holds no texture gives an integer cube sampler
                // no binding.
                entry.binding = binding->carriedFlag != 0 && IsIntegerCubeSampler(row.glType)
                                    ? -1
                                    : static_cast<int32_t>(binding->bindingSlot);
                const int32_t flag = SamplerRowFlagIndex(n, k);
                if (binding->storesBindingEntry == 0 || flag < 0) continue;
                samplerRowFlagsA[flag] = 1;
                if (binding->alternateSurface == 0) continue;
                samplerRowFlagsB[flag] = 1;
                // Sampled through the unit of the earlier sampler it names.
                if (r->key.size() <= kSharedSamplerPrefix) continue;
                const std::string shared = r->key.substr(kSharedSamplerPrefix);
                for (uint32_t e = 0; e < n; ++e) {
                    const UniformRecord* earlier = m->Record(samplerRows[e].record);
                    if (earlier != nullptr && earlier->key == shared) {
                        row.unitRecord = samplerRows[e].record;
                        break;
                    }
                }
            }
            r->samplerRow = static_cast<int32_t>(n);
            ++samplerRowCount;
        }
    }
}

void ProgramObject::BindProgramResources(GLContext* context) {
    // The stages bind the program's uniform blocks at their current binding
    // points again at their next draws.
    if (context != nullptr) CurrentProgramManager::MarkUniformBlockBindingsDirty(context, this);
    if (UniformManager* m = uniformManager) {
        // The context-level records the program reads go to its stages.
        UniformManager* builtins = context != nullptr ? ContextUniformManagerOf(context) : nullptr;
        if (builtins != nullptr && !m->stateIds.empty()) {
            builtins->PushDirtyUniforms(ContextUniformBinding(context), m->stateIds, stageSets);
        }
        RebuildSamplerRows();
        for (const SamplerBindingEntry& entry : m->imageSlots) {
            const UniformRecord* r = m->Record(entry.record);
            const int32_t unit = DeclaredUnit(m, r, true);
            if (unit >= 0) StoreUnit(m, r, unit);
        }
    }
    blockBindingsPrepared = 1;
}

void ProgramObject::Revalidate(GLContext* context) {
    // Contexts of a share group revalidate one program object: its first
    // use prepares the sampler rows and bindings every context reads.
    DriverLockGuard guard;
    const bool lazyInputs = GetIntSetting(Setting::ZIV_shadersIOOptimization) != 0;
    if (stageReselectPending) {
        // The instances choose their variants for the drawing context's
        // state at the draw; every uniform value goes into them again.
        // With lazy vertex inputs the vertex stage keeps the attributes its
        // compiled program reads (the other stages ignore the call).
        for (ShaderSetObject* set : stageSets) {
            if (set == nullptr) continue;
            set->reselectPending = 0;
            if (lazyInputs) set->ResolveVertexInputs(context);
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
