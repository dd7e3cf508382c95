// Base of the per-stage compile drivers: owns the kernel code buffer the
// emitter appends to, and keeps the compilation's context and platform.
#pragma once

#include <cstdint>

#include "compiler/ir/chunked_buffer.h"
#include "compiler/ir/compiler_object.h"
#include "compiler/native/native_instruction.h"

class BackendContext;

class CompileDriverBase : public CompilerObject {
  public:
    CompileDriverBase(BackendContext* context, const PlatformRecord& platform);
    ~CompileDriverBase() override;

    virtual CompilerStatus Initialise() { return kStatusOk; }
    // An empty code buffer holding one reference of the driver; 1, or 4 with
    // the pointer cleared when memory runs out.
    virtual CompilerStatus CreateCodeBuffer();

    ChunkedBuffer* GetCodeBuffer() const { return codeBuffer; }
    BackendContext* GetBackendContext() const { return backendContext; }
    uint8_t GetStateFlag() const { return stateFlag; }

    int64_t referenceCount = 0;
    BackendContext* backendContext;
    PlatformRecord platform;
    ChunkedBuffer* codeBuffer = nullptr;
    uint8_t stateFlag = 0;
};
