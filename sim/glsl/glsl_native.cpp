#include "sim/glsl/glsl_native.h"

#include <vector>

#include "OpenGL/source/core/glsl/context_back_end_objects.h"
#include "OpenGL/source/core/glsl/stage/stage_variant_keys.h"
#include "compiler/backend/back_end_program.h"
#include "compiler/backend/back_end_shader.h"
#include "compiler/backend/back_end_tess_control_program.h"
#include "compiler/backend/compiled_kernel.h"
#include "compiler/backend/program_build_target.h"
#include "compiler/backend/shader_blob.h"
#include "compiler/backend/variant_compile.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ilopt/backend_context.h"
#include "compiler/ilopt/push_constant_layout.h"
#include "compiler/passes/built_pass_table.h"
#include "os/platform_types.h"

namespace {

void TakeSlotMap(const CompiledKernelHeader& header, GlslNativeOutput* out) {
    if (header.slotMap != nullptr)
        out->pushedConstants.assign(header.slotMap, header.slotMap + header.slotMapCount);
}

GlslNativeKernel Kernel(uint32_t channels, const uint8_t* code, uint32_t size,
                        uint32_t scratchSize = 0) {
    GlslNativeKernel kernel;
    kernel.channels = channels;
    kernel.scratchSize = scratchSize;
    if (code != nullptr) kernel.code.assign(code, code + size);
    return kernel;
}

template <typename TessKernel>
void TakeTessKernel(const TessKernel& k, GlslNativeOutput* out) {
    out->kernels.push_back(Kernel(0, k.code, k.codeSize, k.scratchSize));
    out->payloadStartRegister = k.payloadStartRegister;
    out->inputReadLength = k.inputReadLength;
    out->outputEntryLength = k.outputEntryLength;
}

// The kernels of one compiled variant of the stage, compiled with the
// options the stage objects expand from a default key: every output
// counts as read by the next stage.
void TakeKernels(BackEndShader* shader, uint32_t type, bool vertexFragmentOnly,
                 GlslNativeOutput* out) {
    uint32_t ok = 0;
    if (type == kProgramVertex) {
        VertexVariantCompileOptions options;
        ExpandVertexVariantKey(&options, VertexVariantKey{}, vertexFragmentOnly ? 1 : 0);
        VertexVariantResult* result = nullptr;
        ok = CompileVertexShaderVariant(shader, 1, &options, &result);
        if (ok == 1 && result != nullptr && result->kernel != nullptr) {
            const auto* k = reinterpret_cast<const VertexCompiledKernel*>(result->kernel);
            out->kernels.push_back(Kernel(8, k->code, k->codeSize, k->scratchSize));
            out->payloadStartRegister = k->payloadStartRegister;
            TakeSlotMap(k->header, out);
        }
        DestroyVertexVariantRecord(&result);
    } else if (type == kProgramFragment) {
        FragmentVariantCompileOptions options;
        ExpandVariantKey(&options, VariantKey{});
        FragmentVariantResult* result = nullptr;
        ok = CompileFragmentShaderVariant(shader, 1, 0, &options, &result);
        if (ok == 1 && result != nullptr && result->kernel != nullptr) {
            const auto* k = reinterpret_cast<const FragmentCompiledKernel*>(result->kernel);
            TakeSlotMap(k->header, out);
            for (uint32_t i = 0; i < 3; ++i)
                if (k->kernelPresent[i] != 0) {
                    out->kernels.push_back(
                        Kernel(8u << i, k->kernelCode[i], k->kernelSize[i], k->scratchSize));
                    out->kernels.back().startRegister = k->startValue[i];
                }
            GlslFragmentPayload& payload = out->fragmentPayload;
            for (uint32_t i = 0; i < 6; ++i) payload.barycentric[i] = k->interpolationFlags[i] != 0;
            payload.sourceDepth = k->driverFlagX != 0;
            payload.sourceW = k->driverFlagY != 0;
            payload.positionOffsets = k->driverModeA != 0;
            payload.drawableHeight = (k->payloadItemMask & 0x04) != 0;
            out->colourMask = k->colourMask;
        }
        DestroyFragmentVariantRecord(&result);
    } else if (type == kProgramCompute) {
        ComputeVariantCompileOptions options;
        ExpandComputeVariantKey(&options, ComputeVariantKey{});
        ComputeVariantResult* result = nullptr;
        ok = CompileComputeShader(shader, 1, &options, &result);
        if (ok == 1 && result != nullptr && result->kernel != nullptr) {
            const auto* k = reinterpret_cast<const ComputeCompiledKernel*>(result->kernel);
            out->kernels.push_back(Kernel(8u << k->simdMode, k->code, k->codeSize, k->scratchSize));
            if (k->payload != nullptr)
                out->computePayload.assign(k->payload, k->payload + k->payloadSize);
            out->computePayloadRegisters = k->payloadRegisters;
            out->computeConstantPairs = k->constantRegisterPairs;
        }
        DestroyComputeVariantRecord(&result);
    } else {
        StageVariantResult* result = nullptr;
        ok = CompileStageShaderVariant(shader, 1, nullptr, &result);
        if (ok == 1 && result != nullptr && result->kernel != nullptr) {
            if (type == kProgramGeometry) {
                const auto* k = reinterpret_cast<const GeometryCompiledKernel*>(result->kernel);
                out->kernels.push_back(Kernel(0, k->codePartB, k->partBSize, k->scratchSize));
                out->payloadStartRegister = k->payloadStartRegister;
                out->inputReadLength = k->inputReadLength;
                out->outputEntryLength = k->outputEntryLength;
                out->primitiveIdDelivered = k->inputKindFlag != 0;
                out->geometryDispatchMode = k->dispatchMode;
            } else if (type == kProgramTessEval) {
                const auto* k = reinterpret_cast<const TessEvalCompiledKernel*>(result->kernel);
                TakeTessKernel(*k, out);
            } else {
                const auto* k = reinterpret_cast<const TessControlCompiledKernel*>(result->kernel);
                TakeTessKernel(*k, out);
            }
        }
        DestroyStageVariantRecord(&result);
    }
    out->compiled = ok == 1 && !out->kernels.empty();
    if (!out->compiled) out->error = ok == 1 ? "the compile gave no kernel" : "the compile failed";
}

// The compile under way on this thread, whose allocations the counting
// pass table counts.
thread_local GlslNativeOutput* tCounting = nullptr;

// The built passes, their two register allocators counting each run into
// the compile under way.
const BackEndPassTable& CountingPassTable() {
    static const BackEndPassTable table = [] {
        BackEndPassTable t = BuiltPassTable();
        t.generalAllocator = [](IRProgram* ir, const RegisterAllocatorArguments& a,
                                uint8_t* recompile) {
            if (tCounting != nullptr) ++tCounting->generalAllocations;
            return BuiltPassTable().generalAllocator(ir, a, recompile);
        };
        t.intervalAllocator = [](IRProgram* ir, const RegisterAllocatorArguments& a,
                                 uint8_t* recompile) {
            if (tCounting != nullptr) ++tCounting->intervalAllocations;
            return BuiltPassTable().intervalAllocator(ir, a, recompile);
        };
        return t;
    }();
    return table;
}

// A copy of the container read back from its blob, or null.
ShaderContainer* CopyContainer(const StageBlob& blob) {
    if (blob.bytes.empty()) return nullptr;
    ShaderContainer* copy = nullptr;
    alignas(8) uint8_t buildState[sizeof(FragmentVariantCompileOptions)] = {};
    if (ReadShaderBlob(blob.bytes.data(), static_cast<uint32_t>(blob.bytes.size()),
                       blob.programType, &copy, buildState) != 1)
        return nullptr;
    return copy;
}

// Visits a back-end program's optimised IL laid out as one list (the main
// code unit, an end of program, then every other unit) with the constants
// the optimiser promoted.
void VisitOptimisedIl(BackEndProgram* program, const OptimisedIlVisit& visit) {
    ILInstruction end;
    end.Init();
    end.Reset();
    end.MutableToken() = 450;
    std::vector<const ILInstruction*> records;
    for (uint32_t table = 0; table < 2; ++table)
        for (uint32_t i = 0; i < program->GetCodeUnitCount(table); ++i) {
            ILInstructionList* list = program->GetCodeUnit(table, i)->Instructions();
            for (uint32_t k = 0; list != nullptr && k < list->Count(); ++k) {
                ILInstruction* in = nullptr;
                if (list->At(k, &in)) records.push_back(in);
            }
            if (table == 0 && i == 0) records.push_back(&end);
        }
    PromotedConstants promoted;
    if (const PushConstantLayout* slots = program->GetSlotTable())
        for (uint32_t reg = 0; reg < PushConstantLayout::kSlots; ++reg) {
            if (!slots->present[reg]) continue;
            std::array<PromotedComponent, 4>& r = promoted[reg];
            for (uint32_t k = 0; k < 4; ++k)
                if (slots->componentCount[reg][k] != 0)
                    r[k] = {slots->registerHigh[reg][k],
                            static_cast<uint32_t>(slots->registerLow[reg][k]),
                            static_cast<uint32_t>(slots->firstComponent[reg][k])};
        }
    visit(records, promoted);
    end.Destroy();
}

// Visits a control program's phases once they are prepared, the control
// points' first.
void VisitControlPhases(const BackEndTessControlProgram& control, const OptimisedIlVisit& visit) {
    const TessControlStageRecord& s = *control.GetStageRecord();
    if (s.phase1 != nullptr) VisitOptimisedIl(s.phase1, visit);
    for (const TessControlPhaseList* list : {s.phase2List, s.phase3List})
        for (uint32_t i = 0; list != nullptr && i < list->count; ++i)
            if (list->At(i) != nullptr) VisitOptimisedIl(list->At(i), visit);
}

// The program a shader's compile target holds, and its control program
// when it is one.
BackEndProgram* ProgramOf(BackEndShader* shader) {
    return static_cast<ProgramBuildTarget*>(shader->program)->Program();
}
const BackEndTessControlProgram* ControlProgramOf(BackEndProgram* program) {
    return program->GetProgramType() == kProgramTessControl
               ? static_cast<BackEndTessControlProgram*>(program)
               : nullptr;
}

}  // namespace


