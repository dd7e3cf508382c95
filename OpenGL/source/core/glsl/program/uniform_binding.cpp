#include "OpenGL/source/core/glsl/program/uniform_binding.h"

#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"
#include "OpenGL/source/core/glsl/program/uniform_propagation.h"
#include "OpenGL/source/core/glsl/stage/stage_hw_parameters.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"
#include "OpenGL/source/core/glsl/stage/stage_interface_record.h"
#include "OpenGL/source/core/glsl/stage/stage_kernel.h"

namespace {

// The stage's constant-dirty bit by GLSL stage index.
constexpr uint32_t kStageDirtyBit[6] = {0x04, 0x08, 0x10, 0x20, 0x40, 0x01};

// Takes slot K out of the kernel's constant-buffer list once the variant
// no longer reads the default block through it.
void DropConstantBuffer(ShaderStageKernel* kernel, uint32_t mask, int32_t k) {
    StageInterfaceRecord* in = kernel->inputInterface;
    if (in == nullptr || mask == 0 || (in->constantBufferMask & mask) == 0) return;
    const uint32_t used = std::min(in->constantBufferCount, kInterfaceConstantBuffers);
    for (uint32_t m = 0; m < kInterfaceConstantBuffers; ++m) {
        if (in->constantBuffers[m] != k) continue;
        for (uint32_t n = m; n + 1 < used; ++n) in->constantBuffers[n] = in->constantBuffers[n + 1];
        in->constantBuffers[used > m + 1 ? used - 1 : m] = -1;
        if (in->constantBufferCount > 0) --in->constantBufferCount;
        break;
    }
    in->constantBufferMask &= ~mask;
}

// Component c of a promoted vec4: its push-constant word, or -1.
int32_t PromotedWord(uint32_t region, const PromotedConstantEntry& m, int c) {
    const auto& component = m.components[c];
    return component.assigned != 0
               ? static_cast<int32_t>(region + component.reg * 4 + component.channel)
               : -1;
}

uint32_t NumberOf(const UniformManager& manager, const UniformRecord& record) {
    return static_cast<uint32_t>(record.baseIndex + manager.indexBase);
}

}  // namespace

StageInstance* BoundInstanceOf(const ShaderSetObject* set) {
    if (set == nullptr) return nullptr;
    if (set->lastInstance != nullptr) return set->lastInstance;
    return set->instances.empty() ? nullptr : set->instances.front();
}

int32_t SamplerEntryIndexOf(const UniformRecord& record) {
    if (record.baseIndex < 0 || record.elementIndex < 0) return -1;
    return record.baseIndex + record.elementIndex;
}

SamplerEntry* SamplerEntryOf(const StageInstance* instance, const UniformRecord& record) {
    const int32_t index = SamplerEntryIndexOf(record);
    return index >= 0 ? instance->samplerEntries.At(static_cast<uint32_t>(index)) : nullptr;
}

