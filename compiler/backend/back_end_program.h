// Back-end compile object of one shader program: it receives the program's
// declarations and IL, scans and validates the IL and runs the compile of
// its program type. The subclasses of each program type add their stage
// properties and override some of the virtual operations.
#pragma once

#include <atomic>
#include <cstdint>

#include "compiler/backend/compiled_kernel.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/backend/program_type.h"
#include "compiler/il/il_instruction.h"
#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/native/backend_option_defaults.h"

class ILOptimizer;
class CompileDriver;
class RegisterLayout;
class SubroutineLayout;

inline constexpr CompilerStatus kStatusBusy = 8;
inline constexpr uint32_t kMarkerSlots = 26;

struct ModeRecord {
    int32_t mode;
    uint32_t secondWord;
    int32_t markerCount;
    int32_t markerPositions[kMarkerSlots];
    int32_t markerKinds[kMarkerSlots];
    int32_t secondCopyRequest;
    uint32_t further[10];
};

// A reader of saved state that knows how many bytes remain.
struct StateReader {
    const uint8_t* cursor = nullptr;
    uint32_t remaining = 0;
};

class BackEndProgram : public CompilerObject {
  public:
    static constexpr uint32_t kProgramFlagsSize = 48;
    static constexpr uint32_t kCompileOptionsSize = 64;
    static constexpr uint32_t kBackEndSettingsSize = 1344;

    BackEndProgram(ILOptimizer* parent, int32_t ilLevel, int32_t programType);
    // Shares the source's register-file set and holds one reference to it.
    explicit BackEndProgram(BackEndProgram& source);
    ~BackEndProgram() override;

    // Destructor, then free.
    virtual void DeleteBackEndProgram() { delete this; }

    // Declarations.
    virtual void DeclareInput(uint32_t reg, uint32_t usage, uint32_t mask);
    virtual void DeclareIndexedInputRange(uint32_t first, uint32_t last);
    virtual void DeclareIndexedOutputRange(uint32_t first, uint32_t last);
    virtual void DeclareOutput(uint32_t reg, uint32_t usage, uint32_t usageIndex, uint32_t mask);
    virtual void MarkOutputFlag(uint32_t reg);
    virtual void DeclareTemporary(uint32_t reg);
    virtual void DeclareTemporaries(uint32_t count);
    virtual void DeclareIndexedTempArray(uint32_t array, uint32_t length);
    virtual void MarkTempArrayComponent(uint32_t array, uint32_t component);
    virtual void AddTempArrayMask(uint32_t array, uint32_t bits);
    virtual void SetTempArrayFlag(uint32_t array);
    virtual void SetTempArrayWord(uint32_t array, uint32_t value);
    virtual void DeclareRegisterType7(uint32_t reg);
    virtual void DeclareImageResource(uint32_t index, uint32_t dimension, uint32_t kind,
                                      uint8_t flag);
    virtual void DeclareImageResourceEx(uint32_t index, uint32_t dimension, uint32_t bits4to11,
                                        uint32_t bits12to13, uint32_t kind, uint8_t flag);
    virtual void DeclareImageResourceKind6(uint32_t index, uint8_t flag);
    virtual void DeclareImageResourceKind7(uint32_t index, uint32_t word, uint8_t flag);

