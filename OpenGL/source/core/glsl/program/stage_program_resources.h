// The per-stage program resources of the code generator: they declare the
// stage's registers in its shader container, translate the register
// manager's flat register numbers into IL operand descriptions and keep the
// generator's temporaries.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <memory_resource>
#include <unordered_map>
#include <utility>
#include <vector>

#include "OpenGL/source/core/glsl/codegen/codegen_value.h"
#include "compiler/il/il_operand.h"

// IL register types of the resources beyond the plain register files.
inline constexpr uint32_t kILRegPrimitiveId = 10;
inline constexpr uint32_t kILRegPatchInput = 13;
inline constexpr uint32_t kILRegInvocationId = 15;
inline constexpr uint32_t kILRegTessCoord = 18;
inline constexpr uint32_t kILRegBindingResource = 19;
inline constexpr uint32_t kILRegSharedMemory = 20;
inline constexpr uint32_t kILRegGeometryInvocationId = 27;
inline constexpr uint32_t kILRegPatchOutput = 30;
inline constexpr uint32_t kILRegFragmentPayload = 33;
inline constexpr uint32_t kILRegPatchVertexCount = 35;

// The IL register type of an input of `usage` in the stage: the values the
// hardware hands a stage itself (primitive id, invocation id, tessellation
// coordinate, the fragment's input coverage) have register types of their
// own.
uint32_t InputRegisterType(uint32_t usage, int32_t stageIndex);

class ILInstruction;
class RegisterManager;
class RegisterRecord;
struct CompileContext;
struct ShaderContainer;
struct ShaderContainerHandle;

// Settings the code generator reads, with the driver settings' defaults;
// a null record reads as the defaults.
struct CodegenSettings {
    int32_t floatPrecisionVS = -1;
    int32_t integerPrecisionVS = -1;
    int32_t floatPrecisionFS = -1;
    int32_t integerPrecisionFS = -1;
    int32_t forceLowPrecisionFS = 0;
    int32_t glslIntTexSample = -1;
};

// Four rows of four entries indexed by precision code: vertex float, vertex
// integer, fragment float, fragment integer; an entry of 1 marks reduced
// precision. Built once from the first settings given (out-of-range levels
// are corrected and written back).
// The code generator's settings as the driver settings hold them now.
CodegenSettings ReadCodegenSettings();

struct PrecisionTables {
    const int32_t* rows[4];
};
const PrecisionTables& GetPrecisionTables(CodegenSettings* settings);

// The operand descriptions of a stage's registers, by register number.
// Numbers are dense within each register class, so an entry is found
// through a table of the class indexed by the number's place in it. Entries
// come from an arena released at once and stay in place as more are added.
class RegisterDescriptionCache {
  public:
    struct Entry {
        uint32_t number = 0;
        ILOperandDesc desc;
    };

    RegisterDescriptionCache() = default;
    RegisterDescriptionCache(const RegisterDescriptionCache&) = delete;
    RegisterDescriptionCache& operator=(const RegisterDescriptionCache&) = delete;
    ~RegisterDescriptionCache();

    ILOperandDesc* Find(uint32_t number);
    // A new empty description of `number`, found only once committed.
    ILOperandDesc& Begin(uint32_t number);
    // Makes the description begun last findable, or drops it.
    void Commit();
    void Drop();
    // In the order they were made.
    const std::vector<Entry*>& Entries() const { return entries_; }

  private:
    static constexpr size_t kClasses = 8;
    // The class table of a number and its place in it.
    static std::pair<size_t, size_t> Slot(uint32_t number);

    std::pmr::monotonic_buffer_resource arena_;
    std::vector<Entry*> entries_;
    std::vector<Entry*> byClass_[kClasses];
};

class StageProgramResources {
  public:
    // The class of a stage index 0-5, null for any other.
    static StageProgramResources* Create(int32_t stageIndex, RegisterManager* manager);
    virtual ~StageProgramResources() = default;

