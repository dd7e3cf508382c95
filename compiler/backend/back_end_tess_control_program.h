// The back-end program of the tessellation-control stage and its phases: the
// program keeps the stage-wide declarations and routes IL and the other
// declarations to the current phase; before the first compile the phases
// are prepared and then compiled together.
#pragma once

#include <cstdint>

#include "compiler/backend/back_end_program.h"

class BackEndTessControlProgram;

struct TessControlPhase1Record {
    uint8_t readsIndexedInputs = 0;
    uint8_t hasCalls = 0;
    uint8_t passThrough = 0;
    uint8_t compactPassThrough = 0;
    ILOutputTable* controlPointOutputs = nullptr;
};

struct TessControlPhase23Record {
    uint8_t readsIndexedInputs = 0;
    uint8_t hasCalls = 0;
    ILInputTable* tableA = nullptr;
    ILInputTable* tableB = nullptr;
    uint32_t instanceCount2 = 1;
    uint32_t instanceCount3 = 1;
    uint32_t instanceOffset2 = 0;
    uint32_t instanceOffset3 = 0;
    uint8_t unroll2 = 0;
    uint8_t unroll3 = 0;
};

class BackEndTessControlPhase : public BackEndProgram {
  public:
    BackEndTessControlPhase(ILOptimizer* parent, int32_t ilLevel, BackEndTessControlProgram* owner,
                            uint32_t kind)
        : BackEndProgram(parent, ilLevel, kProgramTessControl), owner_(owner), kind_(kind) {}

    void DeclareRegisterType7(uint32_t reg) override;
    ILRangeTable* GetRangeTable() const override;
    ILListTable* GetListTable() const override;
    ILIndexPool* GetIndexPool() const override;
    ILResourceTable* GetTextureTable() const override;
    ILSamplerTable* GetSamplerTable() const override;
    ILResourceTable* GetImageTable() const override;
    ILIndexSet* GetRegisterType7Table() const override;
    ILIndexSet* GetRegisterType6Table() const override;
    ILOutputTable* GetSecondOutputTable() const override;
    ILOutputTable* GetThirdOutputTable() const override;
    PushConstantLayout* GetSlotTable() const override;
    bool AllowsRegisterType29() const override;
    void* GetStageBlock() const override;
    int32_t GetSubroutineSelectorCount() const override;
    void SetIndexedInputFlag(uint8_t value) override { SetPhaseFlag0(value); }
    uint8_t GetIndexedInputFlag() const override { return GetPhaseFlag0(); }
    CompilerStatus ScanILInstruction(const ILInstruction& instruction) override;
    virtual ILOutputTable* GetPatchOutputTable() const;
    virtual CompilerStatus ClearPhaseFlags() = 0;
    virtual void* GetPhaseRecord() const = 0;

    uint32_t Kind() const { return kind_; }
    BackEndTessControlProgram* Owner() const { return owner_; }
    virtual void SetPhaseFlag0(uint8_t value) = 0;
    virtual uint8_t GetPhaseFlag0() const = 0;
    virtual void SetHasCalls(uint8_t value) = 0;
    virtual uint8_t GetHasCalls() const = 0;

  protected:
    BackEndTessControlProgram* owner_;
    uint32_t kind_;
};

class BackEndTessControlPhase1 : public BackEndTessControlPhase {
  public:
    BackEndTessControlPhase1(ILOptimizer* parent, int32_t ilLevel, BackEndTessControlProgram* owner)
        : BackEndTessControlPhase(parent, ilLevel, owner, 1) {}
    ~BackEndTessControlPhase1() override;
    CompilerStatus Initialize() override;
    bool CheckStageRegisterB(uint32_t type, uint32_t index, bool flag) override;
    CompilerStatus ClearPhaseFlags() override;
    void* GetPhaseRecord() const override { return record_; }
    void SetPhaseFlag0(uint8_t value) override {
        if (record_) record_->readsIndexedInputs = value;
    }
    uint8_t GetPhaseFlag0() const override { return record_ ? record_->readsIndexedInputs : 0; }
    void SetHasCalls(uint8_t value) override {
        if (record_) record_->hasCalls = value;
    }
    uint8_t GetHasCalls() const override { return record_ ? record_->hasCalls : 0; }
    TessControlPhase1Record* Record() const { return record_; }

  private:
    TessControlPhase1Record* record_ = nullptr;
};

