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
class ShaderSetObject;
struct ConstantSlot;
struct GLContext;
class StageInstance;
struct UniformBindContext;

// Subroutine names of one stage: the key with "[0]" for arrays.
struct SubroutineNameMap {
    std::string scratchName;
    std::map<std::string, int32_t> names;
    uint32_t longestName = 0;

    void Add(const std::string& name, int32_t index, bool isArray);
    // An array of arrays (sizes outermost first) stored flat from `index`:
    // one name per innermost array, "name[i][j][0]", as GL enumerates them.
    void AddArrayOfArrays(const std::string& name, int32_t index,
                          const std::vector<int32_t>& sizes);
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

// What a storage slot holds; a sampler's or image's slot holds its unit in
// component 0.
enum UniformStorageKind : int32_t {
    kFloatStorageKind = 0,
    kIntegerStorageKind = 1,
    kBoolStorageKind = 2,
    kDoubleStorageKind = 4,
    kSamplerStorageKind = 5,
    kImageStorageKind = 6,
};

struct UniformStorageSlot {
    int32_t kind = kIntegerStorageKind;  // a UniformStorageKind
    uint32_t current[4] = {};
    uint32_t reset[4] = {};
    StageConstantLocation* location = nullptr;  // null: compound, pushed by the general push
    uint32_t stageBit = 0;
    uint8_t firstOfUniform = 0;  // 1 in the first slot of a uniform
    int32_t components = 4;      // components a slot holds
    // The one constant slot that takes this vec4 when the record is read
    // by a single stage, and that slot's dirty bit (set by binding).
    ConstantSlot* fastSlot = nullptr;
    uint32_t fastDirtyBit = 0;
};

// One registering stage of a uniform: its GLSL stage index and the program
// type of that stage.
struct UniformStageEntry {
    uint32_t stage = 0;
    uint32_t programType = 0;
};

// A stage instance a record is bound to (filled by binding).
struct UniformBoundStage {
    int32_t stage = 0;
    StageInstance* instance = nullptr;
};

inline constexpr int32_t kUniformStages = 6;

// One array element of a uniform. `rows` and `columns` are a matrix's
// rows and columns (a vector is one row of `columns` components); each
// column of a matrix is one value slot (each row when row-major).
struct UniformRecord {
    // -1 until a value exists, 0 once zeroed or initialised, 1 once a
    // uniform command stored a value.
    int32_t locked = -1;
    int32_t firstSlot = 0;  // index of the first value slot in the manager's storage
    int32_t rows = 1;
    int32_t columns = 1;
    int32_t componentsPerElement = 1;
    int32_t rowMajor = 0;
    int32_t componentType = 0;
    std::string key;           // the name as registered
    std::string reportedName;  // block members: "block.member"; empty otherwise
    int32_t blockIndex = -1;
    int32_t glType = 0;
    int32_t secondGlType = 0;
    int32_t targetIndex[2] = {-1, -1};  // texture target of both GL types, -1 for none
    uint32_t setterType = 0;            // GL_FLOAT, GL_INT, GL_UNSIGNED_INT, GL_DOUBLE or GL_BOOL
    int32_t elementCount = 1;
    // Of a default-block array read only at constant indexes: the elements
    // up to the highest one read (over every stage), which queries report
    // and past which locations are -1; 0 when every element is active.
    int32_t readElements = 0;
    // Of the same arrays: bit e set when a stage reads element e; 0 when
    // every element is read. The sampler checks count only read elements.
    // Program binaries do not store it: a loaded program counts them all.
    uint64_t readElementMask = 0;
    int32_t elementIndex = 0;
    int32_t baseIndex = 0;    // record index of element 0
    uint32_t valueSlots = 1;  // value slots of the whole uniform (doubles: twice)
    uint8_t head = 1;
    uint8_t isArray = 0;       // declared as an array (of any size, one included)
    int32_t arrayStride = 0;   // in a block: bytes between elements
    int32_t atomicOffset = 0;  // an atomic counter's offset in its buffer
    uint8_t atomicBinding = 0;
    int32_t atomicWords[2] = {};
    // Every storage slot has one location, none compound: the setters push
    // the rows themselves.
    uint8_t singleStage = 0;
    int32_t blockOffset = -1;
    int32_t activeMark = 1;  // reported as an active uniform (also its referenced mark)
    uint32_t stageMask = 0;  // bit s: GLSL stage s registered it
    uint8_t stageUse[kUniformStages] = {};
    UniformStageEntry stageList[kUniformStages] = {};
    uint32_t stageListCount = 0;
    UniformBoundStage boundStages[kUniformStages] = {};
    UniformStorageSlot* firstValue = nullptr;
    int32_t* samplerUnitLink = nullptr;
    // A sampler element's row in its program's sampler rows, -1 for none.
    int32_t samplerRow = -1;
    // 0: the record-table entry is empty (the built-in manager's unused
    // numbers).
    uint8_t present = 1;

