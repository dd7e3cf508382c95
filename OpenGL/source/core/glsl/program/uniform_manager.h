// The program's uniform manager as the back-end passes use it: uniform
// records (one per array element) with their storage slots, the uniform
// block records, the built-in state uniforms a program reads and the
// subroutine area of each stage.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/program/variable_descriptor.h"

class RegisterRecord;
struct GLContext;

// Subroutine names of one stage: the key with "[0]" for arrays.
struct SubroutineNameMap {
    std::string scratchName;
    std::map<std::string, int32_t> names;
    uint32_t longestName = 0;

    void Add(const std::string& name, int32_t index, bool isArray);
    // The index stored for the name (`length` bytes, -1: up to its end), or -1.
    int32_t Find(const std::string& name) const;
};

struct SubroutineFunctionEntry {
    std::string name;
    int32_t functionIndex = 0;
    std::vector<int32_t> types;
    std::vector<uint32_t> slotTable;
};

struct SubroutineTypeEntry {
    std::string name;
    int32_t typeIndex = 0;
    std::vector<uint8_t> compatibleFunctions;
    std::vector<int32_t> functions;
    int32_t firstSlot = 0;

    void AddFunction(int32_t functionIndex);
};

struct SubroutineUniformEntry {
    std::string name;
    int32_t firstSlot = 0;
    int32_t elementCount = 1;
    int32_t elementIndex = 0;
    SubroutineTypeEntry* type = nullptr;
    uint8_t isArray = 0;
    SubroutineFunctionEntry* selectedFunction = nullptr;
    int32_t selectedTable = -1;
};

struct StageSubroutineArea {
    SubroutineNameMap uniformNames;
    SubroutineNameMap functionNames;
    std::vector<std::unique_ptr<SubroutineFunctionEntry>> functions;
    std::vector<std::unique_ptr<SubroutineTypeEntry>> types;
    std::vector<std::unique_ptr<SubroutineUniformEntry>> uniforms;
};

// Where one storage row lives in one stage instance: in the context's
// constant area (mode 0), in the instance's own copy of its constants
// (mode 1, written straight into the command stream when the instance is
// active) or spread over several places (mode 2, the general push).
struct StageConstantLocation {
    uint64_t target = 0;  // mode 0: word offset in the constant area; mode 1: the row's words
    uint32_t stageBit = 0;
    int32_t componentWords[6] = {-1, -1, -1, -1, -1, -1};
    uint8_t contiguous = 1;
    uint8_t active = 1;
    uint32_t mode = 0;
    uint32_t immediateOffset = 0;
};

struct UniformStorageSlot {
    int32_t kind = 1;  // 0 float, 1 integer, 2 bool, 4 double, 5 sampler, 6 image
    uint32_t current[4] = {};
    uint32_t reset[4] = {};
    StageConstantLocation* location = nullptr;  // null: compound, pushed by the general push
    uint32_t stageBit = 0;
};

struct UniformRecord {
    int32_t locked = 0;  // 1 once a setter stored a value
    int32_t firstSlot = 0;
    int32_t rows = 1;
    int32_t columns = 1;
    int32_t componentsPerElement = 1;
    int32_t rowMajor = 0;
    int32_t componentType = 0;
    std::string key;
    int32_t blockIndex = -1;
    int32_t glType = 0;
    int32_t secondGlType = 0;
    int32_t elementCount = 1;
    int32_t elementIndex = 0;
    uint8_t isArray = 0;       // declared as an array (of any size, one included)
    int32_t arrayStride = 0;   // in a block: bytes between elements
    int32_t atomicOffset = 0;  // an atomic counter's offset in its buffer
    // Every storage slot has one location, none compound: the setters push
    // the rows themselves.
    uint8_t singleStage = 0;
    int32_t blockOffset = -1;
    int32_t activeMark = 1;
    uint32_t stageMask = 0;
};

struct UniformBlockRecord {
    std::string name;
    uint8_t used = 0;
    uint8_t active = 0;
    int32_t dataSize = 0;
    uint8_t binding = 255;
    uint32_t laidOutByStages = 0;
};

// A built-in state uniform the context must keep current.
struct ContextUniformEntry {
    std::string name;
    int32_t stateId;
    VariableDescriptor descriptor;
    int32_t glType;
    uint32_t stageMask;
};

class UniformManager {
  public:
    static constexpr int32_t kBlockCount = 70;

    // The uniform of `name` (with `blockName`. in front when given): an
    // earlier stage's must agree with `record`; a new one gets one record
    // per element. False when it disagrees or its block is closed.
    bool MatchOrAddUniform(int32_t stage, int32_t blockIndex, int32_t* index,
                           const std::string& name, const std::string* blockQualifiedName,
                           const RegisterRecord& record);
    bool MatchOrAddUniformBlock(int32_t stage, const std::string& name, int32_t* index,
                                int32_t dataSize, int32_t instanceIndex, uint8_t binding);
    void SetUniformBlockOffset(int32_t index, int32_t offset);
    void AddStateGroups(uint32_t bits) { stateGroups |= bits; }
    void AddUniform(int32_t stage, const std::string& name, int32_t stateId,
                    const VariableDescriptor& descriptor, int32_t glType);
    void MarkUsedBlocksActive();
    int32_t FindSubroutineUniform(int32_t stage, const std::string& name) const;
    int32_t FindSubroutineFunction(int32_t stage, const std::string& name) const;
    void AddSubroutineUniform(int32_t stage, std::unique_ptr<SubroutineUniformEntry> entry);
    static void SetDefaultSubroutineSelections(StageSubroutineArea* area);

    // The location of a uniform's first element by its name, -1 when none.
    int32_t GetUniformLocation(const std::string& name) const {
        auto found = byKey_.find(name);
        return found != byKey_.end() ? found->second : -1;
    }

    // Uniform name -> the location of its first element.
    const std::map<std::string, int32_t>& UniformKeys() const { return byKey_; }
    // The name map from the records: each first element's key at its location.
    void RebuildUniformKeys();

    UniformRecord* Record(int32_t index) {
        const int32_t i = index - firstIndex;
        return i >= 0 && i < static_cast<int32_t>(uniforms.size()) ? &uniforms[i] : nullptr;
    }

    std::vector<UniformRecord> uniforms;
    int32_t firstIndex = 0;
    std::vector<UniformStorageSlot> slots;
    UniformBlockRecord blocks[kBlockCount];
    int32_t blockCount = 0;
    std::set<int32_t> stateIds;
    int32_t stateIdCount = 0;
    std::vector<ContextUniformEntry> contextEntries;
    uint8_t changed = 0;
    uint32_t stateGroups = 0;
    StageSubroutineArea subroutineAreas[6];
    // The GL context of a context-level manager (the one holding the
    // built-in state uniforms), set when the context creates it; null for a
    // program's manager.
    GLContext* owner = nullptr;
    // Active uniform index of an atomic counter -> its atomic counter
    // buffer's index.
    std::map<int32_t, int32_t> atomicCounterBuffers;
    // The first storage slot of the vertex stage's position matrix, -1 until
    // resolved (the bounding-box optimisation reads it).
    int32_t positionMatrixSlot = -1;

  private:
    std::map<std::string, int32_t> byKey_;
};
