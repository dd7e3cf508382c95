#include "OpenGL/source/core/glsl/program/uniform_manager.h"

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"

void SubroutineNameMap::Add(const std::string& name, int32_t index, bool isArray) {
    scratchName = isArray ? name + "[0]" : name;
    names.emplace(scratchName, index);
    longestName = std::max<uint32_t>(longestName, static_cast<uint32_t>(scratchName.size() + 1));
}

int32_t SubroutineNameMap::Find(const std::string& name) const {
    auto found = names.find(name);
    return found != names.end() ? found->second : -1;
}

void SubroutineTypeEntry::AddFunction(int32_t functionIndex) {
    if (functionIndex < 0) return;
    if (compatibleFunctions.size() <= static_cast<size_t>(functionIndex)) {
        compatibleFunctions.resize(static_cast<size_t>(functionIndex) + 1, 0);
    }
    compatibleFunctions[functionIndex] = 1;
    functions.push_back(functionIndex);
}

bool UniformManager::MatchOrAddUniform(int32_t stage, int32_t blockIndex, int32_t* index,
                                       const std::string& name,
                                       const std::string* blockQualifiedName,
                                       const RegisterRecord& record) {
    const std::string key = blockQualifiedName != nullptr ? *blockQualifiedName : name;
    const VariableDescriptor& d = record.descriptor;
    const int32_t elements =
        std::max(d.componentType == kTypeDouble ? d.elementCount / 2 : d.elementCount, 1);
    const uint32_t stageBit = stage >= 0 && stage < 32 ? 1u << stage : 0;
    auto found = byKey_.find(key);
    if (found != byKey_.end()) {
        UniformRecord& u = uniforms[found->second - firstIndex];
        if (u.blockIndex != blockIndex || u.glType != record.glType ||
            u.secondGlType != record.secondGlType || u.elementCount != elements ||
            u.rowMajor != d.rowMajor) {
            return false;
        }
        for (int32_t e = 0; e < elements; ++e) {
            uniforms[found->second - firstIndex + e].stageMask |= stageBit;
            uniforms[found->second - firstIndex + e].activeMark = record.activeMark;
        }
        *index = found->second;
        return true;
    }
    if (blockIndex >= 0 && blockIndex < kBlockCount &&
        (blocks[blockIndex].laidOutByStages & ~stageBit) != 0) {
        return false;  // an earlier stage laid this block out without it
    }
    const int32_t first = firstIndex + static_cast<int32_t>(uniforms.size());
    const int32_t registers = RegistersPerElement(d);
    const bool isDouble = d.componentType == kTypeDouble;
    for (int32_t e = 0; e < elements; ++e) {
        UniformRecord u;
        u.firstSlot = static_cast<int32_t>(slots.size());
        u.rows = d.rows;
        u.columns = d.vectorSize;
        u.componentsPerElement = d.vectorSize * d.rows;
        u.rowMajor = d.rowMajor;
        u.componentType = isDouble ? kTypeGlDouble : d.componentType;
        u.key = key;
        u.blockIndex = blockIndex;
        u.glType = record.glType;
        u.secondGlType = record.secondGlType;
        u.elementCount = elements;
        u.elementIndex = e;
        u.isArray = d.isArray;
        u.activeMark = record.activeMark;
        u.stageMask = stageBit;
        const int32_t slotCount = isDouble && d.vectorSize > 2 ? registers * 2 : registers;
        for (int32_t s = 0; s < slotCount; ++s) {
            UniformStorageSlot slot;
            // 0 float, 1 integer, 2 boolean, 4 double.
            slot.kind = d.componentType == kTypeBool    ? 2
                        : isDouble                      ? 4
                        : d.componentType == kTypeFloat ? 0
                                                        : 1;
            slots.push_back(slot);
        }
        uniforms.push_back(u);
    }
    byKey_[key] = first;
    *index = first;
    return true;
}

void UniformManager::RebuildUniformKeys() {
    byKey_.clear();
    for (size_t i = 0; i < uniforms.size(); ++i) {
        if (uniforms[i].elementIndex == 0) {
            byKey_.emplace(uniforms[i].key, firstIndex + static_cast<int32_t>(i));
        }
    }
}

