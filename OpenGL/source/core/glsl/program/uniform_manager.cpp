#include "OpenGL/source/core/glsl/program/uniform_manager.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"

void SubroutineNameMap::Add(const std::string& name, int32_t index, bool isArray) {
    scratchName = isArray ? name + "[0]" : name;
    names.emplace(scratchName, index);
    longestName = std::max<uint32_t>(longestName, static_cast<uint32_t>(scratchName.size() + 1));
}

void SubroutineNameMap::AddArrayOfArrays(const std::string& name, int32_t index,
                                         const std::vector<int32_t>& sizes) {
    if (sizes.empty()) return;
    // Walks the outer indices like an odometer, the last outer one fastest.
    std::vector<int32_t> at(sizes.size() - 1, 0);
    const int32_t inner = sizes.back();
    for (int32_t offset = index;; offset += inner) {
        std::string element = name;
        for (int32_t i : at) element += "[" + std::to_string(i) + "]";
        Add(element, offset, true);
        size_t k = at.size();
        while (k > 0 && ++at[k - 1] == sizes[k - 1]) at[--k] = 0;
        if (k == 0) return;
    }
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

namespace {

constexpr uint32_t kGlInt = 0x1404, kGlUnsignedInt = 0x1405, kGlFloat = 0x1406, kGlDouble = 0x140A,
                   kGlBool = 0x8B56;
constexpr int32_t kGlAtomicCounter = 0x92DB;
constexpr int32_t kTypeAtomicUint = 5216;

bool IsSamplerCode(int32_t code) {
    return code >= 5135 && code <= 5181;
}
bool IsImageCode(int32_t code) {
    return code >= 5183 && code <= 5215;
}
bool ValidStage(int32_t stage) {
    return stage >= 0 && stage < kUniformStages;
}

// Program type of a GLSL stage index: vertex 0, geometry 1, fragment 2,
// tessellation control 3, tessellation evaluation 4, compute 5.
uint32_t ProgramTypeOfStage(int32_t stage) {
    static constexpr uint32_t kTypes[] = {0, 3, 4, 1, 2, 5, 6};
    return stage >= 0 && stage <= 6 ? kTypes[stage] : 6;
}

// Room for `extra` more entries, growing geometrically so that one
// registration after another stays linear; throws when out of memory.
template <typename T>
void ReserveFor(std::vector<T>* list, uint64_t extra) {
    const uint64_t needed = list->size() + extra;
    if (needed <= list->capacity()) return;
    list->reserve(static_cast<size_t>(std::max<uint64_t>(needed, 2 * list->capacity())));
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Splits "base[N]" (blanks allowed around N and after "]"). False when
// the suffix is malformed.
bool SplitArraySuffix(const std::string& name, std::string* base, int64_t* n) {
    *n = 0;
    const size_t close = name.rfind(']');
    const size_t open = name.rfind('[');
    if (open == std::string::npos) {
        *base = name;  // "a]" is taken whole
        return true;
    }
    if (close == std::string::npos || close < open) return false;
    for (size_t i = close + 1; i < name.size(); ++i) {
        if (!IsBlank(name[i])) return false;
    }
    size_t baseEnd = 0;
    while (baseEnd < open && !IsBlank(name[baseEnd])) ++baseEnd;
    *base = name.substr(0, baseEnd);
    if (base->empty()) return false;
    const std::string inside = name.substr(open + 1, close - open - 1);
    size_t at = 0;
    while (at < inside.size() && IsBlank(inside[at])) ++at;
    if (at == inside.size()) return true;  // "[]" reads as 0
    const char* text = inside.c_str() + at;
    char* stop = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &stop, 0);
    if (stop == text) return false;
    // Out of range reads as a number no array reaches.
    *n = errno == ERANGE ? (value < 0 ? -1 : INT64_MAX) : value;
    return true;
}

}  // namespace

UniformTypeCode MapUniformTypeCode(int32_t code) {
    switch (code) {
        case kTypeInt:
            return {1, kGlInt};
        case kTypeUnsignedInt:
            return {1, kGlUnsignedInt};
        case kTypeFloat:
            return {0, kGlFloat};
        case kTypeBool:
            return {2, kGlBool};
        case kTypeDouble:
            return {4, kGlDouble};
        case kTypeAtomicUint:
            return {7, kGlInt};
        default:
            break;
    }
    if (IsSamplerCode(code)) return {5, kGlInt};
    if (IsImageCode(code)) return {6, kGlInt};
    return {-1, kGlInt};
}

int32_t SamplerTypeToTargetIndex(uint32_t glType, int32_t* index) {
    struct Row {
        uint32_t type;
        int32_t index;
    };
    static constexpr Row kRows[] = {
        {0x8B5D, 0},  {0x8B61, 0},  {0x8DC9, 0},  {0x8DD1, 0},   // 1D
        {0x8B5E, 1},  {0x8B62, 1},  {0x8DCA, 1},  {0x8DD2, 1},   // 2D
        {0x8B63, 2},  {0x8B64, 2},  {0x8DCD, 2},  {0x8DD5, 2},   // rectangle
        {0x8B5F, 3},  {0x8DCB, 3},  {0x8DD3, 3},                 // 3D
        {0x8B60, 4},  {0x8DC5, 4},  {0x8DCC, 4},  {0x8DD4, 4},   // cube
        {0x8D66, 5},                                             // external
        {0x8DC0, 6},  {0x8DC3, 6},  {0x8DCE, 6},  {0x8DD6, 6},   // 1D array
        {0x8DC1, 7},  {0x8DC4, 7},  {0x8DCF, 7},  {0x8DD7, 7},   // 2D array
        {0x8DC2, 8},  {0x8DD0, 8},  {0x8DD8, 8},                 // buffer
        {0x9108, 9},  {0x9109, 9},  {0x910A, 9},                 // multisample
        {0x910B, 10}, {0x910C, 10}, {0x910D, 10},                // multisample array
        {0x900C, 11}, {0x900D, 11}, {0x900E, 11}, {0x900F, 11},  // cube array
    };
    for (const Row& row : kRows) {
        if (row.type == glType) {
            *index = row.index;
            return 0;
        }
    }
    *index = -1;
    return 3;
}

// Vectors step by one slot (two for 3- and 4-component doubles); a matrix
// by one slot per column, or per row when row-major, each of two slots for
// doubles of 3 or 4 components.
int32_t UniformArrayStride(bool isArray, bool doubles, bool rowMajor, int32_t components,
                           int32_t slotsPerElement) {
    if (!isArray) return 0;
    const int32_t c = components, r = slotsPerElement;
    int32_t units;
    if (doubles) {
        if (r <= 1) {
            units = c >= 3 ? 2 : 1;
        } else if (rowMajor) {
            units = r * (c >= 3 ? 2 : 1);
        } else {
            units = c * (r >= 3 ? 2 : 1);
        }
    } else {
        units = r <= 1 ? 1 : (rowMajor ? r : c);
    }
    return units * 16;
}

void UniformRecord::MarkStage(int32_t stage) {
    if (!ValidStage(stage) || stageUse[stage] != 0) return;
    stageUse[stage] = 1;
    stageMask |= 1u << stage;
    if (stageListCount < kUniformStages) {
        stageList[stageListCount++] = {static_cast<uint32_t>(stage), ProgramTypeOfStage(stage)};
    }
}

void UniformRecord::Init() {
    // The reader fills the value-set word, use bytes (and their mask), stage
    // count, single stage flag, stride, block offset and array byte.
    for (UniformStageEntry& entry : stageList) entry = {};
    for (UniformBoundStage& bound : boundStages) bound = {};
    firstValue = nullptr;
    samplerUnitLink = nullptr;
    samplerRow = -1;
    baseIndex = 0;
    firstSlot = 0;
    key.clear();
    reportedName.clear();
    elementCount = 0;
    readElements = 0;
    readElementMask = 0;
    elementIndex = 0;
    rows = columns = componentsPerElement = 0;
    valueSlots = 0;
    rowMajor = 0;
    head = 0;
    glType = secondGlType = 0;
    setterType = 0;
    componentType = 0;
    targetIndex[0] = targetIndex[1] = 0;
    blockIndex = 0;
    atomicBinding = 0;
    atomicOffset = 0;
    activeMark = 1;
    present = 1;
}

void UniformRecord::InitElement(const UniformRecord& first, int32_t e) {
    const int32_t stride = arrayStride, offset = blockOffset, active = activeMark;
    *this = first;
    arrayStride = stride;
    blockOffset = offset;
    activeMark = active;
    locked = -1;
    for (UniformBoundStage& bound : boundStages) bound = {};
    firstValue = nullptr;
    samplerUnitLink = nullptr;
    samplerRow = -1;
    elementIndex = e;
    // The spacing registration used.
    const int32_t elements = std::max(first.elementCount, 1);
    const int32_t spacing =
        first.valueSlots >= uint32_t(elements)
            ? static_cast<int32_t>(first.valueSlots / uint32_t(elements))
            : (first.componentType == kTypeGlDouble ? 2 * first.rows : first.rows);
    firstSlot = first.firstSlot + e * spacing;
    present = 1;
}

void UniformBlockRecord::SetStageSlot(int32_t stage, int32_t slot) {
    stageSlots[stage] = slot;
    defined = 1;
    laidOutByStages |= 1u << stage;
}

UniformBlockRecord* UniformManager::Block(int32_t blockIndex) {
    if (blockIndex == -1) return &defaultBlock;
    return blockIndex >= 0 && blockIndex < kBlockCount ? &blocks[blockIndex] : nullptr;
}

bool UniformManager::AddUniformVariable(int32_t stage, int32_t blockIndex, int32_t* recordNumber,
                                        const std::string& name, const std::string* qualifiedName,
                                        const RegisterRecord& record) {
    *recordNumber = -1;
    UniformBlockRecord* block = Block(blockIndex);
    if (block == nullptr) return false;
    const VariableDescriptor& d = record.descriptor;
    const int32_t code = d.componentType;
    const bool isDouble = code == kTypeDouble;
    const int32_t slotsPerElement = std::max(d.rows, 1);
    const int32_t components = std::max(d.vectorSize, 1);
    // The value slots of an element are the constant registers the stages
    // read: one per column of a column-major matrix, one per row of a
    // row-major one.
    const int32_t storageRows = std::max(slotsPerElement, RegistersPerElement(d));
    const int32_t spacing = isDouble ? 2 * storageRows : storageRows;
    const int32_t elements = std::max(isDouble ? d.elementCount / 2 : d.elementCount, 1);
    const bool named = qualifiedName != nullptr && !qualifiedName->empty();
    const std::string& key = named ? *qualifiedName : name;
    // A block member's elements all live in its buffer and a counter's in
    // its buffer's layout: every element of theirs is active.
    // 0: every element.
    const int32_t bound = blockIndex == -1 && code != kTypeAtomicUint && record.indexed == 0
                              ? record.readElements
                              : 0;
    const int32_t read = bound > 0 && bound < elements ? bound : 0;
    const uint64_t readMask =
        blockIndex == -1 && code != kTypeAtomicUint && record.indexed == 0 && elements <= 64
            ? record.readElementMask
            : 0;
    int32_t targets[2];
    SamplerTypeToTargetIndex(static_cast<uint32_t>(record.glType), &targets[0]);
    SamplerTypeToTargetIndex(static_cast<uint32_t>(record.secondGlType), &targets[1]);

    const int32_t known = RecordNumberOf(key);
    int32_t first = known - indexBase;
    if (known >= 0) {
        UniformRecord* headRecord = Record(first);
        if (headRecord == nullptr) return false;
        UniformRecord& h = *headRecord;
        if (h.blockIndex != blockIndex || h.glType != record.glType ||
            h.secondGlType != record.secondGlType || h.targetIndex[0] != targets[0] ||
            h.targetIndex[1] != targets[1] || h.elementCount != elements ||
            h.rowMajor != d.rowMajor) {
            return false;
        }
        if (record.activeMark != 0) h.activeMark = 1;
        // Every stage's reads count: the bound is the highest of them, and
        // a stage that needs every element lifts it.
        const int32_t joined =
            h.readElements == 0 || read == 0 ? 0 : std::max(h.readElements, read);
        if (joined != h.readElements) {
            for (int32_t e = 0; e < elements; ++e) {
                if (UniformRecord* element = Record(first + e)) element->readElements = joined;
            }
        }
        const uint64_t joinedMask =
            h.readElementMask == 0 || readMask == 0 ? 0 : h.readElementMask | readMask;
        if (joinedMask != h.readElementMask) {
            for (int32_t e = 0; e < elements; ++e) {
                if (UniformRecord* element = Record(first + e)) element->readElementMask = joinedMask;
            }
        }
        if (IsImageCode(code)) {
            for (int32_t e = 0; e < elements; ++e)
                AssignSamplerSlot(first + e, stage, d.imageFormat);
        }
        if (code == kTypeAtomicUint) {
            // A later stage only records its own use of the counter's buffer.
            for (size_t i = 0; i < atomicBuffers.size() && ValidStage(stage); ++i) {
                if (atomicBuffers[i].binding != h.atomicBinding) continue;
                atomicStageBuffers[stage][static_cast<uint32_t>(i)] = h.atomicBinding;
                std::vector<uint32_t>& bindings = atomicStageBindings[stage];
                if (std::find(bindings.begin(), bindings.end(), h.atomicBinding) ==
                    bindings.end()) {
                    bindings.push_back(h.atomicBinding);
                }
                atomicCountersChanged = 1;
                break;
            }
        }
    } else {
        if (blockIndex >= 0 && block->closed) return false;
        first = static_cast<int32_t>(uniforms.size());
        const int32_t number = first + indexBase;
        const UniformTypeCode mapped = MapUniformTypeCode(code);
        const uint64_t valueSlots = uint64_t(elements) * uint64_t(spacing);
        // Everything that allocates happens before the manager changes: a
        // registration that runs out of memory leaves it as it was.
        std::vector<UniformRecord> made;
        try {
            UniformRecord h;
            h.firstSlot = static_cast<int32_t>(slots.size());
            h.key = key;
            if (named) h.reportedName = *qualifiedName;
            h.elementCount = elements;
            h.readElements = read;
            h.readElementMask = readMask;
            h.rows = slotsPerElement;
            h.columns = components;
            h.componentsPerElement = slotsPerElement * components;
            h.valueSlots = static_cast<uint32_t>(valueSlots);
            h.rowMajor = d.rowMajor;
            h.glType = record.glType;
            h.secondGlType = record.secondGlType;
            h.setterType = mapped.setterType;
            h.componentType = isDouble ? kTypeGlDouble : code;
            h.targetIndex[0] = targets[0];
            h.targetIndex[1] = targets[1];
            h.blockIndex = blockIndex;
            h.atomicBinding = d.binding;
            h.atomicOffset = code == kTypeAtomicUint ? std::max(d.layoutOffset, 0) : 0;
            h.isArray = d.isArray;
            h.arrayStride = UniformArrayStride(d.isArray != 0, isDouble, d.rowMajor != 0,
                                               components, slotsPerElement);
            h.activeMark = record.activeMark != 0 ? 1 : 0;
            h.baseIndex = first;
            made.reserve(static_cast<size_t>(elements));
            made.push_back(h);
            for (int32_t e = 1; e < elements; ++e) {
                UniformRecord element = h;
                element.head = 0;
                element.activeMark = 0;
                element.elementIndex = e;
                element.firstSlot = h.firstSlot + e * spacing;
                made.push_back(std::move(element));
            }
            ReserveFor(&uniforms, made.size());
            ReserveFor(&slots, valueSlots);
            ReserveFor(&heads, 1);
            ReserveFor(&block->members, 1);
            ReserveFor(&samplerRecords, 1);
            ReserveFor(&imageSlots, static_cast<size_t>(elements));
            byKey_.emplace(key, number);
        } catch (const std::exception&) {
            return false;
        }
        longestName = std::max<uint32_t>(longestName, static_cast<uint32_t>(key.size() + 1));
        for (UniformRecord& r : made) uniforms.push_back(std::move(r));
        heads.push_back(static_cast<uint32_t>(first));
        if (IsSamplerCode(code)) samplerRecords.push_back(first);
        for (int32_t e = 0; e < elements && IsImageCode(code); ++e) {
            AssignSamplerSlot(first + e, stage, d.imageFormat);
        }
        if (code == kTypeAtomicUint) {
            AddAtomicCounter(stage, uniforms[first], static_cast<uint32_t>(heads.size() - 1));
        }
        UniformStorageSlot slot;
        slot.kind = mapped.slotKind < 0 ? 0 : mapped.slotKind;
        slot.components = components;
        for (uint64_t k = 0; k < valueSlots; ++k) {
            slot.firstOfUniform = k == 0 ? 1 : 0;
            slots.push_back(slot);
        }
        block->members.push_back(first);
        uniformCount += 1;
    }
    for (int32_t e = 0; e < elements; ++e) uniforms[first + e].MarkStage(stage);
    if (ValidStage(stage)) {
        if (blockIndex < 0) {
            if (defaultBlock.stageSlots[stage] == -1) defaultBlock.SetStageSlot(stage, 0);
        } else {
            if (stageBlockCounts[stage] == 0) stageBlockCounts[stage] = 1;
            if (block->stageSlots[stage] == -1) {
                block->SetStageSlot(stage, static_cast<int32_t>(stageBlockCounts[stage]++));
            }
            blocksChanged = 1;
        }
    }
    *recordNumber = first + indexBase;
    return true;
}

bool UniformManager::AddUniform(int32_t stage, const std::string& name, int32_t recordNumber,
                                const VariableDescriptor& d, int32_t glType) {
    const int32_t elements = std::max(d.elementCount, 1);
    const int32_t slotsPerElement = std::max(d.rows, 1);
    const int32_t components = std::max(d.vectorSize, 1);
    int32_t number = RecordNumberOf(name);
    if (number < 0) {
        // The fixed numbers: every element inside the built-in range and
        // on an empty entry.
        if (recordNumber < 0 || int64_t{recordNumber} + elements > kBuiltinRecords) return false;
        for (int32_t e = 0; e < elements; ++e) {
            const size_t at = static_cast<size_t>(recordNumber + e);
            if (at < uniforms.size() && uniforms[at].present) return false;
        }
        const int32_t code = d.componentType;
        const int32_t kind = code == kTypeInt || code == kTypeUnsignedInt ? 1
                             : code == kTypeBool                          ? 2
                                                                          : 0;
        const uint64_t valueSlots = uint64_t(elements) * uint64_t(slotsPerElement);
        try {
            UniformRecord h;
            h.baseIndex = recordNumber;
            h.firstSlot = static_cast<int32_t>(slots.size());
            h.key = name;
            h.elementCount = elements;
            h.rows = slotsPerElement;
            h.columns = components;
            h.componentsPerElement = slotsPerElement * components;
            h.valueSlots = static_cast<uint32_t>(valueSlots);
            h.rowMajor = d.rowMajor;
            h.glType = glType;
            h.setterType = static_cast<uint32_t>(code);
            h.componentType = code;
            h.isArray = d.isArray;
            h.atomicBinding = d.binding;
            h.activeMark = 0;
            h.arrayStride = UniformArrayStride(d.isArray != 0, false, d.rowMajor != 0, components,
                                               slotsPerElement);
            const size_t end = static_cast<size_t>(recordNumber + elements);
            if (uniforms.size() < end) {
                UniformRecord empty;
                empty.present = 0;
                uniforms.resize(end, empty);
            }
            ReserveFor(&slots, valueSlots);
            ReserveFor(&heads, 1);
            ReserveFor(&defaultBlock.members, 1);
            std::vector<UniformRecord> made(static_cast<size_t>(elements), h);
            byKey_.emplace(name, recordNumber);
            for (int32_t e = 0; e < elements; ++e) {
                made[e].head = e == 0 ? 1 : 0;
                made[e].elementIndex = e;
                made[e].firstSlot = h.firstSlot + e * slotsPerElement;
                uniforms[recordNumber + e] = std::move(made[e]);
            }
        } catch (const std::exception&) {
            return false;
        }
        longestName = std::max<uint32_t>(longestName, static_cast<uint32_t>(name.size() + 1));
        heads.push_back(static_cast<uint32_t>(recordNumber));
        UniformStorageSlot slot;
        slot.kind = kind;
        slot.components = components;
        for (uint64_t k = 0; k < valueSlots; ++k) {
            slot.firstOfUniform = k == 0 ? 1 : 0;
            slots.push_back(slot);
        }
        defaultBlock.members.push_back(recordNumber);
        number = recordNumber;
        changed = 1;
    }
    UniformRecord* h = Record(number);
    if (h == nullptr) return false;
    for (int32_t e = 0; e < h->elementCount; ++e) {
        if (UniformRecord* r = Record(number + e)) r->MarkStage(stage);
    }
    if (ValidStage(stage) && defaultBlock.stageSlots[stage] == -1) {
        defaultBlock.SetStageSlot(stage, static_cast<int32_t>(stageBlockCounts[stage]++));
    }
    return true;
}

void UniformManager::RebuildUniformKeys() {
    byKey_.clear();
    longestName = 0;
    for (size_t i = 0; i < uniforms.size(); ++i) {
        if (uniforms[i].present && uniforms[i].elementIndex == 0) {
            byKey_.emplace(uniforms[i].key, indexBase + static_cast<int32_t>(i));
            longestName =
                std::max<uint32_t>(longestName, static_cast<uint32_t>(uniforms[i].key.size() + 1));
        }
    }
}

bool UniformManager::RebuildBlockNames() {
    blockNames_.clear();
    for (int32_t b = 0; b < blockCount; ++b) {
        if (!blockNames_.emplace(blocks[b].name, b).second) return false;
    }
    return true;
}

int32_t UniformManager::AddUniformBlock(int32_t stage, const std::string& name, int32_t nameLength,
                                        int32_t* blockIndex, int32_t arrayIndex) {
    const std::string text = arrayIndex >= 0 ? name + "[" + std::to_string(arrayIndex) + "]"
                             : nameLength >= 0 && static_cast<size_t>(nameLength) < name.size()
                                 ? name.substr(0, static_cast<size_t>(nameLength))
                                 : name;
    auto found = blockNames_.find(text);
    int32_t index = found != blockNames_.end() ? found->second : -1;
    *blockIndex = index;
    if (index < 0 && arrayIndex > 0) {
        // Elements register in order: a new element after a closed one is
        // refused (a missing earlier element counts as open).
        auto earlier = blockNames_.find(name + "[" + std::to_string(arrayIndex - 1) + "]");
        if (earlier != blockNames_.end() && earlier->second >= 0 &&
            blocks[earlier->second].closed) {
            return 0;
        }
    }
    const bool created = index < 0;
    if (created) {
        if (blockCount >= kBlockCount) return 0;
        if (ValidStage(stage) && stageBlockCounts[stage] >= stageBlockLimits[stage]) return 0;
        try {
            blockNames_[text] = blockCount;
        } catch (const std::exception&) {
            return 0;
        }
        index = blockCount++;
    }
    UniformBlockRecord& block = blocks[index];
    if (!block.defined) {
        block.name = text;
        block.nameLength = static_cast<int32_t>(text.size());
    }
    block.used = 1;
    *blockIndex = index;
    return 1;
}

int32_t UniformManager::AddUniformBlockLayout(int32_t stage, const std::string& name,
                                              int32_t nameLength, int32_t* blockIndex,
                                              int32_t dataSize, int32_t arrayIndex,
                                              uint8_t binding) {
    const int32_t result = AddUniformBlock(stage, name, nameLength, blockIndex, arrayIndex);
    if (result == 0) return 0;
    UniformBlockRecord* block = Block(*blockIndex);
    if (block != nullptr) {
        block->dataSize = dataSize;
        if (binding != 255) block->binding = binding;
    }
    return result;
}

void UniformManager::CloseDefinedBlocks() {
    for (UniformBlockRecord& block : blocks) {
        if (block.defined) block.closed = 1;
    }
}

int32_t UniformManager::GetStageBlockSlot(int32_t stage, int32_t blockIndex) const {
    if (!ValidStage(stage)) return -1;
    const UniformBlockRecord* block = const_cast<UniformManager*>(this)->Block(blockIndex);
    return block != nullptr ? block->stageSlots[stage] : -1;
}

void UniformManager::AddAtomicCounter(int32_t stage, const UniformRecord& h, uint32_t activeIndex) {
    const uint8_t binding = h.atomicBinding;
    const uint32_t bytes = 4u * static_cast<uint32_t>(std::max(h.elementCount, 1));
    size_t i = 0;
    while (i < atomicBuffers.size() && atomicBuffers[i].binding != binding) ++i;
    if (i == atomicBuffers.size()) {
        // Buffer indices are kept in 8 bits.
        if (atomicBuffers.size() >= 256) return;
        atomicBuffers.push_back({binding, bytes, 1, {activeIndex}});
    } else {
        AtomicCounterBuffer& buffer = atomicBuffers[i];
        buffer.activeCounters += 1;
        buffer.dataSize += bytes;
        buffer.activeIndices.push_back(activeIndex);
    }
    if (ValidStage(stage)) {
        atomicStageBuffers[stage][static_cast<uint32_t>(i)] = binding;
        std::vector<uint32_t>& bindings = atomicStageBindings[stage];
        if (std::find(bindings.begin(), bindings.end(), binding) == bindings.end()) {
            bindings.push_back(binding);
        }
    }
    atomicCounterBuffers[static_cast<int32_t>(activeIndex)] = static_cast<int32_t>(i);
    atomicCountersChanged = 1;
}

void UniformManager::SetBlockOffset(int32_t recordNumber, int32_t offset) {
    if (UniformRecord* u = RecordByNumber(recordNumber)) u->blockOffset = offset;
}

int32_t UniformManager::GetUniformLocation(const std::string& name) const {
    if (name.empty()) return -1;
    std::string base = name;
    int64_t n = 0;
    if (name.back() == ']' && (!SplitArraySuffix(name, &base, &n) || n < 0)) return -1;
    int32_t number = RecordNumberOf(base);
    // An outer element of an array of arrays is a uniform of its own, and
    // its name stands for its first element ("u[1]" of float u[2][3]).
    if (number < indexBase && base != name) {
        number = RecordNumberOf(name);
        n = 0;
    }
    if (number < indexBase) return -1;
    const UniformRecord* r = Record(number - indexBase);
    if (r == nullptr || r->blockIndex != -1 || r->glType == kGlAtomicCounter) return -1;
    // A program's inactive record (an element of a structure array past the
    // last one read) has no location; the built-in records keep theirs.
    if (n >= r->ActiveElements() || (indexBase != 0 && !r->IsActive())) return -1;
    return r->baseIndex + static_cast<int32_t>(n);
}

int32_t UniformManager::GetSubroutineUniformLocation(int32_t stage, const std::string& name) const {
    if (!ValidStage(stage) || name.empty()) return -1;
    const SubroutineNameMap& names = subroutineAreas[stage].uniformNames;
    std::string key = name;
    int64_t n = 0;
    if (name.find('[') != std::string::npos) {
        std::string base;
        if (!SplitArraySuffix(name, &base, &n) || n < 0 || n > INT32_MAX) return -1;
        key = base + "[0]";
    }
    int32_t v = names.Find(key);
    // A bare array name stands for its first element, and an outer element
    // of an array of arrays ("c[1]" of c[2][3]) for its first inner one.
    if (v < 0) {
        v = names.Find(name + "[0]");
        n = 0;
    }
    return v >= 0 ? v + static_cast<int32_t>(n) : -1;
}

int32_t UniformManager::GetSubroutineIndex(int32_t stage, const std::string& name) const {
    if (!ValidStage(stage)) return -1;
    return subroutineAreas[stage].functionNames.Find(name);
}

const UniformRecord* UniformManager::FirstElementByOrdinal(uint32_t ordinal,
                                                           const std::set<int32_t>* onlyNumbers,
                                                           uint32_t* counted) const {
    uint32_t seen = 0;
    for (size_t i = 0; i < uniforms.size(); ++i) {
        const UniformRecord& r = uniforms[i];
        if (!r.present || r.elementIndex != 0) continue;
        if (onlyNumbers != nullptr &&
            onlyNumbers->count(indexBase + static_cast<int32_t>(i)) == 0) {
            continue;
        }
        if (seen++ == ordinal) return &r;
    }
    if (counted != nullptr) *counted = seen;
    return nullptr;
}

uint32_t UniformManager::CountActiveUniforms(const std::set<int32_t>* onlyNumbers) const {
    uint32_t count = 0;
    FirstElementByOrdinal(UINT32_MAX, onlyNumbers, &count);
    return count;
}

int32_t UniformManager::GetActiveUniformByOrdinal(uint32_t ordinal, int32_t bufSize,
                                                  int32_t* length, int32_t* size, uint32_t* type,
                                                  char* name,
                                                  const std::set<int32_t>* onlyNumbers) const {
    const UniformRecord* found = FirstElementByOrdinal(ordinal, onlyNumbers, nullptr);
    if (found == nullptr) return 3;
    const size_t nameLength = found->key.size();
    if (length != nullptr) {
        *length = bufSize <= 0 ? 0
                               : static_cast<int32_t>(std::min<size_t>(
                                     nameLength, static_cast<size_t>(bufSize) - 1));
    }
    if (size != nullptr) *size = found->ActiveElements();
    if (type != nullptr) *type = static_cast<uint32_t>(found->glType);
    if (name != nullptr && bufSize > 0) {
        const size_t n = std::min<size_t>(nameLength + 1, static_cast<size_t>(bufSize));
        std::memcpy(name, found->key.c_str(), n);
        name[bufSize - 1] = '\0';
    }
    return 0;
}

void UniformManager::ZeroUnsetUniforms() {
    for (UniformRecord& r : uniforms) {
        if (!r.present || r.locked != -1) continue;
        for (int32_t k = 0; k < r.rows; ++k) {
            const size_t at = static_cast<size_t>(r.firstSlot) + static_cast<size_t>(k);
            if (r.firstSlot < 0 || at >= slots.size()) break;
            std::memset(slots[at].current, 0, sizeof(slots[at].current));
        }
        r.locked = 0;
    }
}

void UniformManager::PruneInactiveUniforms() {
    // The new head-list position of each old one, -1 for a pruned head.
    std::vector<int32_t> renumbered;
    renumbered.reserve(heads.size());
    size_t p = 0;
    for (const UniformRecord& r : uniforms) {
        if (!r.present || r.elementIndex != 0) continue;
        if (p >= heads.size()) break;
        if (r.activeMark != 0) {
            renumbered.push_back(static_cast<int32_t>(p++));
            continue;
        }
        renumbered.push_back(-1);
        heads.erase(heads.begin() + static_cast<std::ptrdiff_t>(p));
        if (uniformCount > 0) uniformCount -= 1;
    }
    // Atomic counters are known by their head-list position: follow the
    // pruning, so that they keep naming the same uniforms.
    auto moved = [&](int64_t old) {
        return old >= 0 && old < static_cast<int64_t>(renumbered.size()) ? renumbered[old] : -1;
    };
    std::map<int32_t, int32_t> counters;
    for (const auto& [counter, buffer] : atomicCounterBuffers) {
        if (const int32_t now = moved(counter); now >= 0) counters.emplace(now, buffer);
    }
    atomicCounterBuffers.swap(counters);
    for (AtomicCounterBuffer& buffer : atomicBuffers) {
        size_t kept = 0;
        for (uint32_t index : buffer.activeIndices) {
            if (const int32_t now = moved(index); now >= 0) {
                buffer.activeIndices[kept++] = static_cast<uint32_t>(now);
            }
        }
        buffer.activeIndices.resize(kept);
        buffer.activeCounters = static_cast<uint32_t>(kept);
    }
}

void UniformManager::AssignSamplerSlot(int32_t recordIndex, int32_t stage, int32_t formatClass) {
    if (!ValidStage(stage)) return;
    int32_t count = 0;
    SamplerBindingEntry* entry = nullptr;
    for (SamplerBindingEntry& e : imageSlots) {
        if (e.stages[stage].slot != -1) ++count;
        if (e.record == recordIndex && entry == nullptr) entry = &e;
    }
    if (entry != nullptr && entry->stages[stage].slot == -1) {
        entry->stages[stage].slot = count;
        return;
    }
    SamplerBindingEntry added;
    added.record = recordIndex;
    added.formatClass = formatClass;
    added.stages[stage].slot = count;
    imageSlots.push_back(added);
}

bool UniformManager::HasContent() const {
    if (!heads.empty()) return true;
    for (const StageSubroutineArea& area : subroutineAreas) {
        if (!area.uniforms.empty()) return true;
    }
    return false;
}

uint32_t BuiltinUniformGroup(int32_t id) {
    if (id < 0 || id > 298) return 0;
    switch (id) {
        case 0:
        case 11:
        case 12:
        case 23:
        case 34:
            return 0x800;
        case 1:
        case 13:
        case 24:
        case 35:
            return 0x1000;
        case 2:
        case 14:
        case 25:
        case 36:
            return 0x2000;
        case 3:
        case 15:
        case 26:
        case 37:
            return 0x4000;
        case 45:
            return 0x1000000;
        case 46:
        case 47:
        case 48:
            return 0x200;
        case 49:
            return 0x800000;
        case 50:
            return 0x80000;
        case 78:
            return 0x40;
        case 86:
        case 94:
        case 102:
        case 110:
            return 0x20000;
        case 118:
        case 126:
        case 134:
        case 142:
            return 0x40000;
        case 150:
            return 0x80;
        default:
            break;
    }
    if (id >= 58 && id <= 61) return 0x100000;
    if (id >= 62 && id <= 64) return 0x200000;
    if (id >= 65 && id <= 74) return 0x4;
    if (id >= 75 && id <= 77) return 0x10;
    if (id >= 151 && id <= 154) return 0x100;
    if (id >= 155 && id <= 298) return (id - 155) % 18 < 12 ? 0x8 : 0x20;
    return 0;
}

void InitBuiltinManager(UniformManager* manager, GLContext* context) {
    *manager = UniformManager();
    manager->indexBase = 0;
    manager->owner = context;
    // Made in place rather than copied from an empty model: the table is
    // large and made for every context.
    manager->uniforms.resize(UniformManager::kBuiltinRecords);
    for (UniformRecord& record : manager->uniforms) record.present = 0;
}

void UniformManager::MarkUsedBlocksActive() {
    for (UniformBlockRecord& block : blocks) {
        if (block.used == 1) block.active = 1;
    }
}

int32_t UniformManager::FindSubroutineUniform(int32_t stage, const std::string& name) const {
    return GetSubroutineUniformLocation(stage, name);
}

int32_t UniformManager::FindSubroutineFunction(int32_t stage, const std::string& name) const {
    return GetSubroutineIndex(stage, name);
}

void UniformManager::AddSubroutineUniform(int32_t stage,
                                          std::unique_ptr<SubroutineUniformEntry> entry,
                                          const std::vector<int32_t>& arraySizes) {
    if (stage < 0 || stage > 5) return;
    StageSubroutineArea& area = subroutineAreas[stage];
    if (arraySizes.size() > 1)
        area.uniformNames.AddArrayOfArrays(entry->name, entry->firstSlot, arraySizes);
    else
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
