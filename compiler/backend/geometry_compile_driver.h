// The geometry compile driver (core families 9 and 10): studies the
// program's input primitive, where it emits and cuts, and which dispatch
// mode its threads use, then compiles its variants into one kernel.
#pragma once

#include <cstdint>

#include "compiler/backend/compile_driver.h"
#include "compiler/backend/driver_views.h"
#include "compiler/backend/geometry_pass_join.h"
#include "compiler/backend/stage_compile_drivers.h"
#include "compiler/translate/geometry_program_translator.h"

class BackEndGeometryProgram;
class GeometryProgramTranslatorImpl;
class GeometryRegisterLayout;
class Vec4NativeCodeEmitter;
struct GeometryDriverKey;

// The factory's answer for a core family without a geometry driver.
inline constexpr CompilerStatus kStatusGeometryFamilyRefused = 6;

class GeometryCompileDriverBase : public CompileDriver {
  public:
    GeometryCompileDriverBase(const BackendContext* context, const uint32_t* limits,
                              BackEndGeometryProgram* program, const GeometryDriverKey* key,
                              const BackEndPlatformRecord& platform);

    BackEndProgram* GetProgram() override;
    // The root's size, widened to the stream-output buffers of range B.
    uint32_t ComputeBindingTableSize() override;

    bool HasProgram() const { return program != nullptr; }
    uint8_t GetStripFlag() const { return stripFlag; }
    uint8_t GetInputAnalysisDone() const { return inputAnalysisDone; }
    BackEndGeometryProgram* GetProgramDirect() const { return program; }
    uint32_t GetPayloadStartRegister() const { return payloadStartRegister; }
    uint32_t GetInputVertexCount() const { return inputVertexCount; }

    const void* auxiliary = nullptr;
    BackEndGeometryProgram* program;
    const void* secondAuxiliary = nullptr;
    const GeometryDriverKey* key;
    uint8_t stripFlag = 0;
    uint8_t inputAnalysisDone = 0;
    uint32_t inputVertexCount = 1;
    uint32_t scratchRegisterCount = 0;
};

class GeometryCompileDriver : public GeometryCompileDriverBase {
  public:
    GeometryCompileDriver(const BackendContext* context, const uint32_t* limits,
                          BackEndGeometryProgram* program, const GeometryDriverKey* key,
                          const BackEndPlatformRecord& platform);
    ~GeometryCompileDriver() override;

    CompilerStatus Run() override;
    uint32_t GetBindingIndexG(uint32_t index) override;
    uint32_t GetBindingIndexA(uint32_t index) override;
    uint32_t GetBindingIndexD(uint32_t index) override;
    uint32_t GetBindingIndexE(uint32_t index) override;
    Vec4NativeCodeEmitter* GetEmitter() const { return emitter; }
    uint32_t IsSingleBlockProgram() override { return singleBlock; }

    uint32_t GetVariantOffset(uint32_t which) const {
        return which < 2 ? variantOffsets[which] : 0;
    }
    void SetVariantOffset(uint32_t which, uint32_t value) {
        if (which < 2) variantOffsets[which] = value;
    }
    uint32_t AreInputsPulled() const { return inputsPulled; }
    bool IsTranslatorFigure2Two() const { return translatorFigure2 == 2; }
    uint32_t GetTranslatorFigure1() const { return translatorFigure1; }
    uint32_t GetTranslatorFigure3(uint32_t which) const {
        return which < 2 ? translatorFigure3[which] : 0;
    }
    // Mode 1 reports 2, mode 2 reports 1, mode 0 reports 0.
    uint32_t GetDispatchModeCode() const;
    uint32_t GetStreamNumber() const { return streamNumber; }
    // In client mode 2 the flag itself, otherwise 1.
    uint32_t IsInputOrderFlagValid(uint32_t flag) const;

    // Strip flag and vertex count of the input primitive kind.
    void ComputeInputVertexCount();
    // Dispatch mode and whether the inputs are pulled instead of pushed.
    void ChooseDispatchMode();
    // Where the emits and cuts sit: the dynamic-emit, cut-used and stream
    // flags, the emit count and the single stream number. Walks the units
    // the compile builds functions of; a second such unit of table 0 means
    // an emit may sit in a called function, counted at run time.
    void AnalyzeEmits();
    // The kernel: the first variant (joined behind the two-pass prologue
    // in the two-pass form), and outside client mode 2 the second variant,
    // padded to the kernel alignment, in front of it.
    CompilerStatus CompileAllVariants();
    // One variant (index a, second pass s, emit analysis and dispatch
    // choice when analyse) into the emitter's code buffer, up to the
    // scheduler.
    CompilerStatus CompileVariant(uint32_t a, uint32_t s, bool analyse);
    // The thread payload and the fixed blocks after it.
    CompilerStatus LayOutGeometryPayload(GeometryRegisterLayout* layout);
    // What the two-pass join's prologue depends on: the dispatch mode's
    // channel count, the input primitive kind and the thread-switch request.
    GeometryJoinShape JoinShape() const;
    // The input table is read at run-time indexes.
    bool InputsIndexed() const;

    uint32_t dispatchMode = 0;
    uint32_t inputsPulled = 0;
    uint32_t dynamicEmit = 0;
    uint32_t streamFlag = 0;
    uint32_t cutUsed = 0;
    uint32_t emitCount = 0;
    uint32_t translatorFigure2 = 0;
    uint32_t translatorFigure1 = 0;
    uint32_t translatorFigure3[2] = {};
    uint32_t streamNumber = 0;
    uint32_t variantOffsets[2] = {};
    uint8_t retryOptions[4] = {};
    uint32_t secondPass = 0;
    uint8_t singleBlock = 0;
    Vec4NativeCodeEmitter* emitter = nullptr;

  protected:
    CompilerStatus CreateAttemptLayout(const WidthRequest& request, RegisterLayout** out) override;
    CompilerStatus LayOutPayload(RegisterLayout* layout) override;
    CompilerStatus CreateAttemptTranslator(const WidthRequest& request, RegisterLayout* layout,
                                           ILTranslator** out) override;
    void AfterAttempts(IRProgram* ir, RegisterLayout* layout, const WidthResult& result) override;

  private:
    // Names the registers the translator reads.
    void NameRegisters(GeometryRegisterLayout* layout);
    // Output sections, instrumentation expansion, compaction and the
    // variant's call-site record.
    CompilerStatus FinishVariant(uint32_t section, uint32_t variant);

    DriverContextView contextView;
    DriverProgramView programView;
    EmitterLayoutRow emitterRowStorage;
    GeometryClipKey clipKey;
    // The attempt being compiled: its translator and what it was asked.
    GeometryProgramTranslatorImpl* translator = nullptr;
    uint32_t variantIndex = 0;
    bool analysing = false;
};