bool UniformManager::MatchOrAddUniformBlock(int32_t stage, const std::string& name, int32_t* index,
                                            int32_t dataSize, int32_t instanceIndex,
                                            uint8_t binding) {
    const std::string key =
        instanceIndex >= 0 ? name + "[" + std::to_string(instanceIndex) + "]" : name;
    int32_t at = -1;
    for (int32_t i = 0; i < blockCount; ++i) {
        if (blocks[i].name == key) at = i;
    }
    if (at < 0) {
        if (blockCount >= kBlockCount) return false;
        at = blockCount++;
        blocks[at].name = key;
        blocks[at].dataSize = dataSize;
    } else if (blocks[at].dataSize != dataSize) {
        return false;
    }
    UniformBlockRecord& block = blocks[at];
    block.used = 1;
    if (stage >= 0 && stage < 32) block.laidOutByStages |= 1u << stage;
    if (binding != 255) block.binding = binding;
    *index = at;
    return true;
}

void UniformManager::SetUniformBlockOffset(int32_t index, int32_t offset) {
    if (UniformRecord* u = Record(index)) u->blockOffset = offset;
}

void UniformManager::AddUniform(int32_t stage, const std::string& name, int32_t stateId,
                                const VariableDescriptor& descriptor, int32_t glType) {
    const uint32_t stageBit = stage >= 0 && stage < 32 ? 1u << stage : 0;
    for (ContextUniformEntry& entry : contextEntries) {
        if (entry.name == name) {
            entry.stageMask |= stageBit;
            entry.stateId = stateId;
            return;
        }
    }
    contextEntries.push_back({name, stateId, descriptor, glType, stageBit});
}

void UniformManager::MarkUsedBlocksActive() {
    for (UniformBlockRecord& block : blocks) {
        if (block.used == 1) block.active = 1;
    }
}

int32_t UniformManager::FindSubroutineUniform(int32_t stage, const std::string& name) const {
    if (stage < 0 || stage > 5 || name.empty()) return -1;
    const StageSubroutineArea& area = subroutineAreas[stage];
    const int32_t direct = area.uniformNames.Find(name);
    if (direct >= 0) return direct;
    // "u[i]": the array's first slot plus i.
    const size_t open = name.rfind('[');
    if (open == std::string::npos || name.back() != ']' || open == 0) return -1;
    const int32_t base = area.uniformNames.Find(name.substr(0, open) + "[0]");
    if (base < 0) return -1;
    const std::string digits = name.substr(open + 1, name.size() - open - 2);
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return base + std::stoi(digits);
}

int32_t UniformManager::FindSubroutineFunction(int32_t stage, const std::string& name) const {
    if (stage < 0 || stage > 5) return -1;
    return subroutineAreas[stage].functionNames.Find(name);
}

void UniformManager::AddSubroutineUniform(int32_t stage,
                                          std::unique_ptr<SubroutineUniformEntry> entry) {
    if (stage < 0 || stage > 5) return;
    StageSubroutineArea& area = subroutineAreas[stage];
    area.uniformNames.Add(entry->name, entry->firstSlot, entry->isArray != 0);
    const SubroutineUniformEntry model = *entry;
    area.uniforms.push_back(std::move(entry));
    for (int32_t i = 1; i < model.elementCount; ++i) {
        auto element = std::make_unique<SubroutineUniformEntry>(model);
        element->elementIndex = i;
        area.uniforms.push_back(std::move(element));
    }
}

void UniformManager::SetDefaultSubroutineSelections(StageSubroutineArea* area) {
    for (auto& uniform : area->uniforms) {
        if (uniform->selectedTable != -1 || uniform->type == nullptr ||
            uniform->type->functions.empty()) {
            continue;
        }
        const int32_t f = uniform->type->functions.front();
        for (auto& function : area->functions) {
            if (function->functionIndex != f) continue;
            uniform->selectedFunction = function.get();
            const size_t slot = static_cast<size_t>(uniform->firstSlot);
            if (slot < function->slotTable.size()) {
                uniform->selectedTable = static_cast<int32_t>(function->slotTable[slot]);
            }
        }
    }
}
