// The tessellation-evaluation compile driver: compiles one program into one
// SIMD8 kernel of 4-component registers (core families 9 and 10). It lays
// out the thread payload (header, clip-plane items, constant pairs, patch
// values and per-vertex inputs, constants) and the fixed blocks after it,
// translates, runs the pass pipeline with retries, emits into the kernel's
// code buffer and records the sizes the compile entry reads.
#pragma once

#include <cstdint>

#include "compiler/backend/compile_driver.h"
#include "compiler/backend/driver_views.h"
#include "compiler/backend/stage_compile_drivers.h"
#include "compiler/backend/vertex_translator_key.h"
#include "compiler/translate/program/tess_eval_program_translator.h"

class BackEndTessEvalProgram;
class TessEvalRegisterLayout;
class Vec4NativeCodeEmitter;
struct TessEvalDriverKey;

class TessEvalCompileDriver : public CompileDriver {
  public:
    // The input control-point count is the program's patch vertex count; in
    // client mode 2 the key's count (byte 9 bits 0-5) replaces it when set.
    TessEvalCompileDriver(const BackendContext* context, const uint32_t* limits,
                          BackEndTessEvalProgram* program, const TessEvalDriverKey* key,
                          const BackEndPlatformRecord& platform);
    ~TessEvalCompileDriver() override;

    CompilerStatus Run() override;
    uint32_t GetBindingIndexG(uint32_t index) override;
    uint32_t GetBindingIndexA(uint32_t index) override;
    uint32_t GetBindingIndexD(uint32_t index) override;
    uint32_t GetBindingIndexE(uint32_t index) override;
    BackEndProgram* GetProgram() override;
    uint32_t GetPayloadStartRegister() const { return payloadStartRegister; }
    Vec4NativeCodeEmitter* GetEmitter() const { return emitter; }

    // Decides whether the per-vertex inputs are read from the entry buffer,
    // then compiles the one width and runs the post-passes.
    CompilerStatus Compile();
    // The thread payload and the fixed blocks after it; 4 without a program.
    CompilerStatus LayOutTessEvalPayload(TessEvalRegisterLayout* layout);

    // Set when pushed inputs would take more than 128 payload registers.
    uint8_t inputsPulled = 0;
    BackEndTessEvalProgram* program;
    const TessEvalDriverKey* key;
    Vec4NativeCodeEmitter* emitter = nullptr;
    uint32_t scratchRegisterCount = 0;
    uint32_t inputControlPoints = 0;

  protected:
    CompilerStatus CreateAttemptLayout(const WidthRequest& request, RegisterLayout** out) override;
    CompilerStatus LayOutPayload(RegisterLayout* layout) override;
    CompilerStatus CreateAttemptTranslator(const WidthRequest& request, RegisterLayout* layout,
                                           ILTranslator** out) override;

  private:
    // Names the registers the translator reads.
    void NameRegisters(TessEvalRegisterLayout* layout);

    DriverContextView contextView;
    DriverProgramView programView;
    EmitterLayoutRow emitterRowStorage;
    VertexTranslatorLimits translatorLimits;
    TessEvalClipState clipState;
};

// The flag byte the compile entry keeps with a tessellation-evaluation kernel.
inline uint8_t GetTessEvalKernelFlag() {
    return 1;
}
