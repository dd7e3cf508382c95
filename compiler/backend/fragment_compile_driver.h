// The fragment compile driver: compiles one fragment program into a kernel
// of up to three variants (SIMD8, SIMD16 and SIMD32, the last as two SIMD16
// halves), choosing the widths worth trying, judging each by its register
// use and pressure, and laying the accepted variants one after another into
// the kernel code. The core-family classes route the family's resource
// classes through the emitter and count their binding-table entries.
#pragma once

#include <cstdint>

#include "compiler/backend/compile_driver.h"
#include "compiler/backend/driver_views.h"
#include "compiler/backend/stage_compile_drivers.h"

class BackEndFragmentProgram;
class FragmentNativeCodeEmitter;
class FragmentRegisterLayout;
struct FragmentTranslationKey;

// Dispatch requests of the fragment compile entry.
enum FragmentDispatchRequest : uint32_t {
    kFragmentDispatchAny = 0,
    kFragmentDispatchSimd8Only = 1,
    kFragmentDispatchNoSimd8 = 2,
};

class FragmentCompileDriver : public CompileDriver {
  public:
    // Barycentric flags, in their order.
    enum Barycentric : uint32_t {
        kPerspectivePixel,
        kPerspectiveCentroid,
        kPerspectiveSample,
        kLinearPixel,
        kLinearCentroid,
        kLinearSample,
        kBarycentricKinds,
    };
    // Widths by variant index.
    enum Width : uint32_t { kSimd8 = 0, kSimd16 = 1, kSimd32 = 2 };

    FragmentCompileDriver(const BackendContext* context, const uint32_t* limits,
                          BackEndFragmentProgram* program, uint32_t dispatchRequest,
                          const FragmentTranslationKey* key, const BackEndPlatformRecord& platform);
    ~FragmentCompileDriver() override;

    CompilerStatus Run() override;
    uint32_t GetBindingIndexG(uint32_t index) override;
    uint32_t GetBindingIndexA(uint32_t index) override;
    uint32_t GetCodeUnitCount() override;
    uint8_t GetCodeUnitInfo(uint32_t index, uint32_t* key) override;
    uint32_t IsSingleBlockProgram() override { return singleBlock; }
    BackEndProgram* GetProgram() override;
    uint32_t ComputeBindingTableSize() override;
    // The render targets (bit r: target r) that a broadcast colour is
    // written to besides the program's own outputs.
    uint32_t BroadcastTargets() const;
    virtual uint32_t GetLayoutBindingIndex(uint32_t index);
    FragmentNativeCodeEmitter* GetEmitter() const { return emitter; }
    virtual CompilerStatus AssembleKernel();

    // The steps of Run, callable one by one: the code buffers and the
    // emitter, then the widths.
    CompilerStatus Prepare();
    CompilerStatus CompileAllWidths();
    CompilerStatus AnalyzeInputs();
    CompilerStatus CompileSimd8(uint8_t required);
    CompilerStatus CompileSimd16(uint8_t required, uint8_t forced);
    CompilerStatus CompileSimd32(uint8_t required, uint8_t forced);
    CompilerStatus CompileContinuation(const uint8_t on[3], const uint8_t required[3],
                                       const uint8_t forced[2]);
    // Fills the width's layout with the thread payload and the fixed blocks.
    CompilerStatus LayOutFragmentPayload(RegisterLayout* layout);
    // Names the placed blocks for the translator and places the IL
    // temporaries after them (a layout LayOutFragmentPayload filled).
    void NameFixedRegisters(FragmentRegisterLayout* layout);
    // Names the fog, stencil, alpha-limit, gather, texel-offset, auxiliary
    // and mode registers, taking those no placed block holds.
    void NameFogAndSampleRegisters(FragmentRegisterLayout* layout);

