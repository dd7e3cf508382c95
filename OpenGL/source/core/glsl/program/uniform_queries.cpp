#include "OpenGL/source/core/glsl/program/uniform_queries.h"

#include <GL/glext.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int32_t kStageCount = 6;

// n = min(length, bufSize - 1) characters and a NUL; *length = n.
void CopyName(const std::string& text, int32_t bufSize, int32_t* length, char* buffer) {
    const int32_t n =
        bufSize <= 0 ? 0 : std::min<int32_t>(static_cast<int32_t>(text.size()), bufSize - 1);
    if (buffer != nullptr && bufSize >= 1) {
        std::memcpy(buffer, text.data(), static_cast<size_t>(n));
        buffer[n] = '\0';
    }
    if (length != nullptr) *length = n;
}

// A record that an active uniform index names: an active first element.
bool IsActiveUniform(const UniformRecord& record) {
    return record.present != 0 && record.elementIndex == 0 && record.activeMark != 0;
}

// The block-qualified name of a member of a block array element with the
// element's index removed ("U[1].g" gives "U.g"); empty for every other
// record.
std::string BlockArrayMemberName(const UniformRecord& record) {
    const std::string& qualified = record.reportedName;
    const size_t dot = qualified.find('.');
    const size_t bracket = qualified.find('[');
    if (dot == std::string::npos || bracket == std::string::npos || bracket > dot) return {};
    return qualified.substr(0, bracket) + qualified.substr(dot);
}

// The active uniform index of every record (-1 for one that holds none), in
// location order. The members of a block array's elements share one index
// per member, the one of its earliest active element.
std::vector<int32_t> ActiveNumbers(const UniformManager& manager) {
    std::vector<int32_t> numbers(manager.uniforms.size(), -1);
    std::unordered_map<std::string, int32_t> members;
    int32_t next = 0;
    for (size_t i = 0; i < manager.uniforms.size(); ++i) {
        const UniformRecord& record = manager.uniforms[i];
        if (!IsActiveUniform(record)) continue;
        const std::string member = BlockArrayMemberName(record);
        if (!member.empty()) {
            const auto [seen, added] = members.emplace(member, next);
            if (!added) {
                numbers[i] = seen->second;
                continue;
            }
        }
        numbers[i] = next++;
    }
    return numbers;
}

// The records the active uniform indices name, in index order (as
// GL_ACTIVE_UNIFORMS counts them).
std::vector<const UniformRecord*> FirstElements(const UniformManager& manager) {
    const std::vector<int32_t> numbers = ActiveNumbers(manager);
    std::vector<const UniformRecord*> first;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] == static_cast<int32_t>(first.size())) first.push_back(&manager.uniforms[i]);
    }
    return first;
}

bool IsAtomicCounter(const UniformRecord& record) {
    return static_cast<uint32_t>(record.glType) == GL_UNSIGNED_INT_ATOMIC_COUNTER;
}

// The value of one uniform parameter; false for a name not handled.
bool UniformParameter(const UniformManager& manager, uint32_t index, const UniformRecord& r,
                      GLenum pname, int32_t* value) {
    const bool inBlock = r.blockIndex >= 0;
    switch (pname) {
        case GL_UNIFORM_TYPE:
            *value = r.glType;
            return true;
        case GL_UNIFORM_SIZE:
            *value = r.ActiveElements();
            return true;
        case GL_UNIFORM_NAME_LENGTH:
            *value = static_cast<int32_t>(ReportedUniformName(r).size()) + 1;
            return true;
        case GL_UNIFORM_BLOCK_INDEX:
            *value = r.blockIndex;
            return true;
        case GL_UNIFORM_OFFSET:
            *value = IsAtomicCounter(r) ? r.atomicOffset : r.blockOffset;
            return true;
        case GL_UNIFORM_ARRAY_STRIDE:
            *value = inBlock ? r.arrayStride : IsAtomicCounter(r) ? (r.isArray ? 4 : 0) : -1;
            return true;
        case GL_UNIFORM_MATRIX_STRIDE:
            *value = inBlock ? MatrixStrideOf(static_cast<uint32_t>(r.glType), r.rowMajor != 0)
                     : IsAtomicCounter(r) ? 0
                                          : -1;
            return true;
        case GL_UNIFORM_IS_ROW_MAJOR:
            *value = r.rowMajor != 0 ? 1 : 0;
            return true;
        case GL_UNIFORM_ATOMIC_COUNTER_BUFFER_INDEX: {
            auto found = manager.atomicCounterBuffers.find(static_cast<int32_t>(index));
            *value = found != manager.atomicCounterBuffers.end() ? found->second : -1;
            return true;
        }
        default:
            return false;
    }
}

