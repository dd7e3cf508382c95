#include "compiler/native/emitter_subclasses.h"

#include <new>

#include "compiler/native/container_ops.h"

ProgramNativeCodeEmitter::ProgramNativeCodeEmitter(NativeBackendContextView* context,
                                                   const ThreadPayloadRecord& payload,
                                                   const PlatformRecord& platform,
                                                   NativeProgramView* programView,
                                                   const EmitterLayoutRow* row)
    : NativeCodeEmitter(context, payload, platform), program(programView) {
    layoutRow = row;
}

CompilerStatus ProgramNativeCodeEmitter::Initialise() {
    const CompilerStatus status = NativeCodeEmitter::Initialise();
    if (!StatusSucceeded(status)) return status;
    AttachOutputSections(program);
    return BuildEntryValueTable(program);
}

uint32_t FragmentNativeCodeEmitterBase::LayoutBindingIndex(uint32_t i) const {
    if (program == nullptr || layoutRow == nullptr) return 0;
    return program->GetStagePropertyCount() != 0 ? i + layoutRow->fragmentOutputBase
                                                 : layoutRow->fragmentOutputDefault;
}

namespace {

template <typename T>
CompilerStatus CreateProgramEmitter(NativeBackendContextView* context,
                                    const ThreadPayloadRecord& payload, NativeProgramView* program,
                                    const EmitterLayoutRow* row, T** out,
                                    const PlatformRecord& platform) {
    *out = nullptr;
    T* emitter = new (std::nothrow) T(context, payload, platform, program, row);
    return AdoptAndInitialise(emitter, out);
}

}  // namespace

CompilerStatus CreateVec4NativeCodeEmitter(NativeBackendContextView* context,
                                           const ThreadPayloadRecord& payload,
                                           NativeProgramView* program, const EmitterLayoutRow* row,
                                           Vec4NativeCodeEmitter** out,
                                           const PlatformRecord& platform) {
    return CreateProgramEmitter(context, payload, program, row, out, platform);
}

CompilerStatus CreateFragmentNativeCodeEmitter(NativeBackendContextView* context,
                                               const ThreadPayloadRecord& payload,
                                               NativeProgramView* program,
                                               const EmitterLayoutRow* row,
                                               FragmentNativeCodeEmitter** out,
                                               const PlatformRecord& platform) {
    *out = nullptr;
    const int32_t family = platform.CoreFamily();
    if (!IsKnownCoreFamily(family)) return kStatusOutOfMemory;
    return CreateProgramEmitter(context, payload, program, row, out, platform);
}

CompilerStatus CreateComputeNativeCodeEmitter(NativeBackendContextView* context,
                                              const ThreadPayloadRecord& payload,
                                              NativeProgramView* program,
                                              const EmitterLayoutRow* row,
                                              ComputeNativeCodeEmitter** out,
                                              const PlatformRecord& platform) {
    return CreateProgramEmitter(context, payload, program, row, out, platform);
}
