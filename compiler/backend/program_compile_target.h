// The compile-time side of a real back-end program: what the variant
// compiles store in it, read of it and call on it, for each program type.
#pragma once

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/variant_compile.h"

struct FragmentCompileRequest;

class ProgramCompileTarget final : public BackEndProgramCompileTarget {
  public:
    explicit ProgramCompileTarget(BackEndProgram** program) : program_(program) {}

    void SetProgramWord(uint32_t word) override;
    void SetInputComponentMasks(const uint32_t masks[4]) override;
    CompilerStatus RunOptimizer() override;
    // Maps the type's compile arguments to its compile entry's key or
    // request and runs the entry.
    CompilerStatus Compile(uint32_t flag, const void* arguments, CompiledKernel** kernel) override;
    CompilerStatus CompileFragment(uint32_t requestWord, uint32_t driverMode, const void* arguments,
                                   CompiledKernel** kernel) override;
    KernelDestroyer GetKernelDestroyer() override;
    uint32_t RegisterType7HighestIndex() override;
    bool RegisterType7HasEntry(uint32_t index) override;
    bool HasSubroutineTables() override;
    CompilerStatus CreateSubroutineLayout(SubroutineLayout** out) override;
    uint32_t InputRegisterCount() override;
    bool VertexOptionFlag() override;
    bool VertexConstantCapability() override;
    uint32_t ComputeConstantSlotWord() override;
    bool FragmentStagePropertyCapability() override;
    uint32_t FragmentStagePropertyCount() override;
    bool HasStagePropertyWord820() override;
    uint8_t GetKernelFlag(const CompiledKernel* kernel) override;

  private:
    BackEndProgram* Program() const { return *program_; }
    // The build target's program slot (the target may swap its program).
    BackEndProgram** program_;
};

// The request the fragment compile entry reads, from the variant's compile
// arguments (all zero without arguments).
void FillFragmentCompileRequest(const FragmentCompileArguments* arguments,
                                FragmentCompileRequest* request);