    virtual int32_t FlagQuery() const { return 0; }
    // Files a record under a flat number; a generator temporary (register
    // class 7 descriptor) becomes an IL temporary of its size. 6 when the
    // temporary space is exhausted.
    virtual int32_t DeclareResource(uint32_t number, const RegisterDescriptor& descriptor);
    // 0 with the register's operand description, 3 when the number has no
    // record the stage can address.
    virtual int32_t TranslateRegister(uint32_t number, ILOperandDesc* out);
    // As TranslateRegister, pointing at the description the resources keep
    // (it lives as long as they do) instead of copying it.
    int32_t FindDescription(uint32_t number, const ILOperandDesc** out);
    // A stage input read before the fragment stage is addressed by its
    // register number rather than by the number its description keeps.
    bool RemapsInput(const ILOperandDesc& d) const;
    virtual int32_t ReleaseRegister(uint32_t number);

    // The source form of a value: a register's translation, or an
    // immediate's literals.
    int32_t MakeSourceOperand(const CodegenValue& value, ILOperandDesc* out);
    // As MakeSourceOperand, pointing at the description the resources keep
    // for a register; only an immediate's, or a remapped input's, is made,
    // in `made`.
    int32_t FindSourceOperand(const CodegenValue& value, ILOperandDesc* made,
                              const ILOperandDesc** out);
    // Only ES vertex and fragment stages write operand precisions.
    void ApplySourcePrecision(const ILOperandDesc& d, ILOperand* word) const {
        if (writesPrecisions_) ApplyPrecision(d, word, 53);
    }
    void ApplyDestinationPrecision(const ILOperandDesc& d, ILOperand* word) const {
        if (writesPrecisions_) ApplyPrecision(d, word, 45);
    }
    void WriteImmediateOperand(const ILOperandDesc& d, ILInstruction* instruction, ILOperand* word,
                               uint32_t source, const CodegenValue& value,
                               bool useValueSelectors) const;

    // Declaration steps of a new shader, in the order BeginShader runs them.
    int32_t DeclareBufferRegisters() { return 0; }
    // Gives the stage's sampler elements their texture units in declaration
    // order, with the hidden per-unit uniforms their sampling needs.
    int32_t DeclareUniforms(const CompileContext* context, int32_t stageIndex);
    int32_t DeclareInputsAndOutputs();
    // The patch inputs (evaluation) or outputs (control) into the
    // container; 2 when two variables claim one slot with different usages.
    int32_t DeclareTessEvalPatchRegisters(const CompileContext*) { return DeclarePatchSlots(true); }
    int32_t DeclareTessControlPatchRegisters(const CompileContext*) {
        return DeclarePatchSlots(false);
    }
    // The fragment outputs' registers: colours from the colour counter (a
    // user output at its location plus index), depth in register 8, the
    // sample mask in register 9; 6 beyond eight colour registers or one
    // depth or sample-mask register, 3 for an output of no such kind. Sets
    // the fragment flag when gl_FragColor is written.
    int32_t DeclareSamplersAndImages();
    // Each shared variable's memory block with its size in bytes.
    int32_t DeclareComputeSharedRegisters(const CompileContext*);
    // Writes the collected declarations into the container: temporaries,
    // the registers and slot tables, used samplers, constant buffers and
    // the binding table (blocks, counter bindings, image elements), whose
    // size goes to the program's uniform manager.
    void WriteDeclarations(ShaderContainerHandle* handle);
    // The texture unit of a sampler uniform's first element; -1 for none.
    int32_t SamplerUnit(uint32_t number) const;
    // The first register and the register count of uniform record `index`
    // (its position in the register manager's uniforms) in the default
    // block's buffer; false when the stage placed it nowhere there.
    bool DefaultBlockPlacement(uint32_t index, uint32_t* first, uint32_t* count) const;
    // Registers used in constant buffer `slot` by the translated uniforms.
    uint32_t BufferRegisterCount(uint32_t slot) const {
        return slot < kConstantBufferSlots ? bufferRegisterCounts_[slot] : 0;
    }
    static constexpr uint32_t kConstantBufferSlots = 71;
    // Registers one constant buffer holds: more fail the stage with 6.
    static constexpr uint32_t kConstantBufferRegisterLimit = 4096;

