// The vertex compile driver: compiles one vertex program at dispatch width
// 8 (core families 9 and 10), laying out its thread payload, translating,
// running the pass pipeline with retries, emitting and recording the sizes.
#pragma once

#include <cstdint>

#include "compiler/backend/compile_driver.h"
#include "compiler/backend/driver_views.h"
#include "compiler/backend/stage_compile_drivers.h"
#include "compiler/backend/vertex_translator_key.h"

class BackEndVertexProgram;
class Vec4NativeCodeEmitter;
class VertexRegisterLayout;
struct VertexDriverKey;

class VertexCompileDriver : public CompileDriver {
  public:
    VertexCompileDriver(const BackendContext* context, const uint32_t* limits,
                        BackEndVertexProgram* program, const VertexDriverKey* key,
                        const BackEndPlatformRecord& platform);
    ~VertexCompileDriver() override;

    CompilerStatus Run() override;
    uint32_t GetBindingIndexG(uint32_t index) override;
    uint32_t GetBindingIndexA(uint32_t index) override;
    BackEndProgram* GetProgram() override;
    Vec4NativeCodeEmitter* GetEmitter() const { return emitter; }
    uint32_t GetDispatchStartRegister() const { return dispatchStartRegister; }

    CompilerStatus Compile();
    // Input read length and output entry size from the declared inputs and
    // outputs.
    void ComputeEntrySizes();

    uint32_t dispatchStartRegister = 0;
    BackEndVertexProgram* program;
    Vec4NativeCodeEmitter* emitter = nullptr;
    uint32_t registerTotal = 0;
    const VertexDriverKey* key;

  protected:
    CompilerStatus CreateAttemptLayout(const WidthRequest& request, RegisterLayout** out) override;
    CompilerStatus CreateAttemptTranslator(const WidthRequest& request, RegisterLayout* layout,
                                           ILTranslator** out) override;
    // Points the emitter at the code buffer for one SIMD8 variant.
    void PrepareEmitter();

    DriverContextView contextView;
    DriverProgramView programView;
    EmitterLayoutRow emitterRowStorage;
    VertexTranslatorKey translatorKeyStorage;
    VertexTranslatorLimits translatorLimits;
};

class VertexCompileDriver9 : public VertexCompileDriver {
  public:
    using VertexCompileDriver::VertexCompileDriver;
    uint32_t GetBindingIndexD(uint32_t index) override;
    uint32_t GetBindingIndexE(uint32_t index) override;
    // Lays out the thread payload and the fixed blocks of a vertex layout.
    virtual CompilerStatus AssignRegisters(RegisterLayout* layout);

  protected:
    CompilerStatus LayOutPayload(RegisterLayout* layout) override { return AssignRegisters(layout); }

  private:
    // Names the fixed blocks for the translator.
    static void NameFixedRegisters(VertexRegisterLayout* layout);
};