// The glGetActiveUniformsiv answer of the ordinal-th built-in state uniform
// the program reads: its type, size and name length as glGetActiveUniform
// reports them, the rest as for a uniform outside any block that is no
// atomic counter.
bool BuiltinParameter(const UniformManager& manager, const UniformManager& builtins,
                      uint32_t ordinal, GLenum pname, int32_t* value) {
    int32_t length = 0;
    int32_t size = 0;
    uint32_t type = 0;
    builtins.GetActiveUniformByOrdinal(ordinal, INT32_MAX, &length, &size, &type, nullptr,
                                       &manager.stateIds);
    switch (pname) {
        case GL_UNIFORM_TYPE:
            *value = static_cast<int32_t>(type);
            return true;
        case GL_UNIFORM_SIZE:
            *value = size;
            return true;
        case GL_UNIFORM_NAME_LENGTH:
            *value = length + 1;
            return true;
        default: {
            const UniformRecord outside;
            return UniformParameter(manager, UINT32_MAX, outside, pname, value);
        }
    }
}

// The block's active uniforms by their numbers among the active first
// elements in location order; `emit` sees each.
template <typename F>
void ForEachBlockUniform(const UniformManager& manager, int32_t blockIndex, F&& emit) {
    const std::vector<int32_t> numbers = ActiveNumbers(manager);
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] >= 0 && manager.uniforms[i].blockIndex == blockIndex) emit(numbers[i]);
    }
}

// A buffer variable index split into its block and its position there.
bool SplitBufferVariableIndex(const BufferBlockTable& table, uint32_t index,
                              const BufferVariableEntry** variable) {
    uint64_t remaining = index;
    for (const BufferVariableTable& block : table.blocks) {
        if (remaining < block.members.size()) {
            *variable = &block.members[remaining];
            return true;
        }
        remaining -= block.members.size();
    }
    return false;
}

int32_t FirstVariableOf(const BufferBlockTable& table, int32_t blockIndex) {
    int32_t first = 0;
    for (int32_t b = 0; b < blockIndex; ++b) {
        first += static_cast<int32_t>(table.blocks[b].members.size());
    }
    return first;
}

}  // namespace

int32_t MatrixStrideOf(uint32_t glType, bool rowMajor) {
    switch (glType) {
        case GL_FLOAT_MAT2:
        case GL_FLOAT_MAT3:
        case GL_FLOAT_MAT4:
        case GL_FLOAT_MAT2x3:
        case GL_FLOAT_MAT2x4:
        case GL_FLOAT_MAT3x2:
        case GL_FLOAT_MAT3x4:
        case GL_FLOAT_MAT4x2:
        case GL_FLOAT_MAT4x3:
            return 16;
        default:
            break;
    }
    // Double matrices: the vectors are the columns (as long as the row
    // count) or, row-major, the rows (as long as the column count).
    int32_t columns = 0, rows = 0;
    switch (glType) {
        case GL_DOUBLE_MAT2:
            columns = 2, rows = 2;
            break;
        case GL_DOUBLE_MAT3:
            columns = 3, rows = 3;
            break;
        case GL_DOUBLE_MAT4:
            columns = 4, rows = 4;
            break;
        case GL_DOUBLE_MAT2x3:
            columns = 2, rows = 3;
            break;
        case GL_DOUBLE_MAT2x4:
            columns = 2, rows = 4;
            break;
        case GL_DOUBLE_MAT3x2:
            columns = 3, rows = 2;
            break;
        case GL_DOUBLE_MAT3x4:
            columns = 3, rows = 4;
            break;
        case GL_DOUBLE_MAT4x2:
            columns = 4, rows = 2;
            break;
        case GL_DOUBLE_MAT4x3:
            columns = 4, rows = 3;
            break;
        default:
            return 0;
    }
    const int32_t vectorLength = rowMajor ? columns : rows;
    return vectorLength >= 3 ? 32 : 16;
}

std::string ReportedUniformName(const UniformRecord& record) {
    const std::string member = BlockArrayMemberName(record);
    const std::string& name = member.empty() ? record.key : member;
    return record.isArray ? name + "[0]" : name;
}

uint32_t CountBuiltinUniforms(const UniformManager& manager, const UniformManager* builtins) {
    if (builtins == nullptr || manager.stateIds.empty()) return 0;
    return builtins->CountActiveUniforms(&manager.stateIds);
}