    // Tables.
    virtual ILRangeTable* GetRangeTable() const { return set_ ? set_->rangeTable : nullptr; }
    virtual ILListTable* GetListTable() const { return set_ ? set_->listTable : nullptr; }
    virtual ILIndexPool* GetIndexPool() const { return set_ ? set_->indexPool : nullptr; }
    virtual ILResourceTable* GetTextureTable() const { return set_ ? set_->textureTable : nullptr; }
    virtual ILSamplerTable* GetSamplerTable() const { return set_ ? set_->samplerTable : nullptr; }
    virtual ILResourceTable* GetImageTable() const { return set_ ? set_->imageTable : nullptr; }
    virtual ILResourceTable* GetRegisterType20Table() const { return nullptr; }
    virtual ILResourceTable* GetThirdResourceTable() const {
        return set_ ? set_->thirdResourceTable : nullptr;
    }
    virtual ILIndexRange* GetRegisterType26Set() const { return nullptr; }
    virtual ILIndexSet* GetRegisterType7Table() const { return set_ ? set_->type7Set : nullptr; }
    virtual ILIndexSet* GetRegisterType6Table() const { return set_ ? set_->type6Set : nullptr; }
    virtual ILIndexSet* GetExtraConstantTable() const {
        return set_ ? set_->extraConstantTable : nullptr;
    }
    virtual uint32_t UsesExtraConstantBuffer() const {
        return set_ ? set_->usesExtraConstantBuffer : 0;
    }
    virtual uint32_t GetInfoArrayCount() const { return set_ ? set_->infoArrayCount : 0; }
    virtual uint32_t GetInfoArraySize() const { return GetInfoArrayCount() * 4; }
    virtual void CopyInfoArray(void* destination) const;
    // An entry past the array (or of a program without one) reads as 0.
    virtual uint32_t GetInfoArrayEntry(uint32_t i) const {
        return set_ != nullptr && set_->infoArray != nullptr && i < set_->infoArrayCount
                   ? set_->infoArray[i]
                   : 0;
    }
    virtual ILOutputTable* GetSecondOutputTable() const {
        return set_ ? set_->secondOutputTable : nullptr;
    }
    virtual ILOutputTable* GetThirdOutputTable() const {
        return set_ ? set_->thirdOutputTable : nullptr;
    }
    virtual void SetIndexedInputFlag(uint8_t /*value*/) {}
    virtual uint8_t GetIndexedInputFlag() const { return 0; }
    virtual PushConstantLayout* GetSlotTable() const { return set_ ? set_->slotTable : nullptr; }
    virtual ILResourceTable* GetRegisterType21Table() const { return nullptr; }
    virtual uint8_t HasSpecialUsageOutputs() const { return set_ ? set_->specialUsageOutputs : 0; }
    virtual uint32_t GetUsage20ComponentMask() const { return set_ ? set_->usage20Mask : 0; }
    virtual uint32_t GetUsage22ComponentMask() const { return set_ ? set_->usage22Mask : 0; }
    virtual uint32_t GetOutputOrdinal(uint32_t i) const {
        return set_ != nullptr && i < ILRegisterFileSet::kOutputOrdinals ? set_->outputOrdinals[i]
                                                                         : 0;
    }

    // IL.
    virtual CompilerStatus InsertILInstruction(const ILInstruction& instruction);
    virtual CompilerStatus NewILInstruction(ILInstruction** out);
    virtual void AssignInstructionId(ILInstruction* instruction);
    virtual bool AllowsRegisterType29() const { return set_ != nullptr && set_->allowsType29; }
    virtual uint8_t* GetCompileOptionsAddress() { return compileOptions_; }
    virtual void OnCompileFinished() {}
    virtual uint32_t DefaultTrueHook() { return 1; }
    virtual BackEndProgram* Clone() { return nullptr; }
    virtual BackEndProgram* CloneWithDeclarations(bool /*copyIL*/) { return nullptr; }
    virtual CompilerStatus LoadState(StateReader& /*in*/) { return 0; }
    virtual CompilerStatus SaveState(uint8_t*& /*cursor*/, uint32_t* /*length*/) { return 0; }
    virtual CompilerStatus GetSavedStateSize(uint32_t* /*length*/) { return 0; }
    virtual void StageHookA() {}
    virtual void StageHookB() {}
    virtual void StageHookC() {}
    virtual uint64_t StoreILHash();
    virtual int32_t GetCompileMode() const { return modeRecord_.mode; }
    virtual void SetCompileMode(int32_t mode) { modeRecord_.mode = mode; }
    virtual bool IsCompileModeThreeOrFive() const {
        return modeRecord_.mode == 3 || modeRecord_.mode == 5;
    }
    virtual bool HasCompileMode() const {
        const int32_t m = modeRecord_.mode;
        return (m >= 1 && m <= 5) || m == 8;
    }
    virtual ModeRecord* GetModeRecord() { return &modeRecord_; }
    virtual void SetModeRecord(const ModeRecord& record) { modeRecord_ = record; }
    virtual CompilerStatus BeginMarkedInstruction();
    virtual CompilerStatus EndMarkedInstruction();
    virtual CompilerStatus InsertModeMarkers();
    virtual void* GetStageBlock() const { return set_ ? set_->stageBlock : nullptr; }
    virtual int32_t GetSubroutineSelectorCount() const {
        return set_ ? set_->subroutineSelectorCount : 0;
    }
    virtual CompilerStatus Initialize();
    virtual CompilerStatus PostScanCheck() { return kStatusOk; }
    virtual CompilerStatus ScanILInstruction(const ILInstruction& instruction);
    virtual CompilerStatus ValidateILInstruction(const ILInstruction& instruction);
    virtual bool CheckStageRegister(uint32_t /*type*/, uint32_t /*index*/, bool /*flag*/) {
        return false;
    }
    virtual bool CheckStageRegisterB(uint32_t /*type*/, uint32_t /*index*/, bool /*flag*/) {
        return false;
    }
    virtual CompilerStatus ScanAndValidateIL();
    virtual CompilerStatus FinishDeclarations();
    virtual CompilerStatus FinalizeInfoTables();
    virtual bool CheckRegisterType26(uint32_t /*index*/, uint32_t /*index2*/,
                                     const void* /*entry*/) {
        return false;
    }