    void SetContainer(ShaderContainer* container) { container_ = container; }
    void SetSettings(CodegenSettings* settings) { settings_ = settings; }
    CodegenSettings* Settings() const { return settings_; }
    RegisterManager* Manager() const { return manager_; }
    int32_t StageIndex() const { return stageIndex_; }
    // Plain temporaries, and those with the indexed temporary arrays'
    // registers.
    uint32_t TemporaryCount() const { return nextTemporary_; }
    uint32_t TemporaryTotal() const { return temporaryTotal_; }
    // The indexed temporary arrays: the number of each (0, 1, 2 ... in
    // declaration order) and its register count.
    const std::vector<std::pair<uint32_t, uint32_t>>& TemporaryArrays() const {
        return temporaryArrays_;
    }
    const std::vector<uint32_t>& ReleasedRegisters() const { return released_; }

    uint8_t fragmentFlag = 0;
    uint8_t vertexFlag = 0;
    // IL temporaries a stage may use.
    uint32_t temporaryLimit = 32768;

    // One input register of the stage: the usage and components of the
    // variables packed into it.
    struct InputSlot {
        int32_t sourceKind = 0;
        int32_t usage = 0;
        uint32_t mask = 0;
        int32_t mode = 0;
        int32_t value = 0;
        uint8_t indexed = 0;
        uint8_t used = 0;
    };
    struct OutputSlot {
        int32_t usage = 0;
        uint32_t mask = 0;
        uint8_t used = 0;
    };
    // One patch register: the components its variables fill and the usage
    // of each (tessellation levels packed into one register keep the usage
    // of their own level), and whether a variable in it is read at a
    // run-time index.
    struct PatchSlot {
        uint32_t mask = 0;
        int32_t usages[4] = {};
        uint8_t indexed = 0;
    };
    static constexpr uint32_t kInputSlots = 204;
    static constexpr uint32_t kOutputSlots = 34;
    // The registers of a patch and of a control point at a separable
    // boundary between the tessellation stages.
    static constexpr uint32_t kSeparablePatchRegisters = 32;
    const InputSlot& InputSlotAt(uint32_t i) const { return inputSlots_[i]; }
    const OutputSlot& OutputSlotAt(uint32_t i) const { return outputSlots_[i]; }

  protected:
    StageProgramResources(int32_t stageIndex, RegisterManager* manager);

  private:
    int32_t Describe(uint32_t number, ILOperandDesc* out);
    // The binding-table slot of a storage block in this stage: its
    // position in the stage's block list.
    uint32_t BlockSlot(uint32_t blockIndex) const;
    uint32_t StageBlockCount() const;
    // The distinct bindings of the stage's atomic counters, in record
    // order; each takes one binding-table slot after the blocks.
    std::vector<uint8_t> CounterBindings() const;
    uint32_t CounterSlot(uint8_t binding) const;
    // The first binding-table slot of an image uniform: after the blocks
    // and counters, one per element of the images before it.
    uint32_t ImageSlot(uint32_t number) const;
    int32_t DeclarePatchSlots(bool input);
    // The constant buffer (`slot`), first register and first component of
    // uniform `record` (record `index`): a named block's member at its
    // layout offset (`registers`, when given, receives the register of each
    // of its layout words), any other uniform in its default block. A block
    // the program gives no constant buffer of this stage leaves `slot` at
    // kConstantBufferSlots.
    uint32_t UniformBufferRegister(uint32_t index, const RegisterRecord& record, uint32_t* slot,
                                   uint32_t* component, std::vector<int32_t>* registers);
    // The default-block constant buffer (`slot`) and first register of
    // uniform `record` (record `index`): placed once, after the registers of the
    // uniforms placed before it.
    uint32_t DefaultBlockRegister(uint32_t index, const RegisterRecord& record, uint32_t* slot);
    // Registers a uniform spans: columns and elements, times the elements
    // of every enclosing structure array.
    uint32_t UniformRegisterCount(const RegisterRecord& record) const;
    void CountBufferRegisters(uint32_t slot, uint32_t end);
    // The stage's own slot declarations at the end of the stage.
    void WriteBindingTables(ShaderContainer* c) const;
    void WriteVertexAttributes(ShaderContainer* c) const;
    void WriteInputs(ShaderContainer* c, uint32_t count) const;
    void WriteOutputs(ShaderContainer* c, uint32_t count, bool usages) const;
    void WritePatchSlots(ShaderContainer* c, bool input) const;
    void MarkIndexedOutputRecords(ShaderContainer* c) const;
    void FillOutputGaps(ShaderContainer* c) const;
    void FillInputGaps(ShaderContainer* c) const;
    // Declares every control-point register of a tessellation stage at a
    // separable boundary.
    void FillControlPoints(ShaderContainer* c, bool input) const;
    void WriteSamplers(ShaderContainer* c) const;
    void WriteBindingTable(ShaderContainer* c) const;
    void ApplyPrecision(const ILOperandDesc& d, ILOperand* word, int low) const;