    // Getters of the fragment compile entry.
    uint32_t GetPositionMode() const { return positionMode; }
    uint32_t GetDepthWMode() const { return depthWMode; }
    uint8_t GetSimd8Accepted() const { return accepted[kSimd8]; }
    uint8_t GetSimd16Accepted() const { return accepted[kSimd16]; }
    uint8_t GetSimd32Accepted() const { return accepted[kSimd32]; }
    uint32_t GetSimd8Offset() const { return 0; }
    uint32_t GetSimd16Offset() const { return placedSize[kSimd8]; }
    uint32_t GetSimd32Offset() const { return placedSize[kSimd8] + placedSize[kSimd16]; }
    uint32_t GetSimd8PayloadEnd() const { return payloadEnd[kSimd8]; }
    uint32_t GetSimd16PayloadEnd() const { return payloadEnd[kSimd16]; }
    uint32_t GetSimd32PayloadEnd() const { return payloadEnd[kSimd32]; }
    uint8_t GetSpecialOutputFlag() const { return specialOutput; }
    uint8_t GetSourceDepthFlag() const { return sourceDepth; }
    uint8_t GetSourceWFlag() const { return sourceW; }
    uint8_t GetPerSampleFlag() const { return perSample; }
    uint8_t GetBarycentricFlag(uint32_t kind) const {
        return kind < kBarycentricKinds ? barycentric[kind] : 0;
    }
    uint8_t GetDiscardFlag() const { return discard; }
    bool HasStageWord820() const;
    bool IsStageByte119Active() const;
    uint32_t CanCompileSimd16() const;

    uint32_t dispatchRequest;
    uint8_t specialOutput = 0;
    uint8_t positionXY = 0;
    uint8_t sourceDepth = 0;
    uint8_t sourceW = 0;
    // By width index (SIMD8, SIMD16, SIMD32).
    uint8_t accepted[3] = {};
    uint32_t payloadEnd[3] = {};
    uint32_t placedSize[3] = {};
    uint32_t widthInstructionCount[3] = {};
    uint32_t positionMode = 0;
    uint32_t depthWMode = 0;
    uint8_t barycentric[kBarycentricKinds] = {};
    BackEndFragmentProgram* program;
    const FragmentTranslationKey* key;
    FragmentNativeCodeEmitter* emitter = nullptr;
    ChunkedBuffer* widthCode[3] = {};
    uint8_t discard = 0;
    uint32_t registerCount[3] = {};
    uint32_t simd16ScheduleFigure = 0;
    uint32_t pressure[3] = {};
    uint32_t scratchRegisters[3] = {};
    uint8_t perSample = 0;
    uint32_t declaredOutputCount = 0;
    uint8_t singleBlock = 0;

  protected:
    CompilerStatus CreateAttemptLayout(const WidthRequest& request, RegisterLayout** out) override;
    CompilerStatus LayOutPayload(RegisterLayout* layout) override;
    CompilerStatus CreateAttemptTranslator(const WidthRequest& request, RegisterLayout* layout,
                                           ILTranslator** out) override;
    // Points the emitter at a width: its buffer, variant code and record.
    void SelectWidth(uint32_t width);
    void DetachEmitter();
    // Compiles one width; its outputs go to result.
    CompilerStatus CompileWidth(uint32_t width, uint8_t required, WidthResult* result);
    uint8_t KeyByte(uint32_t i) const;
    uint32_t KeyWord(uint32_t i) const;
    // Sets the flags of one interpolation mode; false for an unhandled one.
    bool NoteInterpolationMode(uint32_t mode);
    bool InputTableIndexableSmall() const;

    DriverContextView contextView;
    DriverProgramView programView;
    EmitterLayoutRow emitterRowStorage;
    // The width being compiled (its layout's payload end goes there).
    uint32_t currentWidth = kSimd8;
    uint32_t positionInputMode = 0;
    // The layout's IL input and output registers in the translator's order:
    // entry r + R (h + 8 i + 2 c) for register i, component c, half h.
    uint32_t inputNames[32 * 16] = {};
    uint32_t outputNames[10 * 16] = {};
};

class FragmentCompileDriver9 : public FragmentCompileDriver {
  public:
    using FragmentCompileDriver::FragmentCompileDriver;
    uint32_t GetBindingIndexD(uint32_t index) override;
    uint32_t GetBindingIndexE(uint32_t index) override;
    uint32_t ComputeBindingTableSize() override;
    virtual uint32_t GetBindingIndexB(uint32_t index);
    virtual uint32_t GetBindingIndexC(uint32_t index);
};

class FragmentCompileDriver10 : public FragmentCompileDriver9 {
  public:
    using FragmentCompileDriver9::FragmentCompileDriver9;
    uint32_t ComputeBindingTableBlockMask() override;
};
