#include "compiler/backend/program_compile_target.h"

#include <cstring>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_geometry_program.h"
#include "compiler/backend/back_end_tess_control_program.h"
#include "compiler/backend/back_end_tess_eval_program.h"
#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/compiled_kernel.h"
#include "compiler/ilopt/il_optimizer.h"

namespace {

// Compile-option capability of the back-end context: vertex constants.
constexpr uint32_t kVertexConstantByte = 34, kVertexConstantBit = 6;
// Fragment stage-property constants.
constexpr uint32_t kStagePropertyByte = 33, kStagePropertyBit = 7;

template <typename Kernel, void (*Release)(Kernel**)>
void DestroyAs(CompiledKernel** kernel) {
    Kernel* typed = reinterpret_cast<Kernel*>(*kernel);
    Release(&typed);
    *kernel = nullptr;
}

template <typename Kernel>
CompiledKernel** AsKernelSlot(Kernel** slot) {
    return reinterpret_cast<CompiledKernel**>(slot);
}

const BackendContext* ContextOf(const BackEndProgram* program) {
    return program != nullptr && program->GetParent() != nullptr
               ? program->GetParent()->GetBackendContext()
               : nullptr;
}

}  // namespace

void ProgramCompileTarget::SetProgramWord(uint32_t word) {
    if (ILRegisterFileSet* set = Program()->GetRegisterFileSet()) set->variantProgramWord = word;
}

void ProgramCompileTarget::SetInputComponentMasks(const uint32_t masks[4]) {
    ILRegisterFileSet* set = Program()->GetRegisterFileSet();
    if (set == nullptr) return;
    for (uint32_t c = 0; c < 4; ++c) set->componentMasks[c] = static_cast<int32_t>(masks[c]);
}

CompilerStatus ProgramCompileTarget::RunOptimizer() {
    BackEndProgram* program = Program();
    return program->GetParent() != nullptr ? program->GetParent()->Run(program) : kStatusFailed;
}

void FillFragmentCompileRequest(const FragmentCompileArguments* a, FragmentCompileRequest* r) {
    memset(r, 0, sizeof(*r));
    if (a == nullptr) return;
    for (uint32_t i = 0; i < 16; ++i) {
        r->unitFlagA[i] = a->fa[i];
        r->unitValueA[i] = a->fp[i] & 3;
    }
    // The colour interpolation mode (smooth 3, flat 2) of the variant.
    r->valueA = a->fd & 0xF;
    // The second colour mode: the fog block's interpolation mode, smooth (3)
    // without fog.
    r->valueC = a->fgFifth & 0xF;
    r->optionEnable = a->ff;
    // The drawable's rows run top-down: the position's y is flipped.
    r->flag245 = a->fo & 1;
    // The render targets a broadcast colour must reach.
    r->colourMask = a->fm;
    // Fragment colour clamping in the program (the blend unit cannot clamp
    // the colours it blends) saturates the colours of the floating-point
    // render targets: fixed-point targets hold [0, 1] and blend clamped,
    // integer targets are never clamped.
    r->flag246 = a->fk & 1;
    r->maskA = (a->fk & 1) != 0 ? a->fl : 0;
    if (a->ff) {
        r->optionA = a->fgFirstFour & 0x3;
        r->optionB = (a->fgFirstFour >> 8) & 0x3;
        r->optionC = (a->fgFirstFour >> 16) & 0x1F;
        r->optionD = (a->fgFirstFour >> 24) & 0x3;
    }
}

