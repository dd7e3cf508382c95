// The tessellation-control driver's compile: the emitter, the phases and the
// kernel assembled around them.
#include <cstring>
#include <new>

#include "compiler/backend/back_end_tess_control_program.h"
#include "compiler/backend/driver_views.h"
#include "compiler/backend/program_type.h"
#include "compiler/backend/tess_control_compile_driver.h"
#include "compiler/ir/chunked_buffer.h"
#include "compiler/native/emitter_subclasses.h"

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
    status = CompileAllPhases();
    if (!StatusSucceeded(status)) return status & ~1u;
    return program->ReleaseILInstructions();
}

CompilerStatus TessControlCompileDriver::CompileAllPhases() {
    PreparePayloadParameters();
    const TessControlStageRecord* stage = program->GetStageRecord();
    const uint32_t forks = stage->phase2List != nullptr ? stage->phase2List->count : 0;
    const uint32_t joins = stage->phase3List != nullptr ? stage->phase3List->count : 0;
    if (stage->phase1 != nullptr || forks != 0 || joins != 0) return kStatusFailed;
    TessControlKernelFrame frame;
    frame.clientMode2 = DriverClientMode(program) == 2;
    CompilerStatus status = AssembleKernel(frame);
    if (!StatusSucceeded(status)) return status;
    UpdateBindingTable();
    scratchSize = ComputeScratchSize(this, scratchHighWater * 32);
    return kStatusOk;
}
