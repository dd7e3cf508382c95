// The resource binding list of a compiled stage: what its stage instances
// lay out as constant slots and sampler entries, and the buffer kinds they
// bind at draw time.
#include <algorithm>
#include <set>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"

namespace {

constexpr int32_t kCounterCode = 5216;

bool IsSamplerCode(int32_t code) {
    return code >= 5135 && code <= 5181;
}
bool IsImageCode(int32_t code) {
    return code >= 5183 && code <= 5215;
}

// One uniform of the stage with the record that registered it.
struct StageUniform {
    const RegisterRecord* reg;
    uint32_t recordIndex;
    const UniformRecord* head;
    uint32_t number;
};

}  // namespace

bool RegisterManager::CollectResourceBindings(const std::function<int32_t(uint32_t)>& samplerUnit,
                                              StageResourceBindingSet* out) const {
    out->infos.clear();
    out->bindings.clear();
    UniformManager* program = setup.uniformStorage;
    UniformManager* context = setup.contextUniforms;
    const int32_t stage = GetStageKind();
    std::vector<StageUniform> own;
    std::vector<StageUniform> builtins;
    bool counters = false;
    try {
        std::set<uint32_t> listed;
        for (uint32_t i = 0; i < uniforms.size(); ++i) {
            const RegisterRecord& r = uniforms[i];
            const int32_t code = r.descriptor.componentType;
            if (code == kTypeSubroutine || IsImageCode(code)) continue;
            if (code == kCounterCode) {
                counters = true;
                continue;
            }
            for (size_t column = 0; column < r.uniformIndices.size(); ++column) {
                const uint32_t u = r.uniformIndices[column];
                // Columns a flattened record never placed read 0.
                if (u == 0 && column > 0) continue;
                const bool builtin = u <= kLastBuiltinUniformIndex;
                UniformManager* manager = builtin ? context : program;
                const UniformRecord* head =
                    manager != nullptr ? manager->RecordByNumber(static_cast<int32_t>(u)) : nullptr;
                if (head == nullptr || !listed.insert(u).second) continue;
                (builtin ? builtins : own).push_back({&r, i, head, u});
            }
        }
        // The stage reads a program uniform from the register of its first
        // value slot: the constant storage keeps that order and those gaps.
        std::stable_sort(own.begin(), own.end(), [](const StageUniform& a, const StageUniform& b) {
            return a.head->firstSlot < b.head->firstSlot;
        });
        const int32_t defaultSlot =
            program != nullptr ? program->GetStageBlockSlot(stage, -1) : int32_t{-1};
        uint32_t storageVec4s = 0;
        auto add = [&](int32_t kind, int32_t blockSlot) -> StageUniformInfo* {
            out->infos.push_back(std::make_unique<StageUniformInfo>());
            out->bindings.push_back({kind, blockSlot, out->infos.back().get()});
            return out->infos.back().get();
        };
        auto addUniform = [&](const StageUniform& s, bool alignToSlot) {
            const UniformRecord& head = *s.head;
            const uint32_t elements = static_cast<uint32_t>(std::max(head.elementCount, 1));
            const uint32_t vec4s = std::max(head.valueSlots, elements);
            if (IsSamplerCode(head.componentType)) {
                StageUniformInfo* info = add(StageResourceBinding::kSamplerUniform, -1);
                info->storageKind = StageUniformInfo::kPushConstants;
                info->target = static_cast<uint32_t>(std::max(head.targetIndex[0], 0));
                info->altTarget = head.targetIndex[1];
                info->elementCount = elements;
                info->elementsPerLocation = elements;
                info->uniformIndices = {s.number};
                const int32_t unit = std::max(samplerUnit(s.recordIndex), 0);
                const RegisterRecord& r = *s.reg;
                for (uint32_t e = 0; e < elements; ++e) {
                    info->bindingSlots.push_back(static_cast<uint32_t>(unit) + e);
                    std::vector<int32_t> hidden;
                    if (e < r.samplerElements.size()) {
                        for (uint32_t index : r.samplerElements[e].registerNumbers) {
                            hidden.push_back(static_cast<int32_t>(index));
                        }
                    }
                    if (!hidden.empty()) info->hasHiddenUniforms = 1;
                    info->hiddenUniforms.push_back(std::move(hidden));
                }
                std::copy(std::begin(r.textureSwizzle), std::end(r.textureSwizzle), info->swizzle);
                return;
            }
            int32_t kind = StageResourceBinding::kUniform;
            int32_t blockSlot = -1;
            if (head.blockIndex >= 0) {
                kind = StageResourceBinding::kBlockUniform;
                blockSlot = program != nullptr ? program->GetStageBlockSlot(stage, head.blockIndex)
                                               : int32_t{-1};
                // A block in its own buffer takes no constant storage.
                if (blockSlot != defaultSlot) {
                    add(kind, blockSlot);
                    return;
                }
            }
            const auto first = static_cast<uint32_t>(std::max(head.firstSlot, 0));
            if (alignToSlot && first > storageVec4s) {
                // Value slots of uniforms the stage does not read.
                StageUniformInfo* gap = add(StageResourceBinding::kUniform, -1);
                gap->storageKind = StageUniformInfo::kConstantStorage;
                gap->elementCount = first - storageVec4s;
                gap->elementsPerLocation = gap->elementCount;
                storageVec4s = first;
            }
            StageUniformInfo* info = add(kind, blockSlot);
            info->storageKind = StageUniformInfo::kConstantStorage;
            info->elementCount = vec4s;
            info->elementsPerLocation = vec4s;
            info->uniformIndices = {s.number};
            storageVec4s += vec4s;
        };
        for (const StageUniform& s : own) addUniform(s, true);
        for (const StageUniform& s : builtins) addUniform(s, false);
        if (counters) add(StageResourceBinding::kBufferResource, -1);
        if (!bufferVariables.empty()) {
            add(StageResourceBinding::kBufferResource, -1)->storageKind =
                StageUniformInfo::kStorageBuffer;
        }
    } catch (const std::bad_alloc&) {
        out->infos.clear();
        out->bindings.clear();
        return false;
    }
    return true;
}
