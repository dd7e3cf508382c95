// The tessellation-control driver's compile: the emitter, the phases and the
// kernel assembled around them.
#include <algorithm>
#include <cstring>
#include <new>

#include "compiler/backend/back_end_tess_control_program.h"
#include "compiler/backend/driver_views.h"
#include "compiler/backend/native_program_view.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/backend/program_type.h"
#include "compiler/backend/tess_control_compile_driver.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/ir/chunked_buffer.h"
#include "compiler/ir/register_layout_types.h"
#include "compiler/native/emitter_subclasses.h"
#include "compiler/translate/program/tess_control_phase_translators.h"

namespace {

// Instrumentation modes that take registers from the budget.
bool Instrumented(const BackEndProgram* program) {
    const int32_t mode = program->GetCompileMode();
    return (mode >= 1 && mode <= 5) || mode == 8;
}

uint32_t PhaseCount(const TessControlPhaseList* list) {
    return list != nullptr ? list->count : 0;
}

}  // namespace

struct TessControlCompileDriver::NativeViews {
    NativeViews(const BackendContext* context, BackEndTessControlProgram* program)
        : context(context), program(program), row(DriverEmitterRow(program, kProgramTessControl)) {}
    DriverContextView context;
    DriverProgramView program;
    EmitterLayoutRow row;
};

TessControlCompileDriver::~TessControlCompileDriver() {
    for (std::vector<TessControlPhaseCode>* list : {&forkPhases, &joinPhases})
        for (TessControlPhaseCode& phase : *list) ReleaseChunkedBufferRef(&phase.code);
    for (ChunkedBuffer** b : {&finalCode, &controlPointCode, &forkCode, &joinCode})
        ReleaseChunkedBufferRef(b);
    ReleaseNativeCodeEmitterRef(&emitter);
    delete views;
}

uint32_t TessControlCompileDriver::GetBindingIndexG(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseG(index) : 0;
}
uint32_t TessControlCompileDriver::GetBindingIndexA(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseA(index) : 0;
}
uint32_t TessControlCompileDriver::GetBindingIndexD(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseD(index) : 0;
}
uint32_t TessControlCompileDriver::GetBindingIndexE(uint32_t index) {
    return emitter != nullptr ? emitter->AddLayoutBaseE(index) : 0;
}

CompilerStatus TessControlCompileDriver::Run() {
    CompilerStatus status = CompileDriver::Run();
    if (!StatusSucceeded(status)) return status;
    if (program == nullptr || program->GetStageRecord() == nullptr) return kStatusOutOfMemory;
    if (views == nullptr) views = new (std::nothrow) NativeViews(backendContext, program);
    if (views == nullptr) return kStatusOutOfMemory;
    PlatformRecord record;
    static_assert(sizeof(record) == sizeof(platform));
    std::memcpy(&record, &platform, sizeof(record));
    Vec4NativeCodeEmitter* vec4 = nullptr;
    status = CreateVec4NativeCodeEmitter(&views->context, DriverThreadPayload(limits),
                                         &views->program, &views->row, &vec4, record);
    if (!StatusSucceeded(status)) return status & ~1u;
    emitter = vec4;
    // The assembled kernel is the driver's code.
    if (finalCode == nullptr) {
        code.AddReference();
        finalCode = &code;
    }
    status = CreatePhaseBuffers();
    if (StatusSucceeded(status)) status = CompileAllPhases();
    if (!StatusSucceeded(status)) return status & ~1u;
    return program->ReleaseILInstructions();
}