    bool IsActive() const { return activeMark != 0; }
    int32_t ActiveElements() const { return readElements > 0 ? readElements : elementCount; }
    // Marks the record as used by `stage` (once per stage).
    void MarkStage(int32_t stage);
    // Empty, to be filled by the program-binary reader.
    void Init();
    // Element e of the array whose first record is `head`.
    void InitElement(const UniformRecord& head, int32_t e);
};

struct UniformBlockRecord {
    uint8_t closed = 0;   // no new member may join
    uint8_t defined = 0;  // holds a slot in at least one stage
    std::string name;
    int32_t nameLength = 0;
    uint8_t used = 0;
    uint8_t active = 0;
    int32_t dataSize = 0;
    uint8_t binding = 0;
    uint32_t laidOutByStages = 0;  // bit s: stage s holds a slot
    int32_t stageSlots[kUniformStages] = {-1, -1, -1, -1, -1, -1};
    std::vector<int32_t> members;  // record indices of the members' first elements

    void SetStageSlot(int32_t stage, int32_t slot);
};

struct AtomicCounterBuffer {
    uint8_t binding = 0;
    uint32_t dataSize = 0;
    uint32_t activeCounters = 0;
    std::vector<uint32_t> activeIndices;  // positions in the head list

    uint32_t GetActiveCounterCount() const { return activeCounters; }
};

// A sampler or image uniform's slot in each stage.
struct SamplerBindingEntry {
    int32_t record = -1;  // record index of its first element
    struct Stage {
        int32_t slot = -1;
        int32_t boundSlot = -1;
        int32_t kernelIndex = -1;
    } stages[kUniformStages];
    int32_t target = 510;  // until a stage kernel supplies the real one
    uint8_t flag = 0;
    // An image's declared format, as its image-unit format row (0: none
    // declared, any unit format is taken as it is).
    int32_t formatClass = 0;
};

class UniformManager {
  public:
    static constexpr int32_t kBlockCount = 70;
    static constexpr int32_t kStageBlockLimit = 15;
    // The built-in manager's fixed record numbers 0-1260; a program's
    // record numbers start after them.
    static constexpr int32_t kBuiltinRecords = 1261;
    static constexpr int32_t kProgramIndexBase = kBuiltinRecords;

    // The uniform of `name` (of `blockQualifiedName` with the block's name
    // when given): an earlier stage's must agree with `record`; a new one
    // gets one record per element. Writes the record number (or -1). False
    // when it disagrees, its block is closed or storage runs out.
    bool AddUniformVariable(int32_t stage, int32_t blockIndex, int32_t* recordNumber,
                            const std::string& name, const std::string* blockQualifiedName,
                            const RegisterRecord& record);
    // A built-in or hidden uniform at its fixed record number (built-in
    // manager). False when storage runs out.
    bool AddUniform(int32_t stage, const std::string& name, int32_t recordNumber,
                    const VariableDescriptor& descriptor, int32_t glType);
    void SetBlockOffset(int32_t recordNumber, int32_t offset);

    // Blocks: 1 when the block exists or was created, 0 on failure.
    int32_t AddUniformBlock(int32_t stage, const std::string& name, int32_t nameLength,
                            int32_t* blockIndex, int32_t arrayIndex);
    int32_t AddUniformBlockLayout(int32_t stage, const std::string& name, int32_t nameLength,
                                  int32_t* blockIndex, int32_t dataSize, int32_t arrayIndex,
                                  uint8_t binding);
    void CloseDefinedBlocks();
    int32_t GetStageBlockSlot(int32_t stage, int32_t blockIndex) const;
    void AddAtomicCounter(int32_t stage, const UniformRecord& head, uint32_t activeIndex);
    UniformBlockRecord* Block(int32_t blockIndex);