class BackEndTessControlPhase23 : public BackEndTessControlPhase {
  public:
    BackEndTessControlPhase23(ILOptimizer* parent, int32_t ilLevel,
                              BackEndTessControlProgram* owner, uint32_t kind)
        : BackEndTessControlPhase(parent, ilLevel, owner, kind) {}
    ~BackEndTessControlPhase23() override;
    CompilerStatus Initialize() override;
    bool CheckStageRegister(uint32_t type, uint32_t index, bool flag) override;
    CompilerStatus ClearPhaseFlags() override;
    void* GetPhaseRecord() const override { return record_; }
    virtual ILInputTable* GetPhaseTableA() const { return record_ ? record_->tableA : nullptr; }
    virtual ILInputTable* GetPhaseTableB() const { return record_ ? record_->tableB : nullptr; }
    void SetPhaseFlag0(uint8_t value) override {
        if (record_) record_->readsIndexedInputs = value;
    }
    uint8_t GetPhaseFlag0() const override { return record_ ? record_->readsIndexedInputs : 0; }
    void SetHasCalls(uint8_t value) override {
        if (record_) record_->hasCalls = value;
    }
    uint8_t GetHasCalls() const override { return record_ ? record_->hasCalls : 0; }
    TessControlPhase23Record* Record() const { return record_; }

  private:
    TessControlPhase23Record* record_ = nullptr;
};

// A growable array of phase pointers.
class TessControlPhaseList {
  public:
    virtual ~TessControlPhaseList() { free(entries); }
    // Grows to n entries (n = 0 is ignored); false when out of memory.
    bool SetCount(uint32_t n);
    BackEndTessControlPhase* At(uint32_t i) const { return i < count ? entries[i] : nullptr; }

    BackEndTessControlPhase** entries = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
};

struct TessControlStageRecord {
    ILOutputTable* patchOutputTable = nullptr;
    uint32_t patchValueA = 0;
    uint32_t patchValueB = 0;
    // The two tessellation-factor adjustment codes.
    uint32_t factorCodeA = 0;
    uint32_t factorCodeB = 0;
    uint8_t opcode360Seen = 0;
    uint32_t kernelValueC = 0;
    uint32_t kernelValueD = 0;
    uint32_t kernelValueE = 0;
    uint32_t kernelValueF = 0x42800000u;  // 64.0
    BackEndTessControlPhase1* phase1 = nullptr;
    TessControlPhaseList* phase2List = nullptr;
    TessControlPhaseList* phase3List = nullptr;
    uint32_t currentPhase = 0;
    BackEndTessControlPhase23* currentPhase2 = nullptr;
    BackEndTessControlPhase23* currentPhase3 = nullptr;
    int32_t loopDepth = 0;
    int32_t ifDepth = 0;
    int32_t blockDepth = 0;
    uint8_t phase2InputsSeen = 0;
    uint8_t phase3InputsSeen = 0;
    uint8_t phase3SecondInputsSeen = 0;
    uint8_t phase2DeclaredInput = 0;
    uint8_t phase3DeclaredInput = 0;
    uint32_t phase2InstanceTotal = 0;
    uint32_t phase3InstanceTotal = 0;
    uint32_t instanceTotalMax = 0;
    BitSet* phase2OutputsFirst = nullptr;
    BitSet* phase3OutputsFirst = nullptr;
    BitSet* phase2OutputsAgain = nullptr;
    BitSet* phase3OutputsAgain = nullptr;
    ILInstructionList* subroutineList = nullptr;
    uint8_t inSubroutine = 0;
    uint8_t hasSubroutines = 0;
    BitSet* declaredInputs = nullptr;
    uint32_t temporaryCount = 0;
    // Reads the input control points through their handles even when they
    // would fit the payload.
    uint8_t pullFlag = 0;
};

struct TessControlCompileRequest {
    uint8_t patchSize;
    uint8_t unread[3];
    uint8_t flagA;
    uint8_t flagB;
    uint8_t flagC;
    uint8_t flagD;
    uint32_t valueX;
    uint32_t valueY;
};

struct TessControlDriverKey {
    uint64_t zero;
    uint16_t bits;
};

class BackEndTessControlProgram : public BackEndProgram {
  public:
    BackEndTessControlProgram(ILOptimizer* parent, int32_t ilLevel)
        : BackEndProgram(parent, ilLevel, kProgramTessControl) {}
    explicit BackEndTessControlProgram(BackEndTessControlProgram& source)
        : BackEndProgram(source), stage_(source.stage_) {}
    ~BackEndTessControlProgram() override;