CompilerStatus TessControlCompileDriver::CreatePhaseBuffers() {
    const TessControlStageRecord* stage = program->GetStageRecord();
    if (stage->phase1 != nullptr && controlPointCode == nullptr &&
        CreateChunkedBuffer(nullptr, 0, &controlPointCode) != kStatusOk)
        return kStatusOutOfMemory;
    try {
        forkPhases.reserve(PhaseCount(stage->phase2List));
        joinPhases.reserve(PhaseCount(stage->phase3List));
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    for (const TessControlPhaseList* list : {stage->phase2List, stage->phase3List}) {
        std::vector<TessControlPhaseCode>& codes =
            list == stage->phase2List ? forkPhases : joinPhases;
        for (uint32_t i = codes.size(); i < PhaseCount(list); ++i) {
            const auto* phase = static_cast<const BackEndTessControlPhase23*>(list->At(i));
            const TessControlPhase23Record* r = phase != nullptr ? phase->Record() : nullptr;
            TessControlPhaseCode entry;
            if (r != nullptr)
                entry.instances = phase->Kind() == 3 ? r->instanceCount3 : r->instanceCount2;
            if (CreateChunkedBuffer(nullptr, 0, &entry.code) != kStatusOk)
                return kStatusOutOfMemory;
            codes.push_back(entry);  // room reserved above
        }
    }
    return kStatusOk;
}

void TessControlCompileDriver::PrepareAttemptFigures() {
    PreparePayloadParameters();
    // The figures the compile entry copies into the kernel record, in the
    // order of their getters.
    valueA = payloadStartRegister;
    valueB = instanceCount;
    byteC = pullModel;
    valueD = patchOutputPairCount;
    valueE = inputControlPoints;
}

void TessControlCompileDriver::AttachOutput(ChunkedBuffer* buffer, uint32_t mode) {
    emitter->SetCodeBuffer(buffer);
    emitter->SelectVariant(0);
    emitter->kernelKindCode = mode;
    emitter->currentBlockBoundaries =
        buffer != nullptr && mode != 0 ? &emitter->blockBoundaries[0] : nullptr;
}

CompilerStatus TessControlCompileDriver::CompileAllPhases() {
    threadPerPair = 0;
    PrepareAttemptFigures();
    const TessControlStageRecord* stage = program->GetStageRecord();
    const TessControlPhaseList* forks = stage->phase2List;
    const TessControlPhaseList* joins = stage->phase3List;
    const uint32_t forkCount = PhaseCount(forks), joinCount = PhaseCount(joins);
    CompilerStatus status = kStatusOk;
    // Phases of a list without a phase object cannot be compiled.
    for (uint32_t i = 0; i < forkCount + joinCount; ++i)
        if ((i < forkCount ? forks->At(i) : joins->At(i - forkCount)) == nullptr)
            status = kStatusOutOfMemory;
    if (forkPhases.size() != forkCount || joinPhases.size() != joinCount ||
        (stage->phase1 != nullptr && controlPointCode == nullptr))
        status = kStatusOutOfMemory;
    phaseCodeUnitCount = 0;
    if (StatusSucceeded(status) && stage->phase1 != nullptr) {
        phaseCodeUnitCount += stage->phase1->GetCodeUnitCount(0);
        emitter->SetDispatchWidth(8);
        AttachOutput(controlPointCode, 2);
        static_cast<Vec4NativeCodeEmitter*>(emitter)->modeByte = 1;
        status = CompileControlPointPhase();
        // One thread looping over every control point keeps the patch values
        // in registers all through: when they leave too few registers to
        // allocate the rest (no spill can free them), the phase is compiled
        // again with a thread per pair of points, which writes them out.
        if (!StatusSucceeded(status) && (status & kStatusOutOfMemory) == 0 &&
            singleInstance != 0 && emitter->CodeSize() == 0) {
            threadPerPair = 1;
            PrepareAttemptFigures();
            status = CompileControlPointPhase();
        }
    }
    emitter->SetDispatchWidth(4);
    static_cast<Vec4NativeCodeEmitter*>(emitter)->modeByte = 0;
    for (uint32_t i = 0; i < forkCount + joinCount && StatusSucceeded(status); ++i) {
        const bool fork = i < forkCount;
        BackEndTessControlPhase* phase = fork ? forks->At(i) : joins->At(i - forkCount);
        phaseCodeUnitCount += phase->GetCodeUnitCount(0);
        AttachOutput((fork ? forkPhases[i] : joinPhases[i - forkCount]).code, 2);
        status = CompilePhase(phase);
        if (StatusSucceeded(status)) status = emitter->CloseOutputSections(i + 1, 1);
    }
    if (StatusSucceeded(status) && forkCount != 0) status = AssembleForkPhases();
    if (StatusSucceeded(status) && joinCount != 0) status = AssembleJoinPhases();
    if (StatusSucceeded(status)) {
        TessControlKernelFrame frame;
        frame.clientMode2 = DriverClientMode(program) == 2;
        frame.barrierA = stage->phase2InputsSeen != 0;
        frame.barrierB = stage->phase3InputsSeen != 0;
        frame.barrierC = stage->phase3SecondInputsSeen != 0;
        frame.phaseInstanceCount = stage->instanceTotalMax;
        status = AssembleKernel(frame);
    }
    AttachOutput(finalCode, 0);
    if (StatusSucceeded(status) && program->IsCompileModeThreeOrFive()) {
        status = emitter->CompactCodeWithExpansions(
            reinterpret_cast<const uint32_t*>(program->GetModeRecord()));
        if (StatusSucceeded(status)) status = emitter->CompactCode();
    }
    if (StatusSucceeded(status)) {
        UpdateBindingTable();
        scratchSize = ComputeScratchSize(this, scratchHighWater * 32);
    }
    AttachOutput(nullptr, 0);
    return status;
}

CompilerStatus TessControlCompileDriver::CompileControlPointPhase() {
    return CompileOnePhase(program->GetStageRecord()->phase1, true);
}

CompilerStatus TessControlCompileDriver::CompilePhase(BackEndTessControlPhase* phase) {
    return CompileOnePhase(phase, false);
}

CompilerStatus TessControlCompileDriver::CompileOnePhase(BackEndTessControlPhase* phase,
                                                         bool controlPoint) {
    if (phase == nullptr || emitter == nullptr || limits == nullptr) return kStatusOutOfMemory;
    compiling = phase;
    compilingControlPoint = controlPoint;
    const bool instrumented = Instrumented(program);
    uint32_t reported = 0;
    WidthRequest request;
    request.retryAllowed = 1;
    request.widthPerHalf = controlPoint ? 8 : 4;
    request.programType = kProgramTessControl;
    request.pipelineWidth = 0;
    request.thirdFigure = 2;
    request.registerCount = &reported;
    if (controlPoint) {
        request.reservedRegisters = instrumented ? 5 : 0;
    } else {
        // Two four-component units share each hardware register: the budget
        // counts units, less two registers (ten with instrumentation).
        if (PassContextObject* pass = emitter->GetPassContextObject()) {
            pass->SetValue(limits[4] * 2);
            pass->SetFactor(2);
        }
        request.budgetScale = 2;
        request.reservedRegisters = instrumented ? 7 : 2;
    }
    WidthResult result;
    CompilerStatus status = TranslateAndOptimize(emitter, phase, request, &result);
    std::memset(retryBytes, 0, sizeof(retryBytes));
    compiling = nullptr;
    if (!controlPoint) reported /= 2;
    if (StatusSucceeded(status)) status = RunSchedulingPasses(emitter, phase, nullptr);
    if (StatusSucceeded(status) && !program->IsCompileModeThreeOrFive() && emitter->CodeSize() != 0)
        status = emitter->CompactCode();
    if (StatusSucceeded(status)) {
        BackEndProgramNativeView view(phase);
        status = emitter->ProcessVariantRecords(&view);
    }
    // The next phase starts without this one's call sites.
    if (StatusSucceeded(status))
        status = emitter->ClearVariantRecord(emitter->GetSelectedVariant());
    if (StatusSucceeded(status)) {
        allocatedRegisterCount = std::max(allocatedRegisterCount, reported);
        scratchHighWater = std::max(scratchHighWater, result.scratchRegisters);
        if (controlPoint) status = emitter->CloseOutputSections(0, 1);
    }
    return status;
}

CompilerStatus TessControlCompileDriver::CreateAttemptLayout(const WidthRequest&,
                                                             RegisterLayout** out) {
    *out = nullptr;
    if (compiling == nullptr) return kStatusFailed;
    const ILRegisterFileSet* programSet = program->GetRegisterFileSet();
    const ILRegisterFileSet* set = compiling->GetRegisterFileSet();
    const uint32_t temporaries = DeclaredTableSize(set != nullptr ? set->temporaries : nullptr);
    const uint32_t inputs =
        DeclaredTableSize(programSet != nullptr ? programSet->inputTable : nullptr) *
        inputControlPoints;
    const uint32_t outputs = DeclaredTableSize(set != nullptr ? set->outputTable : nullptr);
    const uint32_t arrays = DeclaredTableSize(set != nullptr ? set->indexedTempArrays : nullptr);
    if (compilingControlPoint) {
        const auto* phase1 = static_cast<const BackEndTessControlPhase1*>(compiling);
        const ILOutputTable* patchConstants =
            phase1->Record() != nullptr ? phase1->Record()->controlPointOutputs : nullptr;
        const uint32_t extra =
            DriverClientMode(program) == 2 ? DeclaredTableSize(patchConstants) : 0;
        return CreateTessControlRegisterLayout(1, temporaries, inputs, outputs, extra, 0, 0, arrays,
                                               out);
    }
    const auto* phase = static_cast<const BackEndTessControlPhase23*>(compiling);
    return CreateTessControlRegisterLayout(
        2, temporaries, inputs, outputs, 0,
        DeclaredTableSize(phase->GetPhaseTableA()) * outputControlPoints,
        DeclaredTableSize(phase->GetPhaseTableB()), arrays, out);
}

CompilerStatus TessControlCompileDriver::LayOutPayload(RegisterLayout* layout) {
    if (compiling == nullptr) return kStatusFailed;
    return compilingControlPoint ? LayoutControlPointPayload(layout, compiling)
                                 : LayoutPhasePayload(layout, compiling);
}

CompilerStatus TessControlCompileDriver::CreateAttemptTranslator(const WidthRequest&,
                                                                 RegisterLayout* layout,
                                                                 ILTranslator** out) {
    *out = nullptr;
    if (compiling == nullptr) return kStatusFailed;
    auto* context = const_cast<BackendContext*>(backendContext);
    if (compilingControlPoint) {
        TessControlProgramTranslatorA* a = nullptr;
        const CompilerStatus status = CreateTessControlProgramTranslatorA(
            context, 8, compiling, limits, key, layout, platform, instanceCount, pullModel,
            singleInstance, &a);
        *out = a;
        return status;
    }
    TessControlProgramTranslatorB* b = nullptr;
    const CompilerStatus status = CreateTessControlProgramTranslatorB(
        context, 4, compiling, limits, key, layout, platform, pullModel, &b);
    *out = b;
    return status;
}