int32_t GetActiveUniform(const UniformManager& manager, uint32_t index, int32_t bufSize,
                         int32_t* length, int32_t* size, uint32_t* type, char* name,
                         const UniformManager* builtins) {
    const std::vector<const UniformRecord*> first = FirstElements(manager);
    if (index >= first.size()) {
        // Past the program's own uniforms come the built-in state uniforms
        // this program reads, in the built-in manager's record order.
        if (CountBuiltinUniforms(manager, builtins) == 0) return kUniformQueryInvalidValue;
        const uint32_t ordinal = index - static_cast<uint32_t>(first.size());
        return builtins->GetActiveUniformByOrdinal(ordinal, bufSize, length, size, type, name,
                                                   &manager.stateIds) == 0
                   ? kUniformQueryOk
                   : kUniformQueryInvalidValue;
    }
    const UniformRecord& record = *first[index];
    CopyName(ReportedUniformName(record), bufSize, length, name);
    if (size != nullptr) *size = record.ActiveElements();
    if (type != nullptr) *type = static_cast<uint32_t>(record.glType);
    return kUniformQueryOk;
}

int32_t GetActiveUniformsiv(const UniformManager& manager, int32_t count, const uint32_t* indices,
                            GLenum pname, int32_t* params, const UniformManager* builtins) {
    if (indices == nullptr || count < 0 || params == nullptr) return kUniformQueryInvalidValue;
    const std::vector<const UniformRecord*> first = FirstElements(manager);
    // The indices past the program's own name the built-in state uniforms
    // it reads, as glGetActiveUniform numbers them.
    const uint64_t known = first.size() + CountBuiltinUniforms(manager, builtins);
    for (int32_t k = 0; k < count; ++k) {
        if (indices[k] >= known) return kUniformQueryInvalidValue;
    }
    int32_t status = kUniformQueryOk;
    for (int32_t k = 0; k < count; ++k) {
        const bool answered =
            indices[k] < first.size()
                ? UniformParameter(manager, indices[k], *first[indices[k]], pname, &params[k])
                : BuiltinParameter(manager, *builtins,
                                   indices[k] - static_cast<uint32_t>(first.size()), pname,
                                   &params[k]);
        if (!answered) status = kUniformQueryInvalidEnum;
    }
    return status;
}

int32_t GetActiveUniformName(const UniformManager& manager, uint32_t index, int32_t bufSize,
                             int32_t* length, char* name) {
    if (bufSize <= 0) return kUniformQueryInvalidValue;
    const std::vector<const UniformRecord*> first = FirstElements(manager);
    if (index >= first.size()) return kUniformQueryInvalidValue;
    CopyName(ReportedUniformName(*first[index]), bufSize, length, name);
    return kUniformQueryOk;
}

std::vector<const UniformRecord*> ActiveUniformResources(const UniformManager& manager) {
    return FirstElements(manager);
}

int32_t LongestActiveUniformName(const UniformManager& manager) {
    size_t longest = 0;
    bool any = false;
    for (const UniformRecord* record : FirstElements(manager)) {
        longest = std::max(longest, ReportedUniformName(*record).size());
        any = true;
    }
    return any ? static_cast<int32_t>(longest) + 1 : 0;
}

int32_t GetActiveIndex(const UniformManager& manager, int32_t location) {
    const int64_t at = static_cast<int64_t>(location) - manager.firstIndex;
    if (location < 0 || at < 0 || at >= static_cast<int64_t>(manager.uniforms.size())) return -1;
    return ActiveNumbers(manager)[static_cast<size_t>(at)];
}

int32_t GetAtomicCounterBufferParameter(const UniformManager& manager, uint32_t bufferIndex,
                                        GLenum pname, int32_t* values, int32_t* count) {
    if (bufferIndex >= manager.atomicBuffers.size()) return kUniformQueryInvalidValue;
    const AtomicCounterBuffer& buffer = manager.atomicBuffers[bufferIndex];
    auto referencedBy = [&](int32_t stage) {
        *values = manager.atomicStageBuffers[stage].count(bufferIndex) != 0 ? 1 : 0;
        return kUniformQueryOk;
    };
    switch (pname) {
        case GL_ATOMIC_COUNTER_BUFFER_BINDING:
            *values = buffer.binding;
            return kUniformQueryOk;
        case GL_ATOMIC_COUNTER_BUFFER_DATA_SIZE:
            *values = static_cast<int32_t>(buffer.dataSize);
            return kUniformQueryOk;
        case GL_ATOMIC_COUNTER_BUFFER_ACTIVE_ATOMIC_COUNTERS:
            *values = static_cast<int32_t>(buffer.GetActiveCounterCount());
            return kUniformQueryOk;
        case GL_ATOMIC_COUNTER_BUFFER_ACTIVE_ATOMIC_COUNTER_INDICES:
            for (size_t i = 0; i < buffer.activeIndices.size(); ++i) {
                values[i] = static_cast<int32_t>(buffer.activeIndices[i]);
            }
            if (count != nullptr) *count = static_cast<int32_t>(buffer.activeIndices.size());
            return kUniformQueryOk;
        case GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_VERTEX_SHADER:
            return referencedBy(0);
        case GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_TESS_CONTROL_SHADER:
            return referencedBy(1);
        case GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_TESS_EVALUATION_SHADER:
            return referencedBy(2);
        case GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_GEOMETRY_SHADER:
            return referencedBy(3);
        case GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_FRAGMENT_SHADER:
            return referencedBy(4);
        case GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_COMPUTE_SHADER:
            return referencedBy(5);
        default:
            return kUniformQueryInvalidEnum;
    }
}