    void AddStateGroups(uint32_t bits) { stateGroups |= bits; }
    void MarkBuiltinGroupsUsed(uint32_t bits) { stateGroups |= bits; }
    void MarkUsedBlocksActive();
    int32_t FindSubroutineUniform(int32_t stage, const std::string& name) const;
    int32_t FindSubroutineFunction(int32_t stage, const std::string& name) const;
    // `arraySizes`: the dimensions of an array of arrays (outermost first),
    // whose element names are enumerated; empty for others.
    void AddSubroutineUniform(int32_t stage, std::unique_ptr<SubroutineUniformEntry> entry,
                              const std::vector<int32_t>& arraySizes = {});
    static void SetDefaultSubroutineSelections(StageSubroutineArea* area);

    // Binding the records to stage instances (uniform_binding.cpp): one
    // record to the current instances of the six stage sets (null entries
    // skipped), every record, every record a new instance's stage reads,
    // and the context's built-in records a program reads.
    void BindRecordToShaderSets(const UniformBindContext& context, UniformRecord* record,
                                ShaderSetObject* const* shaderSets);
    void BindAllRecords(const UniformBindContext& context, ShaderSetObject* const* shaderSets);
    // Every stored value goes into the stage instances of the six stage
    // sets again: each instance binds the records and pushes their values at
    // its context's next draw. Cannot fail.
    static void PushAllUniforms(ShaderSetObject* const* shaderSets);
    void BindStageInstance(const UniformBindContext& context, StageInstance* instance);
    // Every sampler entry of the instances (one a stage, null entries
    // skipped) takes the unit its element holds now.
    void SetSamplerEntryUnits(StageInstance* const* instances, int32_t count);
    void PushDirtyUniforms(const UniformBindContext& context, const std::set<int32_t>& usedBuiltins,
                           ShaderSetObject* const* shaderSets);

    // The location of a uniform element by its name ("u", "u[2]"), -1 when
    // none; block members and atomic counters have none.
    int32_t GetUniformLocation(const std::string& name) const;
    int32_t GetSubroutineUniformLocation(int32_t stage, const std::string& name) const;
    int32_t GetSubroutineIndex(int32_t stage, const std::string& name) const;
    // The ordinal-th uniform (first elements in table order): 0, or 3 when
    // there is none. With `onlyNumbers` only records whose number is in the
    // set count (a program's built-ins in the context's manager).
    int32_t GetActiveUniformByOrdinal(uint32_t ordinal, int32_t bufSize, int32_t* length,
                                      int32_t* size, uint32_t* type, char* name,
                                      const std::set<int32_t>* onlyNumbers = nullptr) const;
    // How many uniforms the ordinal lookup answers for (GL_ACTIVE_RESOURCES
    // agrees with it).
    uint32_t CountActiveUniforms(const std::set<int32_t>* onlyNumbers = nullptr) const;
    void ZeroUnsetUniforms();
    void PruneInactiveUniforms();
    void AssignSamplerSlot(int32_t recordIndex, int32_t stage, int32_t formatClass);
    // 1 when the binary has something to save of this manager.
    bool HasContent() const;
    static bool IsPresent() { return true; }

    // Uniform name -> its record number.
    const std::map<std::string, int32_t>& UniformKeys() const { return byKey_; }
    // The name map from the records: each first element's key at its number.
    void RebuildUniformKeys();
    // The block name map from the block records; false when two blocks
    // share a name.
    bool RebuildBlockNames();
    int32_t RecordNumberOf(const std::string& key) const {
        auto found = byKey_.find(key);
        return found != byKey_.end() ? found->second : -1;
    }

    // The record at a location (record index); null outside the table or
    // for an empty entry.
    UniformRecord* Record(int32_t index) {
        const int32_t i = index - firstIndex;
        return i >= 0 && i < static_cast<int32_t>(uniforms.size()) && uniforms[i].present
                   ? &uniforms[i]
                   : nullptr;
    }
    const UniformRecord* Record(int32_t index) const {
        return const_cast<UniformManager*>(this)->Record(index);
    }
    // The record of a record number (index + index base).
    UniformRecord* RecordByNumber(int32_t number) { return Record(number - indexBase); }

