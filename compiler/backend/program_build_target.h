// The builders' view of a real back-end program: the declaration, IL and
// subroutine operations of BackEndProgramBuildTarget carried out on a
// BackEndProgram of one program type.
#pragma once

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/back_end_shader.h"
#include "compiler/backend/program_compile_target.h"

class ProgramBuildTarget final : public BackEndProgramBuildTarget {
  public:
    // Takes over one reference of program.
    explicit ProgramBuildTarget(BackEndProgram* program) : program_(program) {}
    ~ProgramBuildTarget() override;

    // Drops the program reference and deletes this target.
    void Release() override;

    void DeclareVertexInput(uint32_t reg, uint32_t usage, uint32_t value, uint32_t mask) override;
    void DeclareFragmentInput(uint32_t reg, uint32_t usage, uint32_t value, uint32_t mask,
                              uint32_t mode) override;
    void DeclareInput(uint32_t reg, uint32_t usage, uint32_t mask) override {
        program_->DeclareInput(reg, usage, mask);
    }
    void DeclareIndexedInputRange(uint32_t first, uint32_t last) override {
        program_->DeclareIndexedInputRange(first, last);
    }
    void DeclareOutput(uint32_t reg, uint32_t usage, uint32_t value, uint32_t mask) override;
    void MarkOutputFlag(uint32_t reg) override { program_->MarkOutputFlag(reg); }
    void DeclareIndexedOutputRange(uint32_t first, uint32_t last) override {
        program_->DeclareIndexedOutputRange(first, last);
    }
    void DeclareTemporary(uint32_t reg) override { program_->DeclareTemporary(reg); }
    void DeclareIndexedTemporaryArray(uint32_t index, uint32_t registerCount) override {
        program_->DeclareIndexedTempArray(index, registerCount);
    }
    void DeclareTexture(uint32_t index, uint32_t kind, uint32_t second) override {
        program_->DeclareTexture(index, kind, second);
    }
    void DeclareImage(uint32_t index, uint32_t kind, uint32_t format, uint32_t access,
                      uint32_t second, uint32_t flag) override {
        program_->DeclareImageResourceEx(index, kind, format, access, second,
                                         static_cast<uint8_t>(flag));
    }
    void DeclareBufferImage(uint32_t index, uint32_t flag) override {
        program_->DeclareImageResourceKind6(index, static_cast<uint8_t>(flag));
    }
    void DeclareSampler(uint32_t index, uint32_t mode) override {
        program_->DeclareSampler(index, mode);
    }
    void DeclareRegisterType7(uint32_t index) override { program_->DeclareRegisterType7(index); }
    void DeclareRegisterType6(uint32_t index) override;
    // The usage tables go to the second and third output tables, which keep
    // masks and usage codes only.
    void DeclareInputUsage(uint32_t reg, uint32_t value, uint32_t mask) override;
    void DeclareOutputUsage(uint32_t reg, uint32_t value, uint32_t mask) override;
    void SetOption(uint32_t which, uint32_t value) override {
        program_->SetProgramValue(which, static_cast<int32_t>(value));
    }
    void DeclareSubroutineBody(uint32_t id) override { program_->AddToIndexPool(id); }
    void DeclareFunctionTable(uint32_t id, uint32_t count, const uint32_t* ids) override {
        program_->DeclareListEntry(id, count, ids);
    }
    void DeclareInterface(uint32_t id, uint32_t arraySize, uint32_t callSites, uint32_t tableCount,
                          const uint32_t* ids) override {
        program_->DeclareSubroutineInterface(id, arraySize, callSites, tableCount, ids);
    }
    void DeclarePatchInput(uint32_t reg, uint32_t usage, uint32_t mask, uint32_t flag) override;
    void DeclareIndexedPatchInputRange(uint32_t first, uint32_t last) override;
    void DeclareSecondPatchInput(uint32_t reg, uint32_t usage, uint32_t mask) override;
    void DeclareIndexedSecondPatchInputRange(uint32_t first, uint32_t last) override;
    void DeclarePatchOutputComponent(uint32_t reg, uint32_t usage, uint32_t componentBit) override;
    void DeclarePatchInputUsage(uint32_t reg, uint32_t value, uint32_t mask) override;
    void DeclarePatchOutputUsage(uint32_t reg, uint32_t value, uint32_t mask) override;
    void SetupTessControlPhases() override;
    void DeclareComputePair(uint32_t index, uint32_t first, uint32_t second) override;
    void SetWorkGroupSize(uint32_t x, uint32_t y, uint32_t z) override;
    void RecordFragmentOutput(uint32_t reg) override;
    void RecordColourOutput(uint32_t reg) override;
    void SetFragmentOutputCounts(uint32_t outputs, uint32_t colours, uint32_t extras) override;
    void SetStageParameter(StageParameter which, uint32_t value) override;

    CompilerStatus NewInstruction(ILInstruction** out) override {
        return program_->NewILInstruction(out);
    }
    void AppendInstruction(ILInstruction* instruction) override {
        program_->AssignInstructionId(instruction);
    }
    CompilerStatus InsertInstruction(const ILInstruction& instruction) override {
        return program_->InsertILInstruction(instruction);
    }
    CompilerStatus GetCallSiteOffset(uint32_t interfaceId, uint32_t callSite,
                                     uint32_t* offset) override;
    void SetInstructionFlag() override { program_->SetInstructionFlag(1); }
    void SetContentHash(uint64_t hash) override { program_->SetILHash(hash); }
    BackEndProgramCompileTarget* CompileTarget() override { return &compileTarget_; }
    CompilerStatus CloneProgram(BackEndProgramBuildTarget** out) override;
    // Replaces this clone's program by a copy of source's declarations whose
    // IL the texture rewriter emits from source's with the units' state.
    CompilerStatus RewriteTextures(BackEndProgramBuildTarget* source, const uint8_t enabled[16],
                                   const uint8_t selects[16][4], const uint32_t codes[16][3],
                                   const uint32_t words[16][4]) override;

    BackEndProgram* Program() const { return program_; }
    uint8_t InstructionFlag() const { return program_->GetInstructionFlag(); }

  private:
    BackEndProgram* program_;
    ProgramCompileTarget compileTarget_{&program_};
    // Fragment outputs numbered in declaration order, and the extra colour
    // outputs still to come after the counts.
    uint32_t outputCount_ = 0;
    uint32_t colourCount_ = 0;
    uint32_t spareCount_ = 0;
    uint32_t sparePending_ = 0;
};

// The device's side: programs of every type for one ILOptimizer, the
// container's source kind being the program's IL level.
class ProgramSource final : public BackEndProgramSource {
  public:
    explicit ProgramSource(ILOptimizer* optimizer) : optimizer_(optimizer) {}
    CompilerStatus CreateProgram(uint32_t programType, uint32_t sourceKind,
                                 BackEndProgramBuildTarget** out) override;
    uint32_t CoreFamily() const override;

  private:
    ILOptimizer* optimizer_;
};