int32_t GetActiveUniformBlockiv(const UniformManager& manager, uint32_t blockIndex, GLenum pname,
                                int32_t* params, int32_t* written) {
    if (blockIndex >= static_cast<uint32_t>(UniformManager::kBlockCount) || params == nullptr ||
        manager.blocks[blockIndex].active != 1) {
        return kUniformQueryInvalidValue;
    }
    const UniformBlockRecord& block = manager.blocks[blockIndex];
    const int32_t b = static_cast<int32_t>(blockIndex);
    // The stage of each "referenced by" name, in stage order.
    static constexpr GLenum kReferencedBy[kStageCount] = {
        GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER,
        GL_UNIFORM_BLOCK_REFERENCED_BY_TESS_CONTROL_SHADER,
        GL_UNIFORM_BLOCK_REFERENCED_BY_TESS_EVALUATION_SHADER,
        GL_UNIFORM_BLOCK_REFERENCED_BY_GEOMETRY_SHADER,
        GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER,
        GL_UNIFORM_BLOCK_REFERENCED_BY_COMPUTE_SHADER,
    };
    for (int32_t stage = 0; stage < kStageCount; ++stage) {
        if (pname == kReferencedBy[stage]) {
            params[0] = (block.laidOutByStages >> stage) & 1u;
            return kUniformQueryOk;
        }
    }
    switch (pname) {
        case GL_UNIFORM_BLOCK_BINDING:
            params[0] = block.binding;
            return kUniformQueryOk;
        case GL_UNIFORM_BLOCK_DATA_SIZE:
            params[0] = block.dataSize;
            return kUniformQueryOk;
        case GL_UNIFORM_BLOCK_NAME_LENGTH:
            params[0] = static_cast<int32_t>(block.name.size()) + 1;
            return kUniformQueryOk;
        case GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS: {
            // As many as the index list holds, so that a list sized by this
            // answer takes every index written into it.
            int32_t members = 0;
            ForEachBlockUniform(manager, b, [&](int32_t) { ++members; });
            params[0] = members;
            return kUniformQueryOk;
        }
        case GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES: {
            int32_t next = 0;
            ForEachBlockUniform(manager, b, [&](int32_t number) {
                params[next++] = number;
                if (written != nullptr) ++*written;
            });
            return kUniformQueryOk;
        }
        default:
            return kUniformQueryInvalidEnum;
    }
}

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A name's array suffix: the base name and element of "base[N]" (N read as
// C's "%i" reads it; empty brackets are 0). Without "[" the name is used
// whole with element 0. False for a "[" without "]", an empty base name,
// text other than blanks after the "]" or bracket text that is no number.
bool SplitArraySuffix(const std::string& name, std::string* base, int64_t* element,
                      bool* suffixed) {
    *element = 0;
    *suffixed = false;
    const size_t open = name.rfind('[');
    if (open == std::string::npos) {
        *base = name;
        return true;
    }
    const size_t close = name.rfind(']');
    if (close == std::string::npos || close < open) return false;
    for (size_t i = close + 1; i < name.size(); ++i) {
        if (!IsBlank(name[i])) return false;
    }
    std::string digits = name.substr(open + 1, close - open - 1);
    size_t first = 0;
    while (first < digits.size() && IsBlank(digits[first])) ++first;
    if (first < digits.size()) {
        const char* text = digits.c_str() + first;
        char* stop = nullptr;
        errno = 0;
        const long long value = std::strtoll(text, &stop, 0);
        if (stop == text || errno == ERANGE) return false;
        *element = value;
    }
    size_t baseEnd = 0;
    while (baseEnd < open && !IsBlank(name[baseEnd])) ++baseEnd;
    if (baseEnd == 0) return false;
    *base = name.substr(0, baseEnd);
    *suffixed = true;
    return true;
}

bool ValidStage(int32_t stage) {
    return stage >= 0 && stage < kStageCount;
}

const SubroutineFunctionEntry* FunctionAt(const StageSubroutineArea& area, uint32_t index) {
    for (const auto& function : area.functions) {
        if (static_cast<uint32_t>(function->functionIndex) == index) return function.get();
    }
    return nullptr;
}

int32_t CopySubroutineText(const std::string& text, int32_t bufSize, int32_t* length, char* name) {
    if (name == nullptr) return kSubroutineNoOutput;
    if (bufSize <= 0) {
        if (length != nullptr) *length = 0;
        return 0;
    }
    CopyName(text, bufSize, length, name);
    return 0;
}

}  // namespace

