// Variant compiles: one compile call per program type turns a back-end shader
// and an expanded variant key into a compiled kernel and a result record with
// the constant-block layout, the register pairs of IL register type 7 and the
// subroutine layout.
#pragma once

#include <cstdint>

#include "compiler/backend/back_end_shader.h"
#include "compiler/backend/subroutine_layout.h"
#include "compiler/backend/variant_compile_options.h"

class CompiledKernel;

// The compile-time operations of a program object.
class BackEndProgramCompileTarget {
  public:
    virtual ~BackEndProgramCompileTarget() = default;
    // The register-file set's variant program word and input component masks.
    virtual void SetProgramWord(uint32_t word) = 0;
    virtual void SetInputComponentMasks(const uint32_t masks[4]) = 0;
    virtual CompilerStatus RunOptimizer() = 0;
    // The type's compile entry; the kernel through *kernel on success.
    virtual CompilerStatus Compile(uint32_t flag, const void* arguments,
                                   CompiledKernel** kernel) = 0;
    // The type's kernel destroyer; result records keep it, so they can be
    // destroyed after the program is gone.
    using KernelDestroyer = void (*)(CompiledKernel** kernel);
    virtual KernelDestroyer GetKernelDestroyer() = 0;
    virtual uint32_t RegisterType7HighestIndex() = 0;
    virtual bool RegisterType7HasEntry(uint32_t index) = 0;
    virtual bool HasSubroutineTables() = 0;
    virtual CompilerStatus CreateSubroutineLayout(SubroutineLayout** out) = 0;
    virtual uint32_t InputRegisterCount() = 0;
    virtual bool VertexOptionFlag() = 0;
    virtual bool VertexConstantCapability() = 0;
    virtual uint32_t ComputeConstantSlotWord() = 0;

    // Fragment programs. The compile entry with both compile flags.
    virtual CompilerStatus CompileFragment(uint32_t requestWord, uint32_t driverMode,
                                           const void* arguments, CompiledKernel** kernel) {
        (void)driverMode;
        return Compile(requestWord, arguments, kernel);
    }
    // The two layout tests and the stage-property facts of the constant
    // blocks, and the back-end context's capabilities they depend on.
    virtual bool FragmentFirstLayoutTest() { return false; }
    virtual bool FragmentSecondLayoutTest() { return false; }
    virtual bool FragmentStagePropertyCapability() { return false; }
    virtual uint32_t FragmentStagePropertyCount() { return 0; }
    virtual bool HasStagePropertyWord820() { return false; }
    virtual uint8_t GetKernelFlag(const CompiledKernel*) { return 0; }
    // The alternative path of core family 9: the capability, the program's
    // tracked sampling opcode, and what it reads of and does to a kernel.
    virtual bool AlternativeKernelCapability() { return false; }
    virtual uint32_t AlternativeOpcodeValue() { return 0; }
    virtual uint32_t KernelAlternativeWord(const CompiledKernel*) { return 0; }
    virtual bool KernelComparedFieldsEqual(const CompiledKernel*, const CompiledKernel*) {
        return false;
    }
    // A deep copy of the kernel (code sections and tables); null when memory
    // runs out.
    virtual CompiledKernel* CopyKernel(const CompiledKernel*) { return nullptr; }
    // Gives every placeholder comparison of the kernel's code the condition
    // of comparison code.
    virtual void PatchKernelComparisons(CompiledKernel*, uint32_t /*code*/) {}
    // Clears the seven fields an abandoned alternative path leaves behind.
    virtual void ClearAlternativeKernelFields(CompiledKernel*) {}
};

// Compile arguments of the vertex and compute entries.
struct VertexCompileArguments {
    uint32_t maskV2;
    uint8_t v0, v4, v1, v3;
    uint8_t attributeFlags[16];
    uint32_t conversionWords[16];
};
struct ComputeCompileArguments {
    uint8_t c0;
};
struct GenericCompileArguments {
    uint32_t words[2];
    uint8_t bytes[4];
};

struct VertexVariantResult {
    CompiledKernel* kernel;
    BackEndProgramCompileTarget::KernelDestroyer destroyKernel;
    uint32_t constantTotal;
    int32_t offsetA, offsetB, offsetC;
    uint32_t type7Size;
    uint64_t type7PairMask;
    SubroutineLayout* subroutineLayout;
};
struct StageVariantResult {  // geometry and the tessellation stages
    CompiledKernel* kernel;
    BackEndProgramCompileTarget::KernelDestroyer destroyKernel;
    uint32_t type7Size;
    uint64_t type7PairMask;
    SubroutineLayout* subroutineLayout;
};
struct ComputeVariantResult {
    CompiledKernel* kernel;
    BackEndProgramCompileTarget::KernelDestroyer destroyKernel;
    uint32_t constantTotal;
    int32_t offsetA, offsetB;
    uint32_t type7Size;
    uint32_t type7PairMask;
    SubroutineLayout* subroutineLayout;
};