    void DeclareInput(uint32_t reg, uint32_t usage, uint32_t mask) override;
    void DeclareIndexedInputRange(uint32_t first, uint32_t last) override;
    void DeclareIndexedOutputRange(uint32_t first, uint32_t last) override;
    void DeclareOutput(uint32_t reg, uint32_t usage, uint32_t usageIndex, uint32_t mask) override;
    void DeclareTemporary(uint32_t reg) override;
    void DeclareTemporaries(uint32_t count) override;
    void DeclareIndexedTempArray(uint32_t array, uint32_t length) override;
    void MarkTempArrayComponent(uint32_t array, uint32_t component) override;
    void AddTempArrayMask(uint32_t array, uint32_t bits) override;
    void SetTempArrayFlag(uint32_t array) override;
    CompilerStatus InsertILInstruction(const ILInstruction& instruction) override;
    uint8_t* GetCompileOptionsAddress() override;
    BackEndProgram* Clone() override;
    void StageHookB() override {}
    void StageHookC() override {}
    uint64_t StoreILHash() override { return 0; }
    CompilerStatus BeginMarkedInstruction() override;
    CompilerStatus Initialize() override;
    CompilerStatus FinalizeInfoTables() override;
    virtual ILOutputTable* GetPatchOutputTable() const {
        return stage_ ? stage_->patchOutputTable : nullptr;
    }
    virtual void TessControlStageHook() {}

    CompilerStatus BeginPhase1();
    void SetPatchValueA(uint32_t v) { stage_->patchValueA = v; }
    void SetPatchValueB(uint32_t v) { stage_->patchValueB = v; }
    void MarkPhase1PassThrough();
    void AllowType10InCurrentPhase();
    void DeclarePatchOutput(uint32_t reg, uint32_t usage, uint32_t mask);
    void DeclarePhase1Output(uint32_t reg, uint32_t usage, uint32_t mask);
    void DeclarePhaseInputA(uint32_t reg, uint32_t usage, uint32_t mask);
    void DeclarePhaseInputB(uint32_t reg, uint32_t usage, uint32_t mask);
    void DeclarePhaseIndexedRangeA(uint32_t low, uint32_t high);
    void DeclarePhaseIndexedRangeB(uint32_t low, uint32_t high);

    TessControlStageRecord* GetStageRecord() const { return stage_; }
    BackEndTessControlPhase* CurrentPhase() const;

    // 1 compiled, 2 failed, 8 busy.
    CompilerStatus Compile(int32_t requestWord, const void* unused,
                           const TessControlCompileRequest* request,
                           TessControlCompiledKernel** out);

  private:
    friend CompilerStatus PreparePhases(BackEndTessControlProgram* program);
    friend CompilerStatus SplitPhases(BackEndTessControlProgram* program);
    friend CompilerStatus CreatePassThroughPhase1(BackEndTessControlProgram* program);
    friend void FillRegisterGaps(BackEndTessControlProgram* program);
    friend CompilerStatus CopySubroutines(BackEndTessControlProgram* program);
    friend CompilerStatus AppendEndMarkers(BackEndTessControlProgram* program);
    friend CompilerStatus MergePhaseSummaries(BackEndTessControlProgram* program);
    friend bool IsPhase1Compact(BackEndTessControlProgram* program);
    template <typename Visit>
    CompilerStatus ForEachPhase(Visit visit);

    TessControlStageRecord* stage_ = nullptr;
};

CompilerStatus CreateBackEndTessControlProgram(ILOptimizer* parent, int32_t ilLevel,
                                               BackEndTessControlProgram** out);
CompilerStatus CloneBackEndTessControlProgram(BackEndTessControlProgram* source,
                                              BackEndTessControlProgram** out);
void ReleaseBackEndTessControlProgram(BackEndTessControlProgram** holder);
CompilerStatus CreateTessControlPhase1(ILOptimizer* parent, int32_t ilLevel,
                                       BackEndTessControlProgram* owner,
                                       BackEndTessControlPhase1** out);
CompilerStatus CreateTessControlPhase23(ILOptimizer* parent, int32_t ilLevel,
                                        BackEndTessControlProgram* owner, uint32_t kind,
                                        BackEndTessControlPhase23** out);

CompilerStatus PreparePhases(BackEndTessControlProgram* program);
CompilerStatus SplitPhases(BackEndTessControlProgram* program);
CompilerStatus CreatePassThroughPhase1(BackEndTessControlProgram* program);
void FillRegisterGaps(BackEndTessControlProgram* program);
CompilerStatus ScanForCalls(BackEndTessControlPhase* phase);
CompilerStatus CopySubroutines(BackEndTessControlProgram* program);
CompilerStatus AppendEndMarkers(BackEndTessControlProgram* program);
CompilerStatus MergePhaseSummaries(BackEndTessControlProgram* program);
bool IsPhase1Compact(BackEndTessControlProgram* program);
