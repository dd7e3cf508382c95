// The back-end program of the tessellation-evaluation stage.
#pragma once

#include <cstdint>

#include "compiler/backend/back_end_program.h"

struct TessEvalStageProperties {
    ILInputTable* patchInputs = nullptr;
    ILOutputTable* patchValues = nullptr;
    uint32_t settings[4] = {};
    uint32_t patchVertexCount = 0;
    uint8_t indexedInputFlag = 0;
};

struct TessEvalCompileKey {
    uint32_t overrideMask;
    uint32_t patchVertexCount;
    uint8_t flags;
};

struct TessEvalDriverKey {
    uint64_t zero;
    uint8_t overrideMask;
    // Bits 0-5 the patch vertex count, bit 6 the key's flag.
    uint8_t countAndFlag;
};

class BackEndTessEvalProgram : public BackEndProgram {
  public:
    BackEndTessEvalProgram(ILOptimizer* parent, int32_t ilLevel)
        : BackEndProgram(parent, ilLevel, kProgramTessEval) {}
    explicit BackEndTessEvalProgram(BackEndTessEvalProgram& source)
        : BackEndProgram(source), stage_(source.stage_) {}
    ~BackEndTessEvalProgram() override;

    void SetIndexedInputFlag(uint8_t value) override {
        if (stage_) stage_->indexedInputFlag = value;
    }
    uint8_t GetIndexedInputFlag() const override { return stage_ ? stage_->indexedInputFlag : 0; }
    BackEndProgram* Clone() override;
    CompilerStatus Initialize() override;
    CompilerStatus ScanILInstruction(const ILInstruction& instruction) override;
    bool CheckStageRegister(uint32_t type, uint32_t index, bool indexable) override;
    CompilerStatus ScanAndValidateIL() override;

    void DeclarePatchInput(uint32_t reg, uint32_t usage, uint32_t mask);
    void MarkPatchInputsIndexed(uint32_t first, uint32_t last);
    void DeclarePatchValue(uint32_t reg, uint32_t usage, uint32_t mask);
    void SetTessSettingA(uint32_t v) { Setting(0, v); }
    void SetTessSettingB(uint32_t v) { Setting(1, v); }
    void SetTessSettingC(uint32_t v) { Setting(2, v); }
    void SetTessSettingD(uint32_t v) { Setting(3, v); }
    void SetPatchVertexCount(uint32_t v) {
        if (stage_) stage_->patchVertexCount = v;
    }
    void EnableRegisterType10() {
        if (set_) set_->allowsType10 = 1;
    }
    TessEvalStageProperties* GetStageProperties() const { return stage_; }

    // 1 compiled, 2 failed, 8 busy.
    CompilerStatus Compile(int32_t compileFlag, const void* unused, const TessEvalCompileKey* key,
                           TessEvalCompiledKernel** out);

  private:
    void Setting(uint32_t i, uint32_t v) {
        if (stage_) stage_->settings[i] = v;
    }
    TessEvalStageProperties* stage_ = nullptr;
};

CompilerStatus CreateBackEndTessEvalProgram(ILOptimizer* parent, int32_t ilLevel,
                                            BackEndTessEvalProgram** out);
CompilerStatus CloneBackEndTessEvalProgram(BackEndTessEvalProgram* source,
                                           BackEndTessEvalProgram** out);
void ReleaseBackEndTessEvalProgram(BackEndTessEvalProgram** holder);

// Adds every missing register below the highest with a full mask (and, for
// inputs, interpolation mode 2) so that the table runs without gaps.
void FillInputGaps(ILInputTable* table);
void FillOutputGaps(ILOutputTable* table);
// The first source of type 2 with a second-dimension index.
bool ReadsInputThroughSecondIndex(const ILInstruction& instruction);