StageBlob SerializeStage(const ShaderContainer& container) {
    StageBlob blob;
    const uint32_t type = blob.programType = container.programType;
    uint32_t size = 0;
    if (GetSerializedShaderBlobSize(&container, nullptr, type, &size) != 1 || size == 0)
        return blob;
    blob.bytes.resize(size);
    if (SerializeShaderBlob(&container, nullptr, type, blob.bytes.data(), size) != 1)
        blob.bytes.clear();
    return blob;
}

GlslNativeOutput CompileNativeStage(const ShaderContainer& container, uint32_t family,
                                    bool vertexFragmentOnly) {
    return CompileNativeStage(SerializeStage(container), family, vertexFragmentOnly);
}

GlslNativeOutput CompileNativeStage(const StageBlob& blob, uint32_t family,
                                    bool vertexFragmentOnly, const OptimisedIlVisit& visit) {
    GlslNativeOutput out;
    if (family < 9 || family > 12) {
        out.error = "no such core family";
        return out;
    }
    const uint32_t type = blob.programType;
    if (type >= kProgramTypeCount) {
        out.error = "no such program type";
        return out;
    }
    const uint8_t capabilities[8] = {};
    ILOptimizer* optimizer = nullptr;
    if (!CreateContextILOptimizer(FamilyPlatform(family), capabilities, &optimizer)) {
        out.error = "no IL optimiser for the family";
        return out;
    }
    if (BackendContext* context = optimizer->GetBackendContext();
        context != nullptr && context->passTable == &BuiltPassTable())
        context->passTable = &CountingPassTable();
    tCounting = &out;
    ProgramSource source(optimizer);
    ShaderContainer* copy = CopyContainer(blob);
    BackEndShader* shader = nullptr;
    if (copy == nullptr) {
        out.error = "the stage's IL does not copy";
    } else if (BuildBackEndShader(copy, nullptr, &source, type, &shader) != 1) {
        DestroyShaderContainer(&copy);
        out.error = "the back end does not take the stage's IL";
    } else {
        TakeKernels(shader, type, vertexFragmentOnly, &out);
        // The compile keeps the IL it translated: the optimiser's output
        // for the variant's options.
        if (out.compiled && visit && shader->program != nullptr) {
            BackEndProgram* program = ProgramOf(shader);
            if (const BackEndTessControlProgram* control = ControlProgramOf(program))
                VisitControlPhases(*control, visit);
            else
                VisitOptimisedIl(program, visit);
        }
    }
    tCounting = nullptr;
    DestroyBackEndShader(&shader);
    ReleaseILOptimizer(&optimizer);
    return out;
}

