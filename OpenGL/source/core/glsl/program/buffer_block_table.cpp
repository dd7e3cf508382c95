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

// Bytes between the elements of an array of at least two elements (a
// double element takes two registers per column), 0 for anything else.
int32_t ArrayStride(const VariableDescriptor& d) {
    const int32_t elements = ElementsOf(d);
    if (!d.isArray || elements < 2) return 0;
    const int32_t registers = RegistersPerElement(d);
    return 16 * (IsDouble(d) ? registers * 2 : registers);
}

// Bytes from the register of layout word 0 to that of word `n`, as the
// block's layout placed them; 0 without such a word.
int32_t LayoutDistance(const std::vector<uint32_t>& words, size_t n) {
    if (n == 0 || n >= words.size()) return 0;
    return (static_cast<int32_t>(words[n] & 0xFFFFFF) - static_cast<int32_t>(words[0] & 0xFFFFFF)) *
           4;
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
                                   const VariableRecord& topLevelMember) {
    if (blockIndex < 0 || blockIndex >= static_cast<int32_t>(blocks.size()) ||
        blocks[blockIndex].used == 0) {
        return false;
    }
    const VariableDescriptor& d = record.descriptor;
    BufferVariableEntry member;
    member.name = name;
    member.glType = record.glType;
    member.elementCount = d.elementCount;
    member.offset =
        record.layoutWords.empty() ? 0 : static_cast<int32_t>(record.layoutWords[0] & 0xFFFFFF) * 4;
    // Strides as the block's layout placed the words (std430 packs arrays
    // of scalars and of two-component vectors tighter than 16 bytes), which
    // is how the shader reads them.
    member.arrayStride = ArrayStride(d);
    const size_t step = static_cast<size_t>(std::max(RegistersPerElement(d), 1));
    if (member.arrayStride != 0 && LayoutDistance(record.layoutWords, step) > 0)
        member.arrayStride = LayoutDistance(record.layoutWords, step);
    member.rowMajor = d.rowMajor;
    if (d.rows >= 2) member.matrixStride = LayoutDistance(record.layoutWords, 1);
    member.topLevelElementCount = topLevelMember.descriptor.elementCount;
    // The layout words list the variable in every element of the top-level
    // member, the innermost level counting fastest: one element of the
    // top-level array on is the words of one element on.
    member.topLevelStride = ArrayStride(topLevelMember.descriptor);
    const size_t topElements =
        static_cast<size_t>(std::max(ElementsOf(topLevelMember.descriptor), 1));
    const size_t perTopElement = record.layoutWords.size() / topElements;
    if (member.topLevelStride != 0 && record.layoutWords.size() % topElements == 0 &&
        LayoutDistance(record.layoutWords, perTopElement) > 0)
        member.topLevelStride = LayoutDistance(record.layoutWords, perTopElement);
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
