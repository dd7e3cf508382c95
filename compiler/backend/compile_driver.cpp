#include "compiler/backend/compile_driver.h"

#include <cstring>

#include "compiler/ilopt/backend_context.h"

CompilerStatus CompileDriver::AppendCode(ChunkedBuffer* first, ChunkedBuffer* second) {
    const uint32_t oldSize = first->TotalLength();
    const uint32_t length = second->TotalLength();
    if (length != 0) {
        const uint8_t* bytes = second->Flatten();
        if (bytes == nullptr) return kStatusOutOfMemory;
        uint8_t* room = first->Reserve(length);
        if (room == nullptr) return kStatusOutOfMemory;
        memcpy(room, bytes, length);
    }
    FixUpJoin(oldSize);
    return kStatusOk;
}

void ReleaseCompileDriver(CompileDriver** holder) {
    if (holder == nullptr) return;
    if (*holder != nullptr && --(*holder)->referenceCount == 0) delete *holder;
    *holder = nullptr;
}

namespace {

bool Family9Or10(const BackEndPlatformRecord& p) {
    return p.coreFamily == 9 || p.coreFamily == 10;
}

bool KnownFamily(const BackEndPlatformRecord& p) {
    return (p.coreFamily >= 9 && p.coreFamily <= 12) || p.coreFamily == kCoreFamilyNext;
}

CompileDriverFactory* Factory(const BackendContext* context) {
    return context != nullptr ? context->compileDrivers : nullptr;
}

}  // namespace

CompilerStatus CreateVertexCompileDriver(const BackendContext* context, BackEndProgram* program,
                                         const uint32_t* stageLimits, const VertexDriverKey* key,
                                         CompileDriver** out, const BackEndPlatformRecord& platform) {
    *out = nullptr;
    CompileDriverFactory* factory = Factory(context);
    if (factory == nullptr || !Family9Or10(platform)) return kStatusOutOfMemory;
    return factory->CreateVertexDriver(context, program, stageLimits, key, platform, out);
}

CompilerStatus CreateTessEvalDriver(const BackendContext* context, const uint32_t* stageLimits,
                                    BackEndProgram* program, const TessEvalDriverKey* key,
                                    CompileDriver** out, const BackEndPlatformRecord& platform) {
    *out = nullptr;
    CompileDriverFactory* factory = Factory(context);
    if (factory == nullptr) return kStatusOutOfMemory;
    return factory->CreateTessEvalDriver(context, stageLimits, program, key, platform, out);
}

CompilerStatus CreateGeometryDriver(const BackendContext* context, const uint32_t* stageLimits,
                                    BackEndProgram* program, CaptureDescription* capture,
                                    const BackEndPlatformRecord& platform, const GeometryDriverKey* key,
                                    CompileDriver** out) {
    *out = nullptr;
    if (!Family9Or10(platform)) return kStatusFailed | kStatusOutOfMemory;
    CompileDriverFactory* factory = Factory(context);
    if (factory == nullptr) return kStatusOutOfMemory;
    return factory->CreateGeometryDriver(context, stageLimits, program, capture, platform, key,
                                         out);
}

CompilerStatus CreateComputeDriver(const BackendContext* context, const uint32_t* stageLimits,
                                   BackEndProgram* program, const ComputeDriverKey* key,
                                   CompileDriver** out, const BackEndPlatformRecord& platform) {
    *out = nullptr;
    CompileDriverFactory* factory = Factory(context);
    if (factory == nullptr || !KnownFamily(platform)) return kStatusOutOfMemory;
    return factory->CreateComputeDriver(context, stageLimits, program, key, platform, out);
}

CompilerStatus CreateDeviceKernelDriver(const BackendContext* context, const uint32_t* stageLimits,
                                        uint32_t requestFlags, uint32_t bindingIndex,
                                        CompileDriver** out, const BackEndPlatformRecord& platform) {
    *out = nullptr;
    CompileDriverFactory* factory = Factory(context);
    if (factory == nullptr || !KnownFamily(platform)) return kStatusOutOfMemory;
    return factory->CreateDeviceKernelDriver(context, stageLimits, requestFlags, bindingIndex,
                                             platform, out);
}

CompilerStatus RunFragmentCompileDriver(const BackendContext* context, const uint32_t* stageLimits,
                                        BackEndProgram* program, uint32_t requestWord,
                                        uint32_t driverMode, const FragmentTranslationKey* key,
                                        BackEndPlatformRecord platform, CompileDriver** out) {
    *out = nullptr;
    if (program == nullptr || context == nullptr) return kStatusFailed;
    CompileDriverFactory* factory = Factory(context);
    if (factory == nullptr || !KnownFamily(platform)) return kStatusOutOfMemory;
    const CompilerStatus status = factory->RunFragmentDriver(
        context, stageLimits, program, requestWord, driverMode, key, platform, out);
    if (!StatusSucceeded(status)) ReleaseCompileDriver(out);
    return status;
}

CompilerStatus RunTessControlCompileDriver(const BackendContext* context, BackEndProgram* program,
                                           const uint32_t* stageLimits,
                                           const TessControlDriverKey* key, CompileDriver** out,
                                           BackEndPlatformRecord platform) {
    *out = nullptr;
    CompileDriverFactory* factory = Factory(context);
    if (factory == nullptr) return kStatusOutOfMemory;
    const CompilerStatus status =
        factory->RunTessControlDriver(context, program, stageLimits, key, platform, out);
    if (!StatusSucceeded(status)) ReleaseCompileDriver(out);
    return status;
}
