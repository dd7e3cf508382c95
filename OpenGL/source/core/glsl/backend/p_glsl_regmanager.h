// The per-stage register manager: every variable a stage uses is registered
// under a flat register number whose range gives its class, then placed at
// the end of the allocate pass (attributes, system values, varyings, patch
// constants, fragment outputs) and matched against the other stages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "OpenGL/source/core/glsl/frontend/compile_log.h"
#include "OpenGL/source/core/glsl/program/buffer_block_table.h"
#include "OpenGL/source/core/glsl/program/link_tables.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"
#include "OpenGL/source/core/glsl/program/variable_descriptor.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"

// Register classes and the first number of each range.
enum RegisterClass : int32_t {
    kClassBufferVariable = 0,
    kClassUniform = 1,
    kClassInput = 2,
    kClassOutput = 3,
    kClassPatchInput = 4,
    kClassPatchOutput = 5,
    kClassAttribute = 6,
    kClassTemporary = 7,
    kClassFragmentOutput = 8,
    kClassId = 9,
    kClassStructInstance = 10,
    kClassSubroutineUniform = 11,
    kClassSystemValue = 12,
    kClassBlockInstance = 13,
    kClassShared = 14,
    kClassNone = 15,
};

inline constexpr uint32_t kFirstAttribute = 1;
inline constexpr uint32_t kFirstInput = 17;
inline constexpr uint32_t kFirstOutput = 145;
inline constexpr uint32_t kFirstPatchInput = 273;
inline constexpr uint32_t kFirstPatchOutput = 337;
inline constexpr uint32_t kFirstSystemValue = 401;
inline constexpr uint32_t kFirstFragmentOutput = 403;
inline constexpr uint32_t kFirstShared = 412;
inline constexpr uint32_t kFirstBufferVariable = 0x10000000;
inline constexpr uint32_t kFirstUniform = 0x20000000;
inline constexpr uint32_t kFirstTemporary = 0x30000000;
inline constexpr uint32_t kFirstStructInstance = 0x40000000;
inline constexpr uint32_t kFirstBlockInstance = 0x50000000;
inline constexpr uint32_t kFirstSubroutineUniform = 0x60000000;
inline constexpr uint32_t kFirstId = 0x70000000;

struct DecodedRegister {
    int32_t registerClass;
    uint32_t index;
};
DecodedRegister DecodeRegisterNumber(uint32_t number);

// An assignment word: component in bits 0-1, register or slot in bits 2-23.
inline uint32_t AssignmentWord(uint32_t reg, uint32_t component) {
    return ((reg & 0x3FFFFF) << 2) | (component & 3);
}
inline uint32_t WordRegister(uint32_t word) {
    return (word >> 2) & 0x3FFFFF;
}
inline uint32_t WordComponent(uint32_t word) {
    return word & 3;
}

class VariableRecord {
  public:
    VariableRecord() = default;
    virtual ~VariableRecord() = default;
    // Records move when their lists grow (the destructor alone would leave
    // them only copies).
    VariableRecord(const VariableRecord&) = default;
    VariableRecord(VariableRecord&&) noexcept = default;
    VariableRecord& operator=(const VariableRecord&) = default;
    VariableRecord& operator=(VariableRecord&&) noexcept = default;
    VariableDescriptor descriptor;
    int32_t registerClass = kClassNone;
    uint8_t used = 0;
    uint8_t indexed = 0;  // read through a non-constant index
    // Uniform arrays and uniform structure arrays of one dimension: the
    // elements the stage reads (the highest constant index + 1); 0 when
    // every element counts.
    int32_t readElements = 0;
    // Of the same arrays: bit e set when the stage reads element e (at a
    // constant index); 0 when every element counts.
    uint64_t readElementMask = 0;
    // Buffer variables and structures in storage blocks, and arrays of
    // arrays of uniforms and of uniform blocks: the array's dimensions,
    // outermost first (empty when not an array), which name the elements
    // the program lists.
    std::vector<int32_t> arraySizes;
};

class StageVariableRecord : public VariableRecord {
  public:
    static StageVariableRecord Construct(const std::string& name,
                                         const VariableDescriptor& descriptor,
                                         int32_t registerClass, int32_t tag);
    std::string name;
    std::vector<uint32_t> assignmentWords;
    int32_t varyingKind = 1;
    int32_t auxiliaryWord = -1;
    int32_t tag = 0;
    uint8_t placed = 0;
};

class AttributeRecord : public VariableRecord {
  public:
    std::string name;
    std::vector<uint32_t> inputSlots;
    std::vector<uint32_t> secondSlots;
    int32_t genericLocation = -1;
    int32_t builtinNumber = 30;
    int32_t glType = 0;
    uint8_t placed = 0;
};

