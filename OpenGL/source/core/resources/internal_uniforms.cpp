#include "OpenGL/source/core/resources/internal_uniforms.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"

namespace {

constexpr int32_t kGlInt = 5124;
constexpr int32_t kGlFloat = 5126;

constexpr HiddenUniformFamily kFamilies[kHiddenFamilyCount] = {
    {":TI_RSF%d", 300, kGlFloat, 4},    {":TI_SF%d", 396, kGlFloat, 3},
    {":TI_SMul2F%d", 492, kGlFloat, 3}, {":TI_SI%d", 588, kGlInt, 3},
    {":TI_SM1F%d", 684, kGlFloat, 4},   {":TI_SM1I%d", 780, kGlInt, 3},
    {":TI_PF%d", 876, kGlFloat, 4},     {":TI_BCI%d", 972, kGlInt, 4},
    {":TI_CWF%d", 1068, kGlInt, 3},     {":TBI_SI%d", 1164, kGlInt, 1},
};
constexpr int32_t kRectScaleFamily = 0;
constexpr int32_t kFirstIntegerFamily = 1;
constexpr int32_t kLastIntegerFamily = 8;
constexpr int32_t kBufferSizeFamily = 9;

// Sampler type codes 5136-5181.
constexpr int32_t kFirstSamplerCode = 5136;
constexpr int32_t kDimensionClasses[] = {
    0,  1,  3,  4, 0, 1, 4,  6, 7,  11, 6, 7, 11, 9, 10, 2,  // 5136-5151
    2,  -1, -1,                                              // 5152-5154
    0,  1,  3,  4, 6, 7, 11, 9, 10, 2,                       // 5155-5164 signed
    -1, -1,                                                  // 5165-5166
    0,  1,  3,  4, 6, 7, 11, 9, 10, 2,                       // 5167-5176 unsigned
    -1, 8,  8,  8, 5,                                        // 5177-5181
};
constexpr int32_t kDimensionClassCount =
    static_cast<int32_t>(sizeof(kDimensionClasses) / sizeof(int32_t));

constexpr int32_t kRectangleClass = 2;
constexpr int32_t kBufferClass = 8;

bool IsSamplerType(int32_t code) {
    return code >= 5135 && code <= 5181;
}

// Signed and unsigned integer samplers other than the cube types, whose
// sampling the hidden uniforms emulate.
bool IsEmulatedIntegerSampler(int32_t code) {
    const bool integer = (code >= 5155 && code <= 5164) || (code >= 5167 && code <= 5176);
    const bool cube = code == 5158 || code == 5161 || code == 5170 || code == 5173;
    return integer && !cube;
}

VariableDescriptor FamilyDescriptor(const HiddenUniformFamily& family) {
    VariableDescriptor d;
    d.componentType = family.componentType;
    d.secondType = 0;
    d.vectorSize = family.components;
    d.rows = 1;
    d.elementCount = 1;
    d.outerCount = 1;
    return d;
}

int32_t RegisterFamilies(RegisterManager* manager, UniformManager* contextManager, int32_t unit,
                         int32_t first, int32_t last, std::vector<uint32_t>* ids,
                         std::vector<uint32_t>* indexes) {
    if (manager != nullptr) manager->hiddenTextureUniforms = 1;
    for (int32_t f = first; f <= last; ++f) {
        const int32_t code =
            RegisterInternalUniform(manager, contextManager, unit, kFamilies[f], ids, indexes);
        if (code != 0) return code;
    }
    return 0;
}

}  // namespace

const HiddenUniformFamily* HiddenUniformFamilies() {
    return kFamilies;
}

int32_t SamplerDimensionClass(int32_t typeCode) {
    const int32_t i = typeCode - kFirstSamplerCode;
    return i >= 0 && i < kDimensionClassCount ? kDimensionClasses[i] : -1;
}