    // Drops one reference; at zero the program is deleted. Clears the holder.
    static void Release(BackEndProgram** holder);

    // Clears out and has the interface's layout factory build this program's
    // reference-counted slot layout into it; true when that succeeded.
    bool CreateSlotLayout(RegisterLayout** out) const;

    // Plain accessors.
    uint8_t* GetProgramFlags() { return programFlags_; }
    uint8_t* GetCompileOptions() { return compileOptions_; }
    uint8_t* GetBackEndSettings() { return backEndSettings_; }
    const uint8_t* GetProgramFlags() const { return programFlags_; }
    const uint8_t* GetCompileOptions() const { return compileOptions_; }
    const uint8_t* GetBackEndSettings() const { return backEndSettings_; }
    int32_t GetCompileFlag() const { return compileFlag_; }
    // The container's instruction flag byte.
    void SetInstructionFlag(uint8_t v) { instructionFlag_ = v; }
    uint8_t GetInstructionFlag() const { return instructionFlag_; }
    void SetCompileFlag(int32_t v) { compileFlag_ = v; }
    int32_t GetPipelineValue() const { return pipelineValue_; }
    void SetPipelineValue(int32_t v) { pipelineValue_ = v; }
    void SetILHash(uint64_t v) { ilHash_ = v; }
    uint64_t GetILHash() const { return ilHash_; }
    void SetOptionByteD(uint8_t v) { optionD_ = v; }
    uint8_t GetOptionByteA() const { return optionA_; }
    uint8_t GetOptionByteB() const { return optionB_; }
    uint8_t GetOptionByteC() const { return optionC_; }
    uint8_t GetOptionByteD() const { return optionD_; }
    void SetOptionBytes(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
        optionA_ = a;
        optionB_ = b;
        optionC_ = c;
        optionD_ = d;
    }
    int32_t GetILLevel() const { return ilLevel_; }
    int32_t GetProgramType() const { return programType_; }
    ILOptimizer* GetParent() const { return parent_; }
    ILRegisterFileSet* GetRegisterFileSet() const { return set_; }
    bool OwnsRegisterFileSet() const { return set_ != nullptr && set_->owner == this; }
    int64_t referenceCount = 0;

    // The busy flag: one compile entry at a time. TryClaim answers false when
    // another compile owns the program; Unclaim fences and clears.
    bool TryClaim() { return busy_.exchange(1) == 0; }
    void Unclaim() {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        busy_.store(0, std::memory_order_relaxed);
    }
    int32_t BusyFlag() const { return busy_.load(); }