class FragmentOutputRecord : public VariableRecord {
  public:
    std::string name;
    int32_t kind = 0;
    int32_t location = -1;
    int32_t index = 0;
};

class SystemValueInputRecord : public VariableRecord {
  public:
    std::string name;
    int32_t kind = 0;
    uint32_t assignmentWord = 0;
};

class TemporaryRecord : public VariableRecord {};

class RegisterRecord : public VariableRecord {
  public:
    std::string name;
    std::vector<uint32_t> uniformIndices;
    std::vector<uint32_t> layoutWords;
    std::vector<uint32_t> stateGroups;
    int32_t glType = 0;
    int32_t secondGlType = 0;
    int32_t placementCursor = 0;
    int32_t activeMark = 1;
    int32_t GetActiveMark() const { return activeMark; }
    // Samplers: per element the flat numbers of its parameter registers
    // and their register ids; the texture swizzle (GL enums) and the usage
    // marks the sampling lowering sets for the sampler set-up.
    struct SamplerElement {
        std::vector<uint32_t> registerNumbers;
        std::vector<uint32_t> registerIds;
    };
    std::vector<SamplerElement> samplerElements;
    int32_t textureSwizzle[4] = {6403, 6404, 6405, 6406};
    uint8_t gathered = 0;
    uint8_t integerCubeGathered = 0;
    uint8_t sampled = 0;
};

class BufferVariableRecord : public VariableRecord {
  public:
    std::string name;
    std::vector<uint32_t> layoutWords;
    int32_t glType = 0;
    int32_t placementCursor = 0;
};

class StructInstanceRecord : public VariableRecord {
  public:
    std::string name;
};

class SharedVariableRecord : public VariableRecord {
  public:
    std::string name;
};

class BlockInstanceRecord : public VariableRecord {
  public:
    int32_t blockIndex = 0;
    std::string blockName;
    std::string instanceName;
    int32_t dataSize = 0;
    int32_t instanceIndex = 0;
};

// A global variable of a linked stage, by name, with its qualifier and
// shape (for the declared-but-unwritten test), and whether some function of
// the stage writes it.
struct DeclaredStageSymbol {
    std::string name;
    int32_t qualifier;
    int32_t basicType;
    int32_t columns;
    int32_t rows;
    int32_t location = -1;  // its layout location, -1 without one
    int64_t registers = 1;  // the locations it takes: matrix columns times elements
    uint8_t written = 0;
};

// What the stage's set object hands a new register manager.
struct RegisterManagerSetup {
    int32_t stageMask = 0;
    uint8_t separableFirst = 0;
    uint8_t separableLast = 0;
    uint8_t separable = 0;
    // An evaluation stage behind the hidden pass-through control stage: its
    // levels are the patch registers that stage writes the default levels to.
    uint8_t passThroughControl = 0;
    // The hidden pass-through control stage of a separable program: a
    // pipeline pairs the program's evaluation stage with it or with another
    // program's control stage, so it lays its patches and control points
    // out as a separable control stage does.
    uint8_t separablePassThrough = 0;
    uint8_t fixedFunctionFeed = 0;  // the context's transform-feedback flag
    int32_t versionIndex = 0;
    InfoLog* programLog = nullptr;
    InfoLog* verboseLog = nullptr;
    const BuiltinVariableMaps* builtins = nullptr;
    VaryingPacker* packer = nullptr;
    const AttribLocationTable* attributeBindings = nullptr;
    ActiveAttributeTable* activeAttributes = nullptr;
    VaryingTable* varyingTable = nullptr;
    VaryingTable* outputVaryingTable = nullptr;
    VaryingTable* patchInputTable = nullptr;
    VaryingTable* patchOutputTable = nullptr;
    const FragDataLocationTable* boundFragData = nullptr;
    FragDataLocationTable* fragData = nullptr;
    UniformManager* uniformStorage = nullptr;   // the program's
    UniformManager* contextUniforms = nullptr;  // the context's built-in state
    BufferBlockTable* storageBlocks = nullptr;  // the program's
    // The declared globals of the previous stage and of this one.
    const std::vector<DeclaredStageSymbol>* previousSymbols = nullptr;
    const std::vector<DeclaredStageSymbol>* ownSymbols = nullptr;
};

class RegisterManager {
  public:
    virtual ~RegisterManager() = default;
    virtual int32_t AllocateStageOutputs() = 0;
    virtual int32_t GetStageKind() const = 0;
    virtual int32_t AddFixedFunctionVaryings();

    // The stage class of a stage index 0-5; null for any other index.
    static RegisterManager* Create(int32_t stageIndex, const RegisterManagerSetup& setup);