    // Atomic counters: per stage buffer index -> binding, the buffers, per
    // stage the binding points used.
    std::map<uint32_t, uint8_t> atomicStageBuffers[kUniformStages];
    std::vector<AtomicCounterBuffer> atomicBuffers;
    std::vector<uint32_t> atomicStageBindings[kUniformStages];
    // Active uniform index of an atomic counter -> its atomic counter
    // buffer's index.
    std::map<int32_t, int32_t> atomicCounterBuffers;
    uint8_t atomicCountersChanged = 0;
    uint32_t longestName = 0;  // longest uniform key + 1

    std::vector<UniformRecord> uniforms;
    int32_t firstIndex = 0;
    uint32_t uniformCount = 0;
    std::vector<int32_t> samplerRecords;  // record indices of sampler uniforms' first elements
    std::vector<SamplerBindingEntry> imageSlots;
    std::vector<UniformStorageSlot> slots;
    std::set<int32_t> stateIds;  // the built-in record numbers this program reads
    // Binding-table entries each stage's code declares (blocks, counter
    // bindings, image elements), by stage index.
    uint32_t stageBindingTableSizes[kUniformStages] = {};
    int32_t stateIdCount = 0;
    std::vector<uint32_t> heads;  // base index of each active uniform, in registration order
    uint8_t blocksChanged = 0;
    uint8_t dirtyWordSelect = 0;
    UniformBlockRecord defaultBlock;
    uint32_t stageBlockCounts[kUniformStages] = {};
    int32_t indexBase = kProgramIndexBase;
    UniformBlockRecord blocks[kBlockCount];
    int32_t blockCount = 0;
    uint32_t stageBlockLimits[kUniformStages] = {15, 15, 15, 15, 15, 15};
    uint8_t changed = 0;
    uint32_t stateGroups = 0;  // the built-in used-groups mask
    StageSubroutineArea subroutineAreas[6];
    uint32_t resourceBases[kUniformStages] = {};
    int32_t specialSlot = -1;
    uint8_t rebindNeeded = 0;
    // The GL context of the built-in manager (the one holding the built-in
    // state uniforms), set when the context creates it; null for a
    // program's manager.
    GLContext* owner = nullptr;
    // The first storage slot of the vertex stage's position matrix, -1 until
    // resolved (the bounding-box optimisation reads it).
    int32_t positionMatrixSlot = -1;
    // The program has a compute stage (set by the link; not saved).
    uint8_t hasComputeStage = 0;

  private:
    // The ordinal-th first element (of the numbers in `onlyNumbers` when
    // given); null past the last, with `counted` the number walked.
    const UniformRecord* FirstElementByOrdinal(uint32_t ordinal,
                                               const std::set<int32_t>* onlyNumbers,
                                               uint32_t* counted) const;

    std::map<std::string, int32_t> byKey_;
    std::map<std::string, int32_t> blockNames_;
};

// Fills a new manager as the context's built-in manager: index base 0 and
// 1261 empty record-table entries.
void InitBuiltinManager(UniformManager* manager, GLContext* context);

// The state group a built-in record number belongs to (the used-groups
// mask bit its draw-time update is keyed by); 0 outside 0-298.
uint32_t BuiltinUniformGroup(int32_t number);

// The texture-target index of a sampler GL type: 0, or 3 with -1 for a
// type that is no sampler.
int32_t SamplerTypeToTargetIndex(uint32_t glType, int32_t* index);

// The storage kind and setter data type of a register record's type code.
struct UniformTypeCode {
    int32_t slotKind;  // -1: not a uniform type
    uint32_t setterType;
};
UniformTypeCode MapUniformTypeCode(int32_t typeCode);

// Bytes between the elements of an array member of a block (0 when not an
// array): `components` per value slot, `slotsPerElement` value slots.
int32_t UniformArrayStride(bool isArray, bool doubles, bool rowMajor, int32_t components,
                           int32_t slotsPerElement);