    // Non-virtual declarations.
    void DeclareRegisterType6(uint32_t index);
    void RemoveRegisterType6(uint32_t index);
    void RemoveIndexedTempArray(uint32_t array);
    void DeclareSampler(uint32_t index, uint32_t mode);
    void DeclareTexture(uint32_t index, uint32_t dimension, uint32_t kind);
    void DeclareSecondOutput(uint32_t reg, uint32_t usage, uint32_t mask);
    void DeclareThirdOutput(uint32_t reg, uint32_t usage, uint32_t mask);
    void SetProgramValue(uint32_t which, int32_t value);
    void DeclareListEntry(uint32_t index, uint32_t count, const uint32_t* words);
    void AddToIndexPool(uint32_t index);
    CompilerStatus CopyDeclarationsFrom(BackEndProgram* source, bool copyIL);

    // IL storage.
    uint32_t GetILInstructionCount() const {
        return set_ != nullptr && set_->mainList != nullptr ? set_->mainList->Count() : 0;
    }
    CompilerStatus GetILInstruction(uint32_t index, ILInstruction** out) const {
        *out = nullptr;
        if (set_ == nullptr || set_->mainList == nullptr) return kStatusFailed;
        const CompilerStatus status = set_->mainList->Materialize();
        if (!StatusSucceeded(status)) return status & ~1u;
        return set_->mainList->At(index, out) ? kStatusOk : 0;
    }
    CompilerStatus CopyILInstruction(uint32_t index, ILInstruction* record) const;
    CompilerStatus MoveILInstructionTo(uint32_t index, ILInstructionList* list);
    CompilerStatus SerializeMainIL();
    CompilerStatus PackAndFreeMainIL();
    bool IsILEmpty() const;
    CompilerStatus ClearILOperandMarks();
    void SetOperandMarksFlag() {
        if (set_) set_->operandMarks = 1;
    }
    CompilerStatus ReleaseILInstructions();
    uint32_t GetCodeUnitCount(uint32_t table) const;
    ILCodeUnit* GetCodeUnit(uint32_t table, uint32_t i) const;
    ILCodeUnit* GetFirstCodeUnit() const { return GetCodeUnit(0, 0); }
    ILCodeUnit* FindCodeUnitById(uint32_t table, int32_t id) const;
    uint32_t GetCodeUnitIdLimit(uint32_t table) const;
    bool HasReachableSubroutines() const;
    CompilerStatus AddCodeUnit(ILCodeUnit* unit);
    CompilerStatus CreateSubroutineBodyUnits(int32_t bodyId, uint32_t capacity, ILCodeUnit** units,
                                             uint32_t* count);

    // Opcode property flags for the bit-packed serialiser and the optimiser.
    static uint8_t GetOpcodeFlagA(uint32_t opcode);
    static uint8_t GetOpcodeFlagB(uint32_t opcode);
    static uint8_t GetOpcodeFlagC(uint32_t opcode);
    static uint8_t GetOpcodeFlagD(uint32_t opcode);

    // Subroutine interfaces.
    uint32_t DeclareSubroutineInterface(uint32_t first, uint32_t arraySize, uint32_t functions,
                                        uint32_t tableCount, const uint32_t* tableIds);
    bool UniquifyFunctionBodies();
    uint32_t GetSubroutineSlot(uint32_t index, uint32_t element, uint32_t* slot) const;
    uint32_t GetSubroutineSlotAddress(uint32_t index, uint32_t component, uint32_t element,
                                      uint32_t* out) const;
    uint32_t GetSubroutineStorageSize() const;
    // 1 with the index (a multiple of 4) of the first constant word patched
    // for call site callSite of element element of the interface; 0 when the
    // interface is not declared or the call site is beyond its count.
    uint32_t GetSubroutineCallSiteValue(uint32_t interfaceId, uint32_t element, uint32_t callSite,
                                        uint32_t* value) const;
    // Builds the subroutine layout of the declared interfaces and function
    // tables; the layout's status bit 0 (out cleared on failure).
    uint32_t GetSubroutineLayout(SubroutineLayout** out);

    // Image format slots.
    CompilerStatus BuildVariantSlotMap();
    int32_t LookupVariantSlot(uint32_t image) const;
    uint32_t GetVariantSlotCount() const { return variantSlotCount_; }
    const VariantSlotEntry* GetVariantSlotMap() const { return variantSlots_; }