    // Places everything registered; the first non-zero code.
    int32_t AllocateRegisters();
    const VariableRecord* LookupRegister(uint32_t number) const;
    VariableRecord* LookupRegister(uint32_t number) {
        return const_cast<VariableRecord*>(std::as_const(*this).LookupRegister(number));
    }
    int32_t SetUniformActiveMark(uint32_t number, int32_t mark);
    // The number of flattened instances of a member: the product of the
    // element counts of the structure instances enclosing it (1 at top
    // level).
    uint32_t EnclosingElementCount(const VariableDescriptor& descriptor) const;
    // Whether a structure instance enclosing a member is read through a
    // run-time index (its members are then addressed as arrays, even of
    // one element).
    bool EnclosingInstanceIndexed(const VariableDescriptor& descriptor) const;
    // A member's own elements (at least 1) once per flattened instance: the
    // units, slots or registers an opaque or structure-array member takes.
    uint64_t FlattenedElementCount(const VariableDescriptor& descriptor) const {
        return uint64_t{static_cast<uint32_t>(std::max(descriptor.elementCount, 1))} *
               EnclosingElementCount(descriptor);
    }

    // Registration: 0 and the number, 3 for no out-pointer or an empty
    // descriptor, 7 when the class is full, 2 where a message says why.
    int32_t RegisterAttribute(const std::string& name, const VariableDescriptor& d,
                              uint32_t* number);
    int32_t RegisterStageVariable(const std::string& name, const VariableDescriptor& d,
                                  int32_t qualifier, bool output, int32_t tag, uint32_t* number);
    int32_t RegisterPatchVariable(const std::string& name, const VariableDescriptor& d, bool output,
                                  int32_t tag, uint32_t* number);
    int32_t RegisterFragmentOutput(const std::string& name, const VariableDescriptor& d,
                                   uint32_t* number);
    int32_t RegisterSystemValueInput(const std::string& name, const VariableDescriptor& d,
                                     uint32_t* number);
    int32_t RegisterSharedVariable(const std::string& name, const VariableDescriptor& d,
                                   uint32_t* number);
    int32_t RegisterUniform(const std::string& name, const VariableDescriptor& d,
                            const std::vector<uint32_t>* layoutOffsets, uint32_t* number);
    int32_t RegisterBufferVariable(const std::string& name, const VariableDescriptor& d,
                                   const std::vector<uint32_t>* layoutOffsets, uint32_t* number);
    int32_t RegisterStructInstance(const std::string& name, const VariableDescriptor& d,
                                   uint32_t* number);
    int32_t RegisterBlockInstance(const std::string& blockName, const std::string& instanceName,
                                  const VariableDescriptor& d, int32_t dataSize,
                                  int32_t instanceIndex, uint32_t* number);
    int32_t RegisterTemporary(const VariableDescriptor& d, uint32_t* number);
    // Turns the copied inputs into temporaries; `numbers` receives one new
    // number per input as the inputs stood.
    int32_t RenumberCopiedInputs(std::vector<uint32_t>* numbers);

    // The placement steps of AllocateRegisters.
    int32_t PlaceUniforms();
    // The first register and register count the compiled stage reads a
    // uniform record (by its index in `uniforms`) from in the default
    // block's buffer; false for a record it placed nowhere there.
    using DefaultBlockPlacementQuery = std::function<bool(uint32_t, uint32_t*, uint32_t*)>;
    // The resources the compiled stage reads, in the order its instances
    // lay out their constants: sampler elements with their texture units,
    // members of blocks in their own buffers, the default block's uniforms
    // (program, built-in and hidden ones alike) at the registers
    // `placement` answers (registers no uniform holds kept as unnamed
    // vec4s), then one entry per buffer kind. `samplerUnit` answers the
    // texture unit of the first element of a sampler record (by its index
    // in `uniforms`), -1 for none. False when out of memory.
    bool CollectResourceBindings(const std::function<int32_t(uint32_t)>& samplerUnit,
                                 const DefaultBlockPlacementQuery& placement,
                                 StageResourceBindingSet* out) const;
    // Stores `count` values of `componentType` from flat component
    // `firstComponent` of the uniform into both copies of its storage; 3
    // for an unknown number. A locked uniform keeps its value.
    int32_t SetUniformInitialValue(uint32_t number, int32_t componentType, const void* values,
                                   int32_t count, int32_t firstComponent);
    int32_t PlaceBufferVariables();
    // One named instance of a buffer variable on its way up the parent
    // chain: its element column (the variable's own elements counting
    // fastest, then each enclosing array's), the elements below the current
    // level, whether the program lists it (arrays at the top level of a
    // block list only their first element) and whether it stamps the block
    // index into the variable's layout words.
    struct BufferVariablePath {
        int32_t column = 0;
        int32_t stride = 1;
        bool listed = true;
        bool stamped = true;
    };
    int32_t PlaceBufferVariable(size_t locator, const std::string& name,
                                const std::string* blockQualifiedName, uint32_t parent,
                                int32_t blockIndex, const BufferVariablePath& path);
    // Whether the record's parent is a block instance.
    bool IsStorageBlockMember(const VariableRecord& record) const;
    int32_t PlaceUniform(size_t locator, const std::string& name,
                         const std::string* blockQualifiedName, uint32_t parent, int32_t stride,
                         int32_t column, int32_t blockIndex);
    bool BindBuiltinStateUniform(size_t column, RegisterRecord* record, const std::string& name);
    int32_t CheckDeclaredInputAliasing();
    int32_t PlaceVertexInputs(uint32_t* slotCounter);
    int32_t PlaceSystemValueInputs(uint32_t* slotCounter);
    int32_t PlaceFragmentOutputs();
    int32_t PackOutputs();
    int32_t PackPatchOutputs();
    int32_t MatchInputs();
    int32_t MatchPatchInputs();
    int32_t LayOutSeparableInputs();
    // The levels as patch inputs 0 to 5 (inner, then outer, one register
    // an element), where no control stage of the program lays them out.
    int32_t BuildSeparableTessLevels();
    // One whole register per element row, for the open ends of separable
    // programs.
    // `patch`: per-patch records, whose tessellation levels take the first
    // registers and whose locations count from the register after them.
    int32_t PackByLocation(std::vector<StageVariableRecord>* records, uint32_t* highestWord,
                           bool patch = false);

