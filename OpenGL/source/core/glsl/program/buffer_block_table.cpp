#include "OpenGL/source/core/glsl/program/buffer_block_table.h"

#include <algorithm>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"

namespace {

bool IsDouble(const VariableDescriptor& d) {
    return d.componentType == kTypeGlDouble || d.componentType == kTypeDouble;
}

// Elements of an array (double descriptors count them twice).
int32_t ElementsOf(const VariableDescriptor& d) {
    return IsDouble(d) ? d.elementCount / 2 : d.elementCount;
}

// Bytes between the elements of an array of at least `elements` >= 2
// elements (a double element takes two registers per column), 0 for
// anything else.
int32_t ArrayStride(const VariableDescriptor& d, int32_t elements) {
    if (!d.isArray || elements < 2) return 0;
    const int32_t registers = RegistersPerElement(d);
    return 16 * (IsDouble(d) ? registers * 2 : registers);
}

// Bytes from the register of layout word `from` to that of word `to`, as
// the block's layout placed them; 0 without such words.
int32_t LayoutDistance(const std::vector<uint32_t>& words, size_t from, size_t to) {
    if (to <= from || to >= words.size()) return 0;
    return (static_cast<int32_t>(words[to] & 0xFFFFFF) -
            static_cast<int32_t>(words[from] & 0xFFFFFF)) *
           4;
}

// Elements of the outermost dimension of an array (0 for one sized by
// its buffer), those of the whole array when its dimensions are not known.
int32_t TopLevelElements(const VariableRecord& r) {
    if (r.arraySizes.empty()) return ElementsOf(r.descriptor);
    return std::max(r.arraySizes[0], 0);
}

}  // namespace

bool BufferBlockTable::AssignIndex(int32_t stage, const std::string& name, int32_t* index,
                                   int32_t dataSize, int32_t instanceIndex, uint8_t binding) {
    if (stage < 0 || stage >= kStageCount) return false;
    const std::string key =
        instanceIndex >= 0 ? name + "[" + std::to_string(instanceIndex) + "]" : name;
    std::vector<int32_t>& stageList = stageBlocks[stage];
    int32_t at = names.FindExact(key.c_str());
    if (at >= 0 && static_cast<size_t>(at) < blocks.size()) {
        if (std::find(stageList.begin(), stageList.end(), at) == stageList.end()) {
            blocks[at].stagePosition[stage] = static_cast<int32_t>(stageList.size());
            stageList.push_back(at);
        }
    } else {
        if (static_cast<int32_t>(blocks.size()) >= kBlockLimit ||
            stageList.size() >= stageLimits[stage]) {
            return false;
        }
        at = static_cast<int32_t>(blocks.size());
        BufferVariableTable block;
        block.name = key;
        block.dataSize = dataSize;
        block.used = 1;
        block.stagePosition[stage] = static_cast<int32_t>(stageList.size());
        blocks.push_back(std::move(block));
        names.Insert(key, at, false);
        stageList.push_back(at);
    }
    if (binding != 255) blocks[at].binding = binding;
    inUse = 1;
    *index = at;
    return true;
}

void BufferBlockTable::Clear() {
    blocks.clear();
    names.indexByName.clear();
    names.maxNameLength = 0;
    for (std::vector<int32_t>& list : stageBlocks) list.clear();
    inUse = 0;
}

bool BufferBlockTable::AddVariable(int32_t stage, int32_t blockIndex, const std::string& name,
                                   const BufferVariableRecord& record,
                                   const VariableRecord& topLevelMember, size_t firstWord) {
    if (blockIndex < 0 || blockIndex >= static_cast<int32_t>(blocks.size()) ||
        blocks[blockIndex].used == 0) {
        return false;
    }
    const VariableDescriptor& d = record.descriptor;
    const std::vector<uint32_t>& words = record.layoutWords;
    // An array of arrays is listed by its innermost arrays.
    int32_t outer = 1;
    for (size_t k = 0; k + 1 < record.arraySizes.size(); ++k)
        outer *= std::max(record.arraySizes[k], 1);
    BufferVariableEntry member;
    member.name = name;
    member.glType = record.glType;
    member.elementCount = d.elementCount / outer;
    member.offset =
        firstWord < words.size() ? static_cast<int32_t>(words[firstWord] & 0xFFFFFF) * 4 : 0;
    // Strides as the block's layout placed the words (std430 packs arrays
    // of scalars and of two-component vectors tighter than 16 bytes), which
    // is how the shader reads them.
    member.arrayStride = ArrayStride(d, ElementsOf(d) / outer);
    const size_t step = static_cast<size_t>(std::max(RegistersPerElement(d), 1));
    if (member.arrayStride != 0 && LayoutDistance(words, firstWord, firstWord + step) > 0)
        member.arrayStride = LayoutDistance(words, firstWord, firstWord + step);
    member.rowMajor = d.rowMajor;
    if (d.rows >= 2) member.matrixStride = LayoutDistance(words, firstWord, firstWord + 1);
    // The layout words list the variable in every element of the top-level
    // member, the innermost level counting fastest: one element of the
    // top-level array on is the words of one element on.
    const int32_t topElements = TopLevelElements(topLevelMember);
    member.topLevelElementCount = topElements;
    const int32_t allTopElements = std::max(ElementsOf(topLevelMember.descriptor), 1);
    const int32_t perTopElement = std::max(allTopElements / std::max(topElements, 1), 1);
    member.topLevelStride = ArrayStride(topLevelMember.descriptor, topElements) * perTopElement;
    const size_t topCount = static_cast<size_t>(std::max(topElements, 1));
    const size_t wordsPerTopElement = words.size() / topCount;
    if (member.topLevelStride != 0 && words.size() % topCount == 0 &&
        LayoutDistance(words, firstWord, firstWord + wordsPerTopElement) > 0)
        member.topLevelStride = LayoutDistance(words, firstWord, firstWord + wordsPerTopElement);
    const uint32_t stageBit = stage >= 0 && stage < 32 ? 1u << stage : 0;
    for (BufferVariableEntry& existing : blocks[blockIndex].members) {
        if (existing.name != name) continue;
        if (existing.glType != member.glType || existing.elementCount != member.elementCount ||
            existing.offset != member.offset || existing.arrayStride != member.arrayStride ||
            existing.rowMajor != member.rowMajor) {
            return false;
        }
        existing.stageMask |= stageBit;
        return true;
    }
    member.stageMask = stageBit;
    blocks[blockIndex].members.push_back(std::move(member));
    return true;
}