CompilerStatus ProgramCompileTarget::Compile(uint32_t flag, const void* arguments,
                                             CompiledKernel** kernel) {
    BackEndProgram* program = Program();
    const auto compileFlag = static_cast<int32_t>(flag);
    const auto* generic = static_cast<const GenericCompileArguments*>(arguments);
    switch (program->GetProgramType()) {
        case kProgramVertex: {
            VertexCompileKey key{};
            if (const auto* v = static_cast<const VertexCompileArguments*>(arguments)) {
                key.overrideMask = v->maskV2;
                key.flagA = v->v0;
                key.flagB = v->v4;
                key.flagC = v->v1;
                key.flagD = v->v3;
                for (uint32_t i = 0; i < 16 && i < kVertexKeyInputs; ++i) {
                    key.enable[i] = v->attributeFlags[i];
                    key.conversion[i] = v->conversionWords[i];
                }
            }
            return static_cast<BackEndVertexProgram*>(program)->Compile(
                compileFlag, nullptr, &key, reinterpret_cast<VertexCompiledKernel**>(kernel));
        }
        case kProgramGeometry: {
            GeometryCompileKey key{};
            if (generic != nullptr) {
                key.overrideMask = generic->words[0];
                key.flags = generic->bytes[0];
            }
            return static_cast<BackEndGeometryProgram*>(program)->Compile(
                compileFlag, nullptr, &key, reinterpret_cast<GeometryCompiledKernel**>(kernel));
        }
        case kProgramFragment:
            return CompileFragment(flag, 0, arguments, kernel);
        case kProgramTessControl: {
            TessControlCompileRequest request{};
            if (generic != nullptr) {
                request.patchSize = static_cast<uint8_t>(generic->words[0]);
                request.flagA = generic->bytes[0];
                request.flagB = generic->bytes[1];
                request.flagC = generic->bytes[2];
                request.flagD = generic->bytes[3];
            }
            return static_cast<BackEndTessControlProgram*>(program)->Compile(
                compileFlag, nullptr, &request,
                reinterpret_cast<TessControlCompiledKernel**>(kernel));
        }
        case kProgramTessEval: {
            TessEvalCompileKey key{};
            if (generic != nullptr) {
                key.overrideMask = generic->words[0];
                key.patchVertexCount = generic->words[1];
                key.flags = generic->bytes[0];
            }
            return static_cast<BackEndTessEvalProgram*>(program)->Compile(
                compileFlag, nullptr, &key, reinterpret_cast<TessEvalCompiledKernel**>(kernel));
        }
        case kProgramCompute: {
            const auto* c = static_cast<const ComputeCompileArguments*>(arguments);
            const uint8_t key[1] = {c != nullptr ? c->c0 : uint8_t{0}};
            return static_cast<BackEndComputeProgram*>(program)->Compile(
                compileFlag, nullptr, key, reinterpret_cast<ComputeCompiledKernel**>(kernel));
        }
        default:
            return kStatusFailed;
    }
}

CompilerStatus ProgramCompileTarget::CompileFragment(uint32_t requestWord, uint32_t driverMode,
                                                     const void* arguments,
                                                     CompiledKernel** kernel) {
    BackEndProgram* program = Program();
    if (program->GetProgramType() != kProgramFragment) return kStatusFailed;
    const auto* fragment = static_cast<const FragmentCompileArguments*>(arguments);
    if (fragment != nullptr && fragment->perSampleShading != 0)
        static_cast<BackEndFragmentProgram*>(program)->InterpolateInputsAtSamples(
            fragment->fd & 0xF, fragment->fgFifth & 0xF);
    static_cast<BackEndFragmentProgram*>(program)->SetTwoSamplesAsFour(
        fragment != nullptr && fragment->twoSamplesAsFour != 0);
    static_cast<BackEndFragmentProgram*>(program)->SetAlphaCoverageInProgram(
        fragment != nullptr && fragment->alphaCoverageInProgram != 0);
    FragmentCompileRequest request;
    FillFragmentCompileRequest(fragment, &request);
    return static_cast<BackEndFragmentProgram*>(program)->Compile(
        requestWord, driverMode, nullptr, &request,
        reinterpret_cast<FragmentCompiledKernel**>(kernel));
}