namespace {

// The name of entry `index` of a record list, status 3 past its end.
template <typename List, typename F>
int32_t CopyListName(const List& list, uint32_t index, int32_t bufSize, int32_t* length, char* name,
                     F&& nameOf) {
    if (index >= list.size()) return kUniformQueryInvalidValue;
    CopyName(nameOf(*list[index]), bufSize, length, name);
    return kUniformQueryOk;
}

}  // namespace

int32_t GetSubroutineName(const UniformManager& manager, int32_t stage, uint32_t index,
                          int32_t bufSize, int32_t* length, char* name) {
    if (stage < 0 || stage >= kStageCount) return kUniformQueryInvalidValue;
    return CopyListName(manager.subroutineAreas[stage].functions, index, bufSize, length, name,
                        [](const SubroutineFunctionEntry& function) { return function.name; });
}

int32_t GetSubroutineUniformName(const UniformManager& manager, int32_t stage, uint32_t index,
                                 int32_t bufSize, int32_t* length, char* name) {
    if (stage < 0 || stage >= kStageCount) return kUniformQueryInvalidValue;
    return CopyListName(manager.subroutineAreas[stage].uniforms, index, bufSize, length, name,
                        [](const SubroutineUniformEntry& uniform) {
                            return uniform.isArray ? uniform.name + "[0]" : uniform.name;
                        });
}

int32_t GetSubroutineUniformLocation(const UniformManager& manager, int32_t stage,
                                     const char* name) {
    if (!ValidStage(stage) || name == nullptr || *name == '\0') return -1;
    std::string base;
    int64_t element = 0;
    bool suffixed = false;
    if (!SplitArraySuffix(name, &base, &element, &suffixed) || element < 0) return -1;
    const StageSubroutineArea& area = manager.subroutineAreas[stage];
    const std::string key = suffixed ? base + "[0]" : base;
    int32_t first = area.uniformNames.Find(key);
    // A bare array name stands for its first element, and an outer element
    // of an array of arrays ("c[1]" of c[2][3]) for its first inner one.
    if (first < 0) {
        first = area.uniformNames.Find(std::string(name) + "[0]");
        element = 0;
    }
    if (first < 0 || static_cast<size_t>(first) >= area.uniforms.size()) return -1;
    const SubroutineUniformEntry& uniform = *area.uniforms[static_cast<size_t>(first)];
    if (element >= std::max(uniform.elementCount, 1)) return -1;
    return first + static_cast<int32_t>(element);
}

int32_t GetSubroutineIndex(const UniformManager& manager, int32_t stage, const char* name) {
    if (!ValidStage(stage) || name == nullptr) return -1;
    return manager.subroutineAreas[stage].functionNames.Find(name);
}

int32_t GetSubroutineUniformParameter(const UniformManager& manager, int32_t stage, uint32_t index,
                                      GLenum pname, int32_t* values, int32_t* count) {
    if (!ValidStage(stage)) return GL_INVALID_VALUE;
    const StageSubroutineArea& area = manager.subroutineAreas[stage];
    if (index >= area.uniforms.size()) return GL_INVALID_VALUE;
    if (values == nullptr) return kSubroutineNoOutput;
    const SubroutineUniformEntry& slot = *area.uniforms[index];
    static const std::vector<int32_t> kNone;
    const std::vector<int32_t>& compatible = slot.type != nullptr ? slot.type->functions : kNone;
    switch (pname) {
        case GL_UNIFORM_SIZE:
            values[0] = slot.elementCount;
            return 0;
        case GL_UNIFORM_NAME_LENGTH:
            values[0] = static_cast<int32_t>(slot.name.size()) + 1;
            return 0;
        case GL_NUM_COMPATIBLE_SUBROUTINES:
            values[0] = static_cast<int32_t>(compatible.size());
            return 0;
        case GL_COMPATIBLE_SUBROUTINES:
            std::copy(compatible.begin(), compatible.end(), values);
            if (count != nullptr) *count = static_cast<int32_t>(compatible.size());
            return 0;
        default:
            return GL_INVALID_ENUM;
    }
}

int32_t GetSubroutineNameAt(const UniformManager& manager, int32_t stage, uint32_t index,
                            int32_t bufSize, int32_t* length, char* name) {
    if (!ValidStage(stage)) return GL_INVALID_VALUE;
    const StageSubroutineArea& area = manager.subroutineAreas[stage];
    if (index >= area.functions.size()) return GL_INVALID_VALUE;
    const SubroutineFunctionEntry* function = FunctionAt(area, index);
    return CopySubroutineText(function != nullptr ? function->name : area.functions[index]->name,
                              bufSize, length, name);
}