    // What the IL optimiser reads and keeps per program: its option record,
    // the per-program-type overrides (null: none), the compile variant, the
    // program mode and the status of a failed run (1 while none failed).
    IlOptionRecord* GetILOptimizationOptions() { return &ilOptimizationOptions_; }
    const OptionOverrides* GetOptionOverrides() const { return optionOverrides_; }
    void SetOptionOverrides(const OptionOverrides* overrides) { optionOverrides_ = overrides; }
    int32_t GetCompileVariant() const { return compileFlag_; }
    int32_t GetProgramMode() const { return modeRecord_.mode; }
    CompilerStatus GetILOptimizerFailure() const { return ilOptimizerFailure_; }
    void SetILOptimizerFailure(CompilerStatus status) { ilOptimizerFailure_ = status; }
    void SetConstantRegisterCount(uint32_t count) { constantRegisterCount_ = count; }
    uint32_t GetConstantRegisterCount() const { return constantRegisterCount_; }
    const uint32_t* GetConstantData() const { return set_ ? set_->constantData : nullptr; }
    uint32_t GetConstantDataCount() const { return set_ ? set_->constantDataCount : 0; }
    void SetConstantData(const uint32_t* block, uint32_t count) {
        if (set_ == nullptr) return;
        set_->constantData = block;
        set_->constantDataCount = count;
    }

    uint32_t GetEmittedInstructionCount() const { return emittedCount_; }
    uint32_t GetNextMarker() const { return nextMarker_; }

  protected:
    // Clone completion: a copy whose declarations are closed is not made.
    static BackEndProgram* FinishClone(BackEndProgram* copy, CompilerStatus status);

    int32_t ilLevel_;
    int32_t programType_;
    int32_t compileFlag_ = 1;
    uint8_t programFlags_[kProgramFlagsSize] = {};
    uint8_t compileOptions_[kCompileOptionsSize] = {};
    uint8_t instructionFlag_ = 0;
    uint8_t backEndSettings_[kBackEndSettingsSize] = {};
    ILOptimizer* parent_;
    ILRegisterFileSet* set_ = nullptr;
    uint64_t ilHash_ = 0;
    uint8_t optionA_ = 0;
    uint8_t optionB_ = 0;
    uint8_t optionC_ = 0;
    uint8_t optionD_ = 0;
    uint32_t emittedCount_ = 0;
    uint32_t nextMarker_ = 0;
    ModeRecord modeRecord_ = {};
    VariantSlotEntry* variantSlots_ = nullptr;
    uint32_t variantSlotCount_ = 0;
    int32_t pipelineValue_ = 0;
    std::atomic<int32_t> busy_{0};
    IlOptionRecord ilOptimizationOptions_;
    const OptionOverrides* optionOverrides_ = nullptr;
    CompilerStatus ilOptimizerFailure_ = kStatusOk;
    uint32_t constantRegisterCount_ = 0;

  private:
    BackEndProgram* copySource_ = nullptr;
};

// Marks registers first..last indexed in an input table (counting the newly
// indexed ones) and widens its indexed range.
void MarkInputsIndexed(ILInputTable* table, uint32_t first, uint32_t last);
// Adds a register with the mask and gives every masked component the usage
// (and, for outputs, the usage index).
void DeclareInputEntry(ILInputTable* table, uint32_t reg, uint32_t usage, uint32_t mask);
void DeclareOutputEntry(ILOutputTable* table, uint32_t reg, uint32_t usage, uint32_t mask,
                        uint32_t usageIndex = 0);

// Fills the common kernel header; 1 success, 0 failure.
uint32_t FillKernelHeader(BackEndProgram* program, const CompileDriver* codeGenerator,
                          CompiledKernelHeader* header);
// Input masks of the declared inputs into c words; answers the words.
uint32_t* BuildInputMasks(const BackEndProgram* program, uint32_t* words, uint32_t c,
                          bool defaultFlag);
bool BuildSlotMap(const BackEndProgram* program, CompiledKernelHeader* header);