bool OptimiseStageIl(const ShaderContainer& container, uint32_t family,
                     const OptimisedIlVisit& visit, std::string* error) {
    return OptimiseStageIl(SerializeStage(container), family, visit, error);
}

bool OptimiseStageIl(const StageBlob& blob, uint32_t family, const OptimisedIlVisit& visit,
                     std::string* error) {
    const uint32_t type = blob.programType;
    const uint8_t capabilities[8] = {};
    ILOptimizer* optimizer = nullptr;
    if (family < 9 || family > 12 || type >= kProgramTypeCount ||
        !CreateContextILOptimizer(FamilyPlatform(family), capabilities, &optimizer)) {
        *error = "no IL optimiser for the family";
        return false;
    }
    ProgramSource source(optimizer);
    ShaderContainer* copy = CopyContainer(blob);
    BackEndShader* shader = nullptr;
    bool ok = false;
    if (copy == nullptr) {
        *error = "the stage's IL does not copy";
    } else if (BuildBackEndShader(copy, nullptr, &source, type, &shader) != 1) {
        DestroyShaderContainer(&copy);
        *error = "the back end does not take the stage's IL";
    } else {
        BackEndProgramCompileTarget* target = shader->program->CompileTarget();
        const uint32_t masks[4] = {~0u, ~0u, ~0u, ~0u};
        target->SetProgramWord(0);
        target->SetInputComponentMasks(masks);
        BackEndProgram* program = ProgramOf(shader);
        auto* control = const_cast<BackEndTessControlProgram*>(ControlProgramOf(program));
        if (!StatusSucceeded(target->RunOptimizer())) {
            *error = "the IL optimiser failed";
        } else if (control == nullptr) {
            VisitOptimisedIl(program, visit);
            ok = true;
        } else if (!StatusSucceeded(PreparePhases(control))) {
            // The control program's IL went to its phases, which the
            // compile splits and optimises one by one before it translates.
            *error = "the control program's phases do not prepare";
        } else {
            VisitControlPhases(*control, visit);
            ok = true;
        }
    }
    DestroyBackEndShader(&shader);
    ReleaseILOptimizer(&optimizer);
    return ok;
}