int32_t GetSubroutineUniformNameAt(const UniformManager& manager, int32_t stage, uint32_t index,
                                   int32_t bufSize, int32_t* length, char* name) {
    if (!ValidStage(stage)) return GL_INVALID_VALUE;
    const StageSubroutineArea& area = manager.subroutineAreas[stage];
    if (index >= area.uniforms.size()) return GL_INVALID_VALUE;
    const SubroutineUniformEntry& slot = *area.uniforms[index];
    std::string text = slot.name;
    if (slot.elementCount >= 2) text += "[" + std::to_string(slot.elementIndex) + "]";
    return CopySubroutineText(text, bufSize, length, name);
}

int32_t SetSubroutineSelections(UniformManager& manager, int32_t stage, int32_t count,
                                const uint32_t* indices) {
    if (!ValidStage(stage)) return GL_INVALID_VALUE;
    StageSubroutineArea& area = manager.subroutineAreas[stage];
    if (indices == nullptr || count < 0 || static_cast<size_t>(count) != area.uniforms.size()) {
        return GL_INVALID_VALUE;
    }
    std::vector<const SubroutineFunctionEntry*> chosen(area.uniforms.size());
    for (size_t i = 0; i < area.uniforms.size(); ++i) {
        if (indices[i] >= area.functions.size()) return GL_INVALID_VALUE;
        const SubroutineTypeEntry* type = area.uniforms[i]->type;
        if (type == nullptr || indices[i] >= type->compatibleFunctions.size() ||
            type->compatibleFunctions[indices[i]] == 0) {
            return GL_INVALID_OPERATION;
        }
        chosen[i] = FunctionAt(area, indices[i]);
        if (chosen[i] == nullptr) return GL_INVALID_VALUE;
    }
    for (size_t i = 0; i < area.uniforms.size(); ++i) {
        SubroutineUniformEntry& slot = *area.uniforms[i];
        const size_t position = static_cast<size_t>(slot.firstSlot + slot.elementIndex);
        slot.selectedFunction = const_cast<SubroutineFunctionEntry*>(chosen[i]);
        slot.selectedTable = position < chosen[i]->slotTable.size()
                                 ? static_cast<int32_t>(chosen[i]->slotTable[position])
                                 : -1;
    }
    return 0;
}

int32_t GetSubroutineSelection(const UniformManager& manager, int32_t stage, int32_t location,
                               uint32_t* index) {
    if (!ValidStage(stage)) return GL_INVALID_VALUE;
    const StageSubroutineArea& area = manager.subroutineAreas[stage];
    if (location < 0 || static_cast<size_t>(location) >= area.uniforms.size()) {
        return GL_INVALID_VALUE;
    }
    if (index == nullptr) return kSubroutineNoOutput;
    const SubroutineFunctionEntry* selected = area.uniforms[location]->selectedFunction;
    if (selected != nullptr) *index = static_cast<uint32_t>(selected->functionIndex);
    return 0;
}

int32_t GetStageSubroutineParameter(const UniformManager& manager, int32_t stage, GLenum pname,
                                    int32_t* value) {
    if (!ValidStage(stage)) return GL_INVALID_VALUE;
    const StageSubroutineArea& area = manager.subroutineAreas[stage];
    int32_t answer = 0;
    switch (pname) {
        case GL_ACTIVE_SUBROUTINES:
            answer = static_cast<int32_t>(area.functions.size());
            break;
        case GL_ACTIVE_SUBROUTINE_UNIFORMS:
            for (const auto& slot : area.uniforms) answer += slot->elementIndex == 0 ? 1 : 0;
            break;
        case GL_ACTIVE_SUBROUTINE_UNIFORM_LOCATIONS:
            answer = static_cast<int32_t>(area.uniforms.size());
            break;
        case GL_ACTIVE_SUBROUTINE_MAX_LENGTH:
            for (const auto& function : area.functions) {
                answer = std::max(answer, static_cast<int32_t>(function->name.size()) + 1);
            }
            break;
        case GL_ACTIVE_SUBROUTINE_UNIFORM_MAX_LENGTH:
            for (const auto& slot : area.uniforms) {
                answer = std::max(answer, static_cast<int32_t>(slot->name.size()) + 1);
            }
            break;
        default:
            return GL_INVALID_ENUM;
    }
    if (value == nullptr) return kSubroutineNoOutput;
    *value = answer;
    return 0;
}

int32_t MaxCompatibleCount(const StageSubroutineArea& area) {
    size_t longest = 0;
    for (const auto& slot : area.uniforms) {
        if (slot->type != nullptr) longest = std::max(longest, slot->type->functions.size());
    }
    return static_cast<int32_t>(longest);
}