void PlaceConstantSlot(const UniformBindContext& context, StageInstance* instance,
                       ConstantSlot* e) {
    ShaderStageKernel* kernel = instance->stageKernel;
    if (context.pushConstantsEnabled == 0 || kernel == nullptr || e->active == 0 ||
        (e->state != ConstantSlot::kStorage && e->storageAssigned == 0) || instance->stage >= 6) {
        return;
    }
    const uint32_t stage = instance->stage;
    const uint32_t region = context.regionWord[stage];
    const int32_t k = kernel->defaultBlockSlot;
    const uint32_t mask = k >= 0 ? 1u << (k % 32) : 0;
    // Without a compiled variant every buffer counts as read.
    const uint32_t u = kernel->CurrentHeader() != nullptr ? kernel->usedConstantBufferMask : ~0u;
    const uint32_t reg = e->slot / 4;
    const PromotedConstantEntry* m = kernel->promotedConstants != nullptr &&
                                             reg < kernel->promotedVec4Count &&
                                             kernel->promotedConstants[reg].used != 0
                                         ? &kernel->promotedConstants[reg]
                                         : nullptr;
    if (m != nullptr && (u & mask) != 0) {
        // Pushed, and the variant still reads the vec4 from the storage.
        for (int c = 0; c < 4; ++c) e->componentIndex[c] = PromotedWord(region, *m, c);
        e->storageCopy = reinterpret_cast<uint8_t*>(e->location);
        e->location = 0;
        e->wholeVec4 = 0;
        e->dirtyBit = kStageDirtyBit[stage];
        e->state = ConstantSlot::kBoth;
        e->storageAssigned = 0;
        return;
    }
    if (m != nullptr) {
        if (m->partial != 0) {
            for (int c = 0; c < 4; ++c) e->componentIndex[c] = PromotedWord(region, *m, c);
            e->location = 0;
            e->wholeVec4 = 0;
        } else {
            e->location = region + m->components[0].reg * 4;
            e->wholeVec4 = 1;
            e->slot = m->components[0].reg;
        }
        e->dirtyBit = kStageDirtyBit[stage];
        e->state = ConstantSlot::kRegister;
        e->storageAssigned = 0;
        instance->constantStorageSize -= instance->constantStorageSize >= 16 ? 16 : 0;
        instance->nextConstantRegister += 1;
        DropConstantBuffer(kernel, mask, k);
        return;
    }
    if (k == -1 || (u & mask) != 0) return;
    // Neither pushed nor read from the storage.
    e->active = 0;
    instance->constantStorageSize -= instance->constantStorageSize >= 16 ? 16 : 0;
    DropConstantBuffer(kernel, mask, k);
}

void UniformManager::BindRecordToShaderSets(const UniformBindContext& context,
                                            UniformRecord* record,
                                            ShaderSetObject* const* shaderSets) {
    for (UniformBoundStage& bound : record->boundStages) bound = {};
    record->samplerUnitLink = nullptr;
    const int32_t vec4s = UniformVec4sPerElement(*record);
    const int32_t first = record->elementIndex * vec4s;
    UniformStorageSlot* values = RecordValueSlots(this, record);
    if (values == nullptr) return;
    const uint32_t number = NumberOf(*this, *record);
    for (int32_t l = 0; l < vec4s; ++l) {
        int32_t s = 0;
        for (int32_t stage = 0; stage < kUniformStages; ++stage) {
            StageInstance* instance = BoundInstanceOf(shaderSets[stage]);
            if (instance == nullptr) continue;
            ConstantSlot* e = instance->FindConstantSlot(number, static_cast<uint32_t>(first + l));
            if (e == nullptr) continue;
            e->value = reinterpret_cast<const uint32_t*>(&values[l]);
            record->boundStages[s++] = {stage, instance};
            if (values[l].kind == kSamplerStorageKind) {
                // The stage samples the unit the uniform holds; the link
                // follows the first stage's entry.
                if (SamplerEntry* entry = SamplerEntryOf(instance, *record)) {
                    entry->unit = values[l].current[0];
                    if (record->samplerUnitLink == nullptr) {
                        record->samplerUnitLink = reinterpret_cast<int32_t*>(&entry->unit);
                    }
                }
                continue;
            }
            PlaceConstantSlot(context, instance, e);
            values[l].fastSlot = e;
            values[l].fastDirtyBit = e->dirtyBit;
        }
    }
    if (values[0].kind == kSamplerStorageKind) return;
    // Single stage: every vec4 held by exactly one bound instance, none of
    // them in the both state.
    uint8_t single = 1;
    for (int32_t l = 0; l < vec4s && single != 0; ++l) {
        int32_t holders = 0;
        for (const UniformBoundStage& bound : record->boundStages) {
            if (bound.instance == nullptr) break;
            const ConstantSlot* e =
                bound.instance->FindConstantSlot(number, static_cast<uint32_t>(first + l));
            if (e == nullptr || e->state == ConstantSlot::kBoth) single = 0;
            if (e != nullptr) ++holders;
        }
        if (holders != 1) single = 0;
    }
    record->singleStage = single;
}