    RegisterManager* manager_;
    int32_t stageIndex_;
    bool writesPrecisions_ = false;
    ShaderContainer* container_ = nullptr;
    CodegenSettings* settings_ = nullptr;
    // Looked up on every operand.
    RegisterDescriptionCache cache_;
    // Records of the described registers, which operand descriptions point
    // at: they stay in place as more are added.
    std::deque<StageResourceRecord> records_;
    StageResourceRecord* NewRecord() { return &records_.emplace_back(); }
    std::vector<uint32_t> released_;
    uint32_t nextTemporary_ = 0;
    uint32_t temporaryTotal_ = 0;
    std::vector<std::pair<uint32_t, uint32_t>> temporaryArrays_;
    uint32_t bufferRegisterCounts_[kConstantBufferSlots] = {};
    uint32_t nextSamplerUnit_ = 0;
    // Uniform record index -> texture unit of its first element.
    std::map<uint32_t, uint32_t> samplerUnits_;
    // Uniform record index -> first register and register count in its
    // default-block buffer.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> defaultBlockRegisters_;
    std::vector<InputSlot> inputSlots_ = std::vector<InputSlot>(kInputSlots);
    std::vector<OutputSlot> outputSlots_ = std::vector<OutputSlot>(kOutputSlots);
    std::vector<PatchSlot> patchInputSlots_ = std::vector<PatchSlot>(kInputSlots);
    std::vector<PatchSlot> patchOutputSlots_ = std::vector<PatchSlot>(kOutputSlots);
    // Byte size of each shared-variable block, in record order.
    std::vector<uint32_t> sharedSizes_;
    // The vertex and instance id inputs the stage reads: input slot and IL
    // usage (25 vertex id, 27 instance id), declared at the stage's end.
    std::vector<std::pair<uint32_t, uint32_t>> systemValueInputs_;
    // The registers of each fragment output record, in record order.
    struct FragmentOutputSlot {
        uint32_t first = 0;
        uint32_t count = 0;
        uint32_t usage = 0;
        uint32_t mask = 0;
        uint8_t indexed = 0;
        // The render target a colour output names: its register, or for a
        // second blend source (index 1) the location it blends into.
        int32_t target = -1;
    };
    std::vector<FragmentOutputSlot> fragmentOutputSlots_;
    uint32_t colourOutputRegisters_ = 0;
    uint32_t depthOutputRegisters_ = 0;
    uint32_t sampleMaskOutputRegisters_ = 0;
    // Places the fragment output records not placed yet, up to `count`.
    int32_t PlaceFragmentOutputs(size_t count);
};

// Owns a flat register number for a generator temporary and releases it
// through its resources when destroyed.
class RegisterHandle {
  public:
    RegisterHandle() = default;
    RegisterHandle(const RegisterHandle&) = delete;
    RegisterHandle& operator=(const RegisterHandle&) = delete;
    virtual ~RegisterHandle() {
        if (id != 0 && owner != nullptr) owner->ReleaseRegister(id);
    }
    uint32_t id = 0;
    StageProgramResources* owner = nullptr;
};

// Declares a new generator temporary of the descriptor's shape under the
// register manager's next id; the declaration's status.
int32_t DeclareNewRegister(RegisterHandle* handle, StageProgramResources* resources,
                           const RegisterDescriptor& descriptor);