struct FragmentCompileArguments {
    uint32_t fe;  // 5 when the option is 0
    uint8_t fa[16];
    uint32_t fp[16];
    uint8_t fi;
    uint8_t fo;
    uint32_t fd;
    uint8_t ff;
    uint32_t fgFifth;      // 3 without FF
    uint32_t fgFirstFour;  // one byte each
    uint8_t fk, fl, fm, fn;
    // The alternative part.
    uint8_t patchable;
    uint8_t alternative;
    uint32_t fr;
    uint32_t fs;
    // The inputs are interpolated at the sample (the program is a clone of
    // the shader's own, whose input table may be rewritten).
    uint8_t perSampleShading;
    // Sample positions of the program's own surface are the 2-sample places.
    uint8_t twoSamplesAsFour;
    // Alpha to coverage of those two samples is made in the program.
    uint8_t alphaCoverageInProgram;
};

struct FragmentVariantResult {
    CompiledKernel* kernel;
    BackEndProgramCompileTarget::KernelDestroyer destroyKernel;
    uint32_t constantTotal;
    // Offsets A to I of the constant blocks, -1 when absent.
    int32_t offsets[9];
    uint32_t type7Size;
    uint64_t type7PairMask;
    SubroutineLayout* subroutineLayout;
    uint8_t kernelFlag;
};

// The four component masks of the restricted inputs: for each set bit j of the
// input mask the next list entry's components set bit j of mask k.
void ComputeInputComponentMasks(uint32_t inputMask, const uint32_t* list, uint32_t masks[4]);
// Register type 7 pairs: 32 bytes and one mask bit per pair of indices with
// an entry.
void ComputeRegisterType7Pairs(BackEndProgramCompileTarget* program, uint32_t* size,
                               uint64_t* mask);
void FillVertexCompileArguments(const VertexVariantCompileOptions* options,
                                VertexCompileArguments* arguments);
// Vertex constant blocks (total 0 and offsets -1 without options).
void ComputeVertexConstantBlocks(BackEndProgramCompileTarget* program,
                                 const VertexVariantCompileOptions* options,
                                 VertexVariantResult* result);

uint32_t CompileVertexShaderVariant(BackEndShader* shader, uint32_t flag,
                                    const VertexVariantCompileOptions* options,
                                    VertexVariantResult** out);
uint32_t CompileStageShaderVariant(BackEndShader* shader, uint32_t flag, const void* options,
                                   StageVariantResult** out);
uint32_t CompileComputeShader(BackEndShader* shader, uint32_t flag,
                              const ComputeVariantCompileOptions* options,
                              ComputeVariantResult** out);
// With options on core family 9, or for a fragment program on a later
// family, a clone of the program with the options' texture state applied
// (later families: only the texture swizzles of the enabled units, a
// plain copy of the IL without one); 1 with *clone, or 1 and no clone
// otherwise; a status without bit 0 fails the compile.
CompilerStatus CloneProgramForOptions(BackEndShader* shader, const VariantCompileOptions* options,
                                      BackEndProgramBuildTarget** clone);
void FillFragmentCompileArguments(const FragmentVariantCompileOptions* options,
                                  bool holdsAlternative, FragmentCompileArguments* arguments);
void ComputeFragmentConstantBlocks(BackEndProgramCompileTarget* program,
                                   const FragmentVariantCompileOptions* options,
                                   uint32_t coreFamily, FragmentVariantResult* result);
// A fragment variant: copied from a kept alternative result when only its
// comparison differs (core family 9), else compiled from the IL, which may
// keep alternatives for later compiles.
uint32_t CompileFragmentShaderVariant(BackEndShader* shader, uint32_t requestWord,
                                      uint32_t driverMode,
                                      const FragmentVariantCompileOptions* options,
                                      FragmentVariantResult** out);
uint32_t CompileFragmentVariantFromIL(BackEndShader* shader, uint32_t requestWord,
                                      uint32_t driverMode,
                                      const FragmentVariantCompileOptions* options,
                                      FragmentVariantResult** out);
bool MatchesSavedAlternativeOptions(const BackEndShader* shader,
                                    const FragmentVariantCompileOptions* options);
uint32_t CopyAlternativeFragmentVariant(BackEndShader* shader,
                                        const FragmentVariantCompileOptions* options,
                                        FragmentVariantResult** out);
FragmentVariantResult* CopyFragmentResultRecord(BackEndProgramCompileTarget* program,
                                                const FragmentVariantResult* record);
void DestroyFragmentVariantRecord(FragmentVariantResult** record);

// Destroy the kernel, drop the subroutine layout, free the record and clear
// the pointer; null does nothing.
void DestroyVertexVariantRecord(VertexVariantResult** record);
void DestroyStageVariantRecord(StageVariantResult** record);
void DestroyComputeVariantRecord(ComputeVariantResult** record);