int32_t RegisterInternalUniform(RegisterManager* manager, UniformManager* contextManager,
                                int32_t unit, const HiddenUniformFamily& family,
                                std::vector<uint32_t>* ids, std::vector<uint32_t>* indexes) {
    if (manager == nullptr || unit < 0 || unit >= kHiddenUnitsPerFamily) return 3;
    const int32_t index = family.firstIndex + unit;
    indexes->push_back(static_cast<uint32_t>(index));
    std::vector<RegisterRecord>& records = manager->uniforms;
    for (size_t k = 0; k < records.size(); ++k) {
        const std::vector<uint32_t>& words = records[k].uniformIndices;
        if (!words.empty() && words[0] == static_cast<uint32_t>(index)) {
            ids->push_back(kFirstUniform + static_cast<uint32_t>(k));
            return 0;
        }
    }
    // Uniform flat numbers stay below the next record list's.
    if (records.size() >= 0x10000000u) return 7;
    ids->push_back(kFirstUniform + static_cast<uint32_t>(records.size()));
    char name[256];
    std::snprintf(name, sizeof(name), family.nameFormat, unit);
    RegisterRecord record;
    record.descriptor = FamilyDescriptor(family);
    record.registerClass = kClassUniform;
    record.name = name;
    record.glType = family.componentType;
    record.secondGlType = 0;
    record.layoutWords = {0xFF000000u};
    record.uniformIndices = {static_cast<uint32_t>(index)};
    record.stateGroups = {0};
    records.push_back(record);
    if (contextManager != nullptr) {
        contextManager->AddUniform(manager->GetStageKind(), record.name, index, record.descriptor,
                                   family.componentType);
    }
    if (UniformManager* program = manager->setup.uniformStorage) program->stateIds.insert(index);
    return 0;
}

int32_t RegisterIntegerTextureUniforms(RegisterManager* manager, UniformManager* contextManager,
                                       int32_t unit, std::vector<uint32_t>* ids,
                                       std::vector<uint32_t>* indexes) {
    return RegisterFamilies(manager, contextManager, unit, kFirstIntegerFamily, kLastIntegerFamily,
                            ids, indexes);
}

int32_t RegisterRectScaleUniform(RegisterManager* manager, UniformManager* contextManager,
                                 int32_t unit, std::vector<uint32_t>* ids,
                                 std::vector<uint32_t>* indexes) {
    return RegisterFamilies(manager, contextManager, unit, kRectScaleFamily, kRectScaleFamily, ids,
                            indexes);
}

int32_t RegisterBufferSizeUniform(RegisterManager* manager, UniformManager* contextManager,
                                  int32_t unit, std::vector<uint32_t>* ids,
                                  std::vector<uint32_t>* indexes) {
    return RegisterFamilies(manager, contextManager, unit, kBufferSizeFamily, kBufferSizeFamily,
                            ids, indexes);
}

void AssignSamplerUnits(RegisterManager* manager, UniformManager* contextManager,
                        uint32_t recordIndex, bool nativeIntegerSampling,
                        uint32_t* nextSamplerUnit) {
    if (manager == nullptr || recordIndex >= manager->uniforms.size()) return;
    const VariableDescriptor d = manager->uniforms[recordIndex].descriptor;
    if (!IsSamplerType(d.componentType)) return;
    const int32_t dimension = SamplerDimensionClass(d.componentType);
    // A member of a structure array takes units for each flattened
    // instance, in column order.
    const int64_t elements = static_cast<int64_t>(manager->FlattenedElementCount(d)) *
                             (d.outerCount > 0 ? d.outerCount : 1);
    for (int64_t i = 0; i < elements; ++i) {
        const int32_t unit = static_cast<int32_t>(std::min<uint32_t>(*nextSamplerUnit, 0x7fffffff));
        std::vector<uint32_t> ids, indexes;
        if (!nativeIntegerSampling && IsEmulatedIntegerSampler(d.componentType)) {
            RegisterIntegerTextureUniforms(manager, contextManager, unit, &ids, &indexes);
        }
        if (dimension == kRectangleClass) {
            RegisterRectScaleUniform(manager, contextManager, unit, &ids, &indexes);
        } else if (dimension == kBufferClass) {
            RegisterBufferSizeUniform(manager, contextManager, unit, &ids, &indexes);
        }
        // The registrations may have grown the record list: look again.
        RegisterRecord& record = manager->uniforms[recordIndex];
        if (!ids.empty() && ids.size() == indexes.size()) {
            if (record.samplerElements.size() <= static_cast<size_t>(i)) {
                record.samplerElements.resize(static_cast<size_t>(i) + 1);
            }
            record.samplerElements[static_cast<size_t>(i)] = {std::move(indexes), std::move(ids)};
        }
        ++*nextSamplerUnit;
    }
}
