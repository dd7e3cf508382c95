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
    // Default-block uniforms: the first register the stage reads the
    // uniform from and the registers it reads.
    bool placed;
    uint32_t first;
    uint32_t count;
    // The uniform's place in the record's per-element uniform index list.
    uint32_t position;
};

}  // namespace

bool RegisterManager::CollectResourceBindings(const std::function<int32_t(uint32_t)>& samplerUnit,
                                              const DefaultBlockPlacementQuery& placement,
                                              StageResourceBindingSet* out) const {
    out->infos.clear();
    out->bindings.clear();
    UniformManager* program = setup.uniformStorage;
    UniformManager* context = setup.contextUniforms;
    const int32_t stage = GetStageKind();
    std::vector<StageUniform> listedUniforms;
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
            // Each flattened column (element of the enclosing structure
            // arrays) is a uniform of its own, reading its share of the
            // record's registers.
            uint32_t first = 0;
            uint32_t count = 0;
            const bool placed = placement && placement(i, &first, &count);
            const auto columns =
                static_cast<uint32_t>(std::max<size_t>(r.uniformIndices.size(), 1));
            const uint32_t perColumn = count / columns;
            for (size_t column = 0; column < r.uniformIndices.size(); ++column) {
                const uint32_t u = r.uniformIndices[column];
                // Columns a flattened record never placed read 0.
                if (u == 0 && column > 0) continue;
                UniformManager* manager = u <= kLastBuiltinUniformIndex ? context : program;
                const UniformRecord* head =
                    manager != nullptr ? manager->RecordByNumber(static_cast<int32_t>(u)) : nullptr;
                if (head == nullptr || !listed.insert(u).second) continue;
                listedUniforms.push_back({&r, i, head, u, placed,
                                          first + static_cast<uint32_t>(column) * perColumn,
                                          perColumn, static_cast<uint32_t>(column)});
            }
        }
        // The constant storage holds the default block's registers in the
        // stage's order: a uniform's vec4s at the registers the stage reads
        // it from, registers nothing reads as unnamed vec4s.
        std::vector<const StageUniform*> storage;
        for (const StageUniform& s : listedUniforms)
            if (s.placed && s.count > 0 && !IsSamplerCode(s.head->componentType))
                storage.push_back(&s);
        std::stable_sort(
            storage.begin(), storage.end(),
            [](const StageUniform* a, const StageUniform* b) { return a->first < b->first; });
        auto add = [&](int32_t kind, int32_t blockSlot) -> StageUniformInfo* {
            out->infos.push_back(std::make_unique<StageUniformInfo>());
            out->bindings.push_back({kind, blockSlot, out->infos.back().get()});
            return out->infos.back().get();
        };
        for (const StageUniform& s : listedUniforms) {
            const UniformRecord& head = *s.head;
            if (IsSamplerCode(head.componentType)) {
                const uint32_t elements = static_cast<uint32_t>(std::max(head.elementCount, 1));
                StageUniformInfo* info = add(StageResourceBinding::kSamplerUniform, -1);
                info->storageKind = StageUniformInfo::kPushConstants;
                info->target = static_cast<uint32_t>(std::max(head.targetIndex[0], 0));
                info->altTarget = head.targetIndex[1];
                info->elementCount = elements;
                info->elementsPerLocation = elements;
                info->uniformIndices = {s.number};
                const RegisterRecord& r = *s.reg;
                // A uniform of an array of arrays holds one innermost array,
                // one of a structure array's member one flattened instance:
                // its elements follow those of the uniforms before it.
                const uint32_t first = s.position * elements;
                const uint32_t unit =
                    static_cast<uint32_t>(std::max(samplerUnit(s.recordIndex), 0)) + first;
                for (uint32_t e = 0; e < elements; ++e) {
                    info->bindingSlots.push_back(unit + e);
                    std::vector<int32_t> hidden;
                    if (first + e < r.samplerElements.size()) {
                        for (uint32_t index : r.samplerElements[first + e].registerNumbers) {
                            hidden.push_back(static_cast<int32_t>(index));
                        }
                    }
                    if (!hidden.empty()) info->hasHiddenUniforms = 1;
                    info->hiddenUniforms.push_back(std::move(hidden));
                }
                std::copy(std::begin(r.textureSwizzle), std::end(r.textureSwizzle), info->swizzle);
            } else if (!s.placed && head.blockIndex >= 0) {
                // A block in its own buffer takes no constant storage.
                add(StageResourceBinding::kBlockUniform,
                    program != nullptr ? program->GetStageBlockSlot(stage, head.blockIndex)
                                       : int32_t{-1});
            }
        }
        uint32_t storageVec4s = 0;
        for (const StageUniform* s : storage) {
            // A register range an earlier uniform already holds cannot be
            // laid out twice.
            if (s->first < storageVec4s) continue;
            if (s->first > storageVec4s) {
                StageUniformInfo* gap = add(StageResourceBinding::kUniform, -1);
                gap->storageKind = StageUniformInfo::kConstantStorage;
                gap->elementCount = s->first - storageVec4s;
                gap->elementsPerLocation = gap->elementCount;
            }
            StageUniformInfo* info = add(StageResourceBinding::kUniform, -1);
            info->storageKind = StageUniformInfo::kConstantStorage;
            info->elementCount = s->count;
            info->elementsPerLocation = s->count;
            info->uniformIndices = {s->number};
            storageVec4s = s->first + s->count;
        }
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