void UniformManager::BindAllRecords(const UniformBindContext& context,
                                    ShaderSetObject* const* shaderSets) {
    for (UniformRecord& record : uniforms) {
        if (record.present != 0) BindRecordToShaderSets(context, &record, shaderSets);
    }
}

void UniformManager::SetSamplerEntryUnits(StageInstance* const* instances, int32_t count) {
    for (UniformRecord& record : uniforms) {
        if (record.present == 0) continue;
        const UniformStorageSlot* values = RecordValueSlots(this, &record);
        if (values == nullptr || values[0].kind != kSamplerStorageKind) continue;
        for (int32_t i = 0; i < count; ++i) {
            StageInstance* instance = instances[i];
            if (instance == nullptr || instance->stage >= static_cast<uint32_t>(kUniformStages) ||
                record.stageUse[instance->stage] == 0) {
                continue;
            }
            if (SamplerEntry* entry = SamplerEntryOf(instance, record))
                entry->unit = values[0].current[0];
        }
    }
}

void UniformManager::PushAllUniforms(ShaderSetObject* const* shaderSets) {
    for (int32_t s = 0; s < kUniformStages; ++s) {
        if (shaderSets[s] == nullptr) continue;
        for (StageInstance* instance : shaderSets[s]->instances) {
            if (instance != nullptr) instance->recordsBound = 0;
        }
    }
}

void UniformManager::BindStageInstance(const UniformBindContext& context, StageInstance* instance) {
    const uint32_t s = instance->stage;
    if (s >= static_cast<uint32_t>(kUniformStages)) return;
    for (UniformRecord& record : uniforms) {
        if (record.present == 0 || record.stageUse[s] == 0) continue;
        for (UniformBoundStage& bound : record.boundStages) {
            if (bound.instance != nullptr && bound.stage == static_cast<int32_t>(s)) {
                bound.instance = instance;
                break;
            }
        }
        UniformStorageSlot* values = RecordValueSlots(this, &record);
        if (values == nullptr) continue;
        if (values[0].kind == kSamplerStorageKind) {
            // A new instance samples the unit the uniform already holds.
            SamplerEntry* entry = SamplerEntryOf(instance, record);
            if (entry != nullptr) entry->unit = values[0].current[0];
            if (record.samplerUnitLink != nullptr) {
                record.samplerUnitLink =
                    entry != nullptr ? reinterpret_cast<int32_t*>(&entry->unit) : nullptr;
            }
        }
        const int32_t vec4s = UniformVec4sPerElement(record);
        for (int32_t k = 0; k < vec4s; ++k) {
            ConstantSlot* e = instance->FindConstantSlot(
                NumberOf(*this, record), static_cast<uint32_t>(record.elementIndex * vec4s + k));
            if (e == nullptr) continue;
            PlaceConstantSlot(context, instance, e);
            if (e->state == ConstantSlot::kBoth) {
                values[k].fastSlot = nullptr;
                values[k].fastDirtyBit = 0;
                record.singleStage = 0;
            } else {
                values[k].fastSlot = e;
                values[k].fastDirtyBit = e->dirtyBit;
            }
            e->value = reinterpret_cast<const uint32_t*>(&values[k]);
        }
    }
}

void UniformManager::PushDirtyUniforms(const UniformBindContext& context,
                                       const std::set<int32_t>& usedBuiltins,
                                       ShaderSetObject* const* shaderSets) {
    for (int32_t b : usedBuiltins) {
        const UniformRecord* head = Record(b);
        const int32_t n = head != nullptr ? head->elementCount : 0;
        for (int32_t i = 0; i < n; ++i) {
            if (UniformRecord* record = Record(b + i)) {
                BindRecordToShaderSets(context, record, shaderSets);
            }
        }
    }
    rebindNeeded = 0;
}