int32_t FindBufferVariableIndex(const BufferVariableTable* block, const std::string& name) {
    if (block == nullptr) return -1;
    const std::string element = name + "[0]";
    for (size_t i = 0; i < block->members.size(); ++i) {
        if (block->members[i].name == name || block->members[i].name == element) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int32_t FindStorageBlock(const BufferBlockTable& table, const std::string& name) {
    const std::string element = name + "[0]";
    for (size_t b = 0; b < table.blocks.size(); ++b) {
        const BufferVariableTable& block = table.blocks[b];
        if (block.used == 1 && (block.name == name || block.name == element)) {
            return static_cast<int32_t>(b);
        }
    }
    return -1;
}

namespace {

// The first variable of `name` (or `name`[0]) over the blocks in use, in
// block order.
int32_t FindBufferVariableInEveryBlock(const BufferBlockTable& table, const std::string& name) {
    for (size_t b = 0; b < table.blocks.size(); ++b) {
        if (table.blocks[b].used != 1) continue;
        const int32_t i = FindBufferVariableIndex(&table.blocks[b], name);
        if (i != -1) return FirstVariableOf(table, static_cast<int32_t>(b)) + i;
    }
    return -1;
}

}  // namespace

int32_t FindBufferVariable(const BufferBlockTable& table, const char* name) {
    if (name == nullptr) return -1;
    const std::string wanted = name;
    const size_t dot = wanted.find('.');
    if (dot == std::string::npos) return FindBufferVariableInEveryBlock(table, wanted);
    const int32_t b = FindStorageBlock(table, wanted.substr(0, dot));
    // The members of a block without an instance name are reported under
    // their own names, which hold dots inside structures ("p[0].x"): a name
    // whose first part names no block is one of those.
    if (b == -1) return FindBufferVariableInEveryBlock(table, wanted);
    const int32_t i = FindBufferVariableIndex(&table.blocks[b], wanted);
    return i == -1 ? -1 : FirstVariableOf(table, b) + i;
}

int32_t GetBufferVariableMatrixStride(const BufferBlockTable& table, uint32_t index) {
    const BufferVariableEntry* variable = nullptr;
    if (!SplitBufferVariableIndex(table, index, &variable)) return 0;
    // std430 packs vectors of two components 8 bytes apart: the stride is
    // the one the block's layout gave the variable, as the shader reads it.
    if (variable->matrixStride > 0) return variable->matrixStride;
    return MatrixStrideOf(static_cast<uint32_t>(variable->glType), variable->rowMajor != 0);
}

namespace {

constexpr int32_t kSlotFloat = 0, kSlotBool = 2, kSlotDouble = 4;

// Where component (row, column) of a record is stored: vectors and
// row-major matrices keep one value slot per row, column-major matrices one
// per column (the stages read one constant register per column); a double
// line takes two slots.
struct StoredAt {
    int32_t slot, word;
};

StoredAt StoredPosition(bool byColumns, bool doubles, int32_t row, int32_t column) {
    const int32_t line = byColumns ? column : row;
    const int32_t k = byColumns ? row : column;
    if (doubles) return {line * 2 + k / 2, 2 * (k % 2)};
    return {line, k};
}

// A stored component as a double: floats and doubles by their bits,
// booleans as 0 or 1, the integer kinds (samplers and images too) signed.
double StoredComponent(const UniformStorageSlot* slots, int32_t kind, StoredAt at) {
    if (kind == kSlotDouble) {
        double value = 0;
        std::memcpy(&value, &slots[at.slot].current[at.word], 8);
        return value;
    }
    const uint32_t word = slots[at.slot].current[at.word];
    if (kind == kSlotFloat) {
        float value = 0;
        std::memcpy(&value, &word, 4);
        return value;
    }
    if (kind == kSlotBool) return word != 0 ? 1.0 : 0.0;
    return static_cast<int32_t>(word);
}

// The nearest integer (halves away from zero), as GL's integer queries
// convert floating-point state, saturated to the target's range (NaN gives
// 0).
template <typename T>
T Rounded(double value) {
    if (std::isnan(value)) return 0;
    const double low = static_cast<double>(std::numeric_limits<T>::min());
    const double high = static_cast<double>(std::numeric_limits<T>::max());
    return static_cast<T>(std::clamp(std::round(value), low, high));
}

}  // namespace

GLenum ReadUniformValues(UniformManager& manager, int32_t location, UniformBaseType type,
                         uint64_t byteLimit, void* out) {
    const UniformRecord* record = manager.Record(location);
    // No location names an element past an array's active ones.
    if (record == nullptr || record->elementIndex >= record->ActiveElements()) {
        return GL_INVALID_OPERATION;
    }
    const int32_t rows = std::max(record->rows, 1);
    const int32_t columns = std::max(record->columns, 1);
    if (record->firstSlot < 0 || static_cast<size_t>(record->firstSlot) >= manager.slots.size()) {
        return GL_INVALID_VALUE;
    }
    const int32_t kind = manager.slots[record->firstSlot].kind;
    const bool doubles = kind == kSlotDouble;
    const bool byColumns = rows > 1 && record->rowMajor == 0;
    // Never past the record's own slots: one per line, two per double line
    // (the last line's second only with more than two components).
    const int32_t lines = byColumns ? columns : rows;
    const int32_t lineLength = byColumns ? rows : columns;
    const int64_t needed =
        doubles ? static_cast<int64_t>(lines - 1) * 2 + (lineLength - 1) / 2 + 1 : lines;
    // The record's own slots end where the next record's begin.
    size_t end = manager.slots.size();
    const int64_t at = static_cast<int64_t>(location) - manager.firstIndex;
    if (at + 1 < static_cast<int64_t>(manager.uniforms.size())) {
        const int32_t next = manager.uniforms[static_cast<size_t>(at + 1)].firstSlot;
        if (next > record->firstSlot) end = std::min(end, static_cast<size_t>(next));
    }
    if (static_cast<uint64_t>(record->firstSlot) + static_cast<uint64_t>(needed) > end) {
        return GL_INVALID_VALUE;
    }
    const uint64_t size = type == UniformBaseType::kDouble ? 8 : 4;
    if (static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns) * size > byteLimit) {
        return GL_INVALID_OPERATION;
    }
    const UniformStorageSlot* slots = &manager.slots[record->firstSlot];
    const bool integerKind = kind != kSlotFloat && kind != kSlotBool && kind != kSlotDouble;
    for (int32_t column = 0; column < columns; ++column) {
        for (int32_t row = 0; row < rows; ++row) {
            const size_t at = static_cast<size_t>(column) * rows + row;
            const StoredAt stored = StoredPosition(byColumns, doubles, row, column);
            const double value = StoredComponent(slots, kind, stored);
            const uint32_t word = slots[stored.slot].current[stored.word];
            switch (type) {
                case UniformBaseType::kFloat:
                    static_cast<GLfloat*>(out)[at] = static_cast<GLfloat>(value);
                    break;
                case UniformBaseType::kInt:
                    static_cast<GLint*>(out)[at] =
                        integerKind ? static_cast<GLint>(word) : Rounded<GLint>(value);
                    break;
                case UniformBaseType::kUnsignedInt:
                    static_cast<GLuint*>(out)[at] = integerKind ? word : Rounded<GLuint>(value);
                    break;
                case UniformBaseType::kDouble:
                    static_cast<GLdouble*>(out)[at] = value;
                    break;
            }
        }
    }
    return 0;
}

int32_t GetUniformIndex(const UniformManager& manager, const char* name) {
    if (name == nullptr) return -1;
    // Through the name map, so that block members and atomic counters
    // (which have no location) are found as well; "u[i]" names "u". A
    // block array's members are keyed by their element's block ("U[1].g"),
    // which is no GL name: they are found by their names below.
    auto locationOf = [&](const std::string& key) {
        const int32_t number = manager.RecordNumberOf(key);
        if (number < manager.indexBase) return -1;
        const UniformRecord* record = manager.Record(number - manager.indexBase);
        if (record != nullptr && !BlockArrayMemberName(*record).empty()) return -1;
        return number - manager.indexBase;
    };
    const std::string text(name);
    int32_t location = locationOf(text);
    const size_t bracket = text.rfind('[');
    if (location < 0 && bracket != std::string::npos)
        location = locationOf(text.substr(0, bracket));
    if (location >= 0) return GetActiveIndex(manager, location);
    // A block array's members are named without the element ("U.g").
    const std::vector<const UniformRecord*> first = FirstElements(manager);
    for (size_t i = 0; i < first.size(); ++i) {
        const std::string member = BlockArrayMemberName(*first[i]);
        if (member.empty()) continue;
        if (member == text || ReportedUniformName(*first[i]) == text ||
            (bracket != std::string::npos && first[i]->isArray &&
             member == text.substr(0, bracket)))
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t GetUniformBlockIndex(const UniformManager& manager, const char* name) {
    if (name == nullptr) return -1;
    auto find = [&](const std::string& key) {
        for (int32_t b = 0; b < UniformManager::kBlockCount; ++b) {
            if (manager.blocks[b].active && manager.blocks[b].name == key) return b;
        }
        return -1;
    };
    const std::string text(name);
    const int32_t direct = find(text);
    if (direct != -1) return direct;
    auto endsWith = [&](const char* suffix) {
        const size_t n = std::strlen(suffix);
        return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
    };
    if (endsWith("[]")) return find(text.substr(0, text.size() - 2));
    if (endsWith("[0]")) return find(text.substr(0, text.size() - 3));
    if (endsWith("]")) return -1;
    return find(text + "[0]");
}
