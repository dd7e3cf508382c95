#include "compiler/native/compile_driver_base.h"

CompileDriverBase::CompileDriverBase(BackendContext* context, const PlatformRecord& record)
    : backendContext(context), platform(record) {}

CompileDriverBase::~CompileDriverBase() {
    ReleaseChunkedBufferRef(&codeBuffer);
}

CompilerStatus CompileDriverBase::CreateCodeBuffer() {
    ReleaseChunkedBufferRef(&codeBuffer);
    return CreateChunkedBuffer(nullptr, 0, &codeBuffer);
}