    std::vector<BufferVariableRecord> bufferVariables;
    std::vector<RegisterRecord> uniforms;
    std::vector<StageVariableRecord> inputs;
    std::vector<StageVariableRecord> outputs;
    std::vector<StageVariableRecord> patchInputs;
    std::vector<StageVariableRecord> patchOutputs;
    std::vector<AttributeRecord> attributes;
    std::vector<FragmentOutputRecord> fragmentOutputs;
    std::vector<SystemValueInputRecord> systemValueInputs;
    std::vector<TemporaryRecord> temporaries;
    std::vector<StructInstanceRecord> structInstances;
    std::vector<BlockInstanceRecord> blockInstances;
    std::vector<SharedVariableRecord> sharedVariables;
    // Global variables of the previous stage and of this one (for the
    // declared-but-unwritten test).
    using DeclaredSymbol = DeclaredStageSymbol;
    const std::vector<DeclaredSymbol>* previousSymbols = nullptr;
    const std::vector<DeclaredSymbol>* ownSymbols = nullptr;
    std::vector<StageVariableRecord> copiedInputs;

    RegisterManagerSetup setup;
    uint32_t nextId = kFirstId;
    uint32_t largestAttribute = 0;
    int32_t clipOutput = 74;
    // Fragment: the texture-coordinate sets the previous stage does not
    // write take the registers from `inputMoveFirst` on, and every input at
    // or above it moved up by `inputMoveCount` (0: nothing moved). The
    // previous stage's outputs keep their registers.
    uint32_t inputMoveFirst = 0;
    uint32_t inputMoveCount = 0;
    // Non-zero while the elements of a uniform structure array past those
    // the stage reads are placed: their members are not active.
    int32_t placingUnread = 0;
    uint8_t hiddenTextureUniforms = 0;
    uint8_t transformFeedback = 0;
    uint8_t es = 0;
    // Set when the stage's outputs (inputs) leave unused registers below
    // the highest one; the declaration writer fills those registers.
    uint8_t outputGap = 0;
    uint8_t inputGap = 0;
    // The same for per-patch outputs and inputs.
    uint8_t patchOutputGap = 0;
    uint8_t patchInputGap = 0;

  protected:
    explicit RegisterManager(const RegisterManagerSetup& setup);
    int32_t Report(InfoLog* log, int32_t line, const std::string& message, int32_t code);
    int32_t AddFixedFunctionOutputs();
    int32_t AssignFixedFunctionRegisters(StageVariableRecord* record, int32_t registerLine,
                                         int32_t typeLine, bool output);
    int32_t AddFixedFunctionInputs();
    bool IsLastStage() const;
    bool DeclaredButUnwritten(const StageVariableRecord& input) const;
    // Calls `visit` with each structure instance enclosing a member,
    // innermost first, while it returns true.
    template <typename Visit>
    void VisitEnclosingInstances(const VariableDescriptor& descriptor, Visit visit) const;
};

// Stores a flattened element's uniform index, growing the index and state
// group lists together.
void RegisterRecordSetElementUniformIndex(RegisterRecord* record, size_t column, uint32_t index);

// The GL type enum of a descriptor's component type and shape.
int32_t MapGlslTypeToGLEnum(int32_t componentType, int32_t vectorSize, int32_t rows);