BackEndProgramCompileTarget::KernelDestroyer ProgramCompileTarget::GetKernelDestroyer() {
    switch (Program()->GetProgramType()) {
        case kProgramVertex:
            return DestroyAs<VertexCompiledKernel, ReleaseVertexCompiledKernel>;
        case kProgramGeometry:
            return DestroyAs<GeometryCompiledKernel, ReleaseGeometryCompiledKernel>;
        case kProgramFragment:
            return DestroyAs<FragmentCompiledKernel, ReleaseFragmentCompiledKernel>;
        case kProgramTessControl:
            return DestroyAs<TessControlCompiledKernel, ReleaseTessControlCompiledKernel>;
        case kProgramTessEval:
            return DestroyAs<TessEvalCompiledKernel, ReleaseTessEvalCompiledKernel>;
        case kProgramCompute:
            return DestroyAs<ComputeCompiledKernel, ReleaseComputeCompiledKernel>;
        default:
            return nullptr;
    }
}

uint32_t ProgramCompileTarget::RegisterType7HighestIndex() {
    const ILIndexSet* table = Program()->GetRegisterType7Table();
    return table != nullptr && table->GetCount() != 0 ? table->highest : 0;
}

bool ProgramCompileTarget::RegisterType7HasEntry(uint32_t index) {
    const ILIndexSet* table = Program()->GetRegisterType7Table();
    return table != nullptr && table->Contains(index);
}

bool ProgramCompileTarget::HasSubroutineTables() {
    const ILRangeTable* interfaces = Program()->GetRangeTable();
    return interfaces != nullptr && interfaces->GetCount() != 0;
}

CompilerStatus ProgramCompileTarget::CreateSubroutineLayout(SubroutineLayout** out) {
    return Program()->GetSubroutineLayout(out);
}

uint32_t ProgramCompileTarget::InputRegisterCount() {
    const ILRegisterFileSet* set = Program()->GetRegisterFileSet();
    const ILInputTable* inputs = set != nullptr ? set->inputTable : nullptr;
    return inputs != nullptr && inputs->GetCount() != 0 ? inputs->highest + 1 : 0;
}

bool ProgramCompileTarget::VertexOptionFlag() {
    const ILRegisterFileSet* set = Program()->GetRegisterFileSet();
    return set != nullptr && set->usage25InputPresent != 0;
}

bool ProgramCompileTarget::VertexConstantCapability() {
    const BackendContext* context = ContextOf(Program());
    return context != nullptr && context->CapabilityBit(kVertexConstantByte, kVertexConstantBit);
}

uint32_t ProgramCompileTarget::ComputeConstantSlotWord() {
    BackEndProgram* program = Program();
    if (program->GetProgramType() != kProgramCompute) return 0;
    const ComputeStageProperties* stage =
        static_cast<BackEndComputeProgram*>(program)->GetStageProperties();
    return stage != nullptr ? stage->constantSlotWord : 0;
}

bool ProgramCompileTarget::FragmentStagePropertyCapability() {
    const BackendContext* context = ContextOf(Program());
    return context != nullptr && context->CapabilityBit(kStagePropertyByte, kStagePropertyBit);
}

uint32_t ProgramCompileTarget::FragmentStagePropertyCount() {
    BackEndProgram* program = Program();
    return program->GetProgramType() == kProgramFragment
               ? static_cast<BackEndFragmentProgram*>(program)->GetStagePropertyCount()
               : 0;
}

bool ProgramCompileTarget::HasStagePropertyWord820() {
    BackEndProgram* program = Program();
    return program->GetProgramType() == kProgramFragment &&
           static_cast<BackEndFragmentProgram*>(program)->HasStagePropertyWord820();
}

uint8_t ProgramCompileTarget::GetKernelFlag(const CompiledKernel* kernel) {
    if (kernel == nullptr || Program()->GetProgramType() != kProgramFragment) return 0;
    return static_cast<uint8_t>(
        reinterpret_cast<const FragmentCompiledKernel*>(kernel)->driverFlag);
}
