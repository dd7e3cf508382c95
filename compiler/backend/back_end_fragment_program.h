// The back-end program of the fragment stage: the fragment layout that its
// declarations, IL scan and end of declarations fill, the compile entry with
// kernels of widths 8, 16 and 32, and the saved state.
#pragma once

#include <cstdint>

#include "compiler/backend/back_end_program.h"

struct BackEndPlatformRecord;

struct FragmentStageProperties {
    static constexpr uint32_t kColours = 10;
    static constexpr uint32_t kResources = 128;

    uint32_t spareOutputCount = 0;
    uint32_t outputRegisterCount = 0;
    uint32_t clientColourOutputCount = 0;
    uint32_t spareOutputRegisters[8] = {};
    uint32_t outputRegisters[10] = {};
    uint32_t clientColourRegisters[8] = {};
    uint8_t outputUsage3Seen = 0;
    uint8_t usesDiscard = 0;
    uint8_t outputUsage30Seen = 0;
    uint8_t usesOpcode322Or323 = 0;
    uint8_t usesSampleClassOpcodes = 0;
    uint8_t inputUsage1Seen = 0;
    uint8_t inputUsage28Or29Seen = 0;
    uint8_t inputColourSeen = 0;
    uint8_t inputSecondarySeen = 0;
    uint8_t inputUsage9Seen = 0;
    uint8_t inputMode7Or8Seen = 0;
    uint8_t inputMode4Seen = 0;
    uint8_t inputMode6Seen = 0;
    uint8_t usesOpcode357 = 0;
    uint8_t usesOpcode341Payload = 0;
    uint8_t usesOpcode284 = 0;
    uint32_t clientValue = 0;
    uint32_t colourOutputCount = 0;
    uint32_t colourNumbers[kColours] = {};
    uint32_t colourRegisters[kColours] = {};
    uint8_t saturatedOutput[kColours] = {};
    uint16_t colourSet = 0;
    uint8_t usesResourceClassOpcodes = 0;
    uint8_t countsResourceUse = 0;
    uint32_t resourceUseCount[kResources] = {};
    uint32_t groupOpcode = 0;
    uint32_t groupSampler = 16;
    uint32_t groupResources[4] = {};
    uint32_t groupHighestResource = 0;
    uint32_t imageUseMode = 0;
    uint8_t outputUsage48Or49Seen = 0;
    uint32_t outputUsage48Or49Code = 0;
    uint8_t inputUsage26Seen = 0;
    uint32_t inputCount = 0;
    uint32_t inputEntryKind2Mask = 0;
    uint8_t clientFlagA = 0;
    uint8_t clientFlagB = 0;
    uint8_t inputUsage21Seen = 0;
    uint8_t imageAccessFound = 0;
    uint32_t imageAccessOpcode = 0;
    uint32_t imageAccessRegister = 0;
    uint8_t usesOpcode466 = 0;
    uint32_t payloadMode = 0;
    uint8_t usesOpcodes339To341 = 0;
    uint8_t outputUsage50Seen = 0;
    // The epilogue's write form: 0 one colour per render target, 1
    // replicated data, 2 replicated colour; and whether the written depth is
    // clamped as the per-output clamp flags say.
    uint32_t stageMode = 0;
    uint8_t depthClamp = 0;
    // The numbered properties the fragment compile driver steers by: word
    // 34 (1 or 2 keeps only SIMD16) and the bytes 119 to 132. Word 820 is
    // payloadMode above: the payload holds the input coverage registers.
    uint32_t word34 = 0;
    uint8_t byte119 = 0;
    uint8_t byte120 = 0;
    uint8_t byte122 = 0;
    uint8_t byte123 = 0;
    uint8_t byte127 = 0;
    uint8_t byte128 = 0;
    uint8_t byte129 = 0;
    uint8_t byte130 = 0;
    uint8_t byte131 = 0;
    uint8_t byte132 = 0;
};

struct FragmentCompileRequest {
    uint8_t unitFlagA[16];
    uint8_t unitFlagB[16];
    uint8_t unread0[16];
    uint32_t unitValueA[16];
    uint32_t unitValueB[16];
    uint8_t noUnitState;
    uint32_t valueA;
    uint32_t valueB;
    uint8_t optionEnable;
    uint32_t optionA;
    uint32_t optionB;
    uint32_t optionC;
    uint32_t optionD;
    uint32_t valueC;
    uint8_t unread1[32];
    uint8_t flag244;
    uint8_t flag245;
    uint8_t flag246;
    uint8_t maskA;
    uint8_t colourMask;
    uint8_t flag249;
    uint32_t extraIndexKind[16];
    uint8_t fieldAOverride;
    uint8_t groupPresetRequested;
    uint32_t fieldAValue;
    uint32_t fieldBValue;
    uint32_t presetSampler;
};

struct FragmentTranslationKey {
    uint64_t zero;
    uint16_t unitMaskA;
    uint8_t keyByteC;
    uint8_t keyByteD;
    uint32_t unitModeA;
    uint16_t unitBitsB;
    uint16_t zero16;
    uint32_t optionWord;
    uint32_t modeWord;
    uint32_t unitExtraMode;
    uint32_t extraIndexPairs[16][2];
};

// Fills the key from the request and the free resource indices; 1.
uint32_t BuildFragmentTranslationKey(const FragmentCompileRequest* request, const uint32_t* list,
                                     uint32_t length, FragmentTranslationKey* key);

inline constexpr uint32_t kFragmentStateFixedSize = 143;

class BackEndFragmentProgram : public BackEndProgram {
  public:
    BackEndFragmentProgram(ILOptimizer* parent, int32_t ilLevel)
        : BackEndProgram(parent, ilLevel, kProgramFragment) {}
    explicit BackEndFragmentProgram(BackEndFragmentProgram& source)
        : BackEndProgram(source), stage_(source.stage_) {}
    ~BackEndFragmentProgram() override;

    void DeclareInput(uint32_t reg, uint32_t usage, uint32_t mask) override {
        DeclareInputInterpolated(reg, usage, 0, mask, 1);
    }
    void DeclareOutput(uint32_t reg, uint32_t usage, uint32_t usageIndex, uint32_t mask) override;
    void DeclareImageResource(uint32_t index, uint32_t dimension, uint32_t kind,
                              uint8_t flag) override {
        BackEndProgram::DeclareImageResourceEx(index, dimension, 0, 0, kind, flag);
    }
    BackEndProgram* Clone() override;
    BackEndProgram* CloneWithDeclarations(bool copyIL) override;
    CompilerStatus LoadState(StateReader& in) override;
    CompilerStatus SaveState(uint8_t*& cursor, uint32_t* length) override;
    CompilerStatus GetSavedStateSize(uint32_t* length) override;
    CompilerStatus Initialize() override;
    CompilerStatus PostScanCheck() override;
    CompilerStatus ScanILInstruction(const ILInstruction& instruction) override;
    CompilerStatus FinishDeclarations() override;
    virtual BackEndProgram* CopyFragmentProgram();
    virtual void EnsureDepthInput();

    void DeclareInputInterpolated(uint32_t reg, uint32_t usage, uint32_t usageIndex, uint32_t mask,
                                  uint32_t mode);
    CompilerStatus CopyDeclarationsFrom(BackEndFragmentProgram* source, bool copyIL);
    bool FindMostUsedResource(uint32_t* index) const;
    CompilerStatus LoadStateUnchecked(StateReader& in);

    FragmentStageProperties* GetStageProperties() const { return stage_; }
    bool UsesDiscard() const { return stage_ != nullptr && stage_->usesDiscard != 0; }
    bool HasUsage50Output() const { return stage_ != nullptr && stage_->outputUsage50Seen != 0; }
    uint32_t GetStageMode() const { return stage_ != nullptr ? stage_->stageMode : 0; }
    uint32_t GetStagePropertyWord34() const { return stage_ != nullptr ? stage_->word34 : 0; }
    uint8_t GetStagePropertyByte127() const { return stage_ != nullptr ? stage_->byte127 : 0; }
    uint8_t GetStagePropertyByte128() const { return stage_ != nullptr ? stage_->byte128 : 0; }
    uint8_t GetStagePropertyByte129() const { return stage_ != nullptr ? stage_->byte129 : 0; }
    bool HasStagePropertyWord820() const { return HasPayloadMode(); }
    // The prologue's row-mask set-up runs when word 820 is set; its payload
    // merge when byte 123, the interpolator set-up gate (byte 127) or the
    // IL 466 flag is set.
    bool HasRowMaskProperty() const { return HasStagePropertyWord820(); }
    bool HasRowMaskFlag() const {
        return stage_ != nullptr &&
               (stage_->byte123 != 0 || stage_->byte127 != 0 || stage_->usesOpcode466 != 0);
    }
    // The pixel-interpolator and centroid set-ups of the prologue: the gate
    // and the selectors 0 (A) and 1 (B).
    bool GetInterpolatorSetupGate() const { return GetStagePropertyByte127() != 0; }
    bool GetInterpolatorSetupA() const { return GetStagePropertyByte128() != 0; }
    bool GetInterpolatorSetupB() const { return GetStagePropertyByte129() != 0; }
    // Kinds 0, 1, 2 set stage word 820 to 1, 2, 3.
    void SetStageWord820Kind(uint32_t kind) { SetPayloadMode(kind); }
    bool HasPayloadMode() const { return stage_ != nullptr && stage_->payloadMode != 0; }
    uint32_t GetStagePropertyCount() const;
    uint32_t GetEffectiveUsage28Or29(const BackEndPlatformRecord& platform) const;
    // Sample shading: each input interpolated at the pixel or the centroid
    // is interpolated at the sample instead (perspective modes 3 and 4
    // become 7, non-perspective 5 and 6 become 8), which makes the variant
    // run once per sample; an input whose mode the variant chooses (1)
    // follows the variant's colour modes (`colourMode`, `secondColourMode`:
    // 3 smooth, 2 flat) or is perspective. The position and the sample
    // number and mask keep their own set-ups. Only a program owning its
    // input table is changed.
    void InterpolateInputsAtSamples(uint32_t colourMode, uint32_t secondColourMode);
    uint32_t GetMode78Variant() const;
    // The compile's framebuffer has two samples stored as four: the
    // program's own sample positions are the 2-sample places.
    void SetTwoSamplesAsFour(bool on) { twoSamplesAsFour_ = on; }
    bool TwoSamplesAsFour() const { return twoSamplesAsFour_; }
    // Alpha to coverage over those two samples: the epilogue makes the
    // sample mask from the first colour's alpha.
    void SetAlphaCoverageInProgram(bool on) { alphaCoverageInProgram_ = on; }
    bool AlphaCoverageInProgram() const { return alphaCoverageInProgram_; }
    bool IsGroupSampleOpcode() const;
    void SetSpareOutputRegister(uint32_t i, uint32_t reg);
    void SetOutputRegister(uint32_t i, uint32_t reg);
    void SetClientColourRegister(uint32_t i, uint32_t reg) {
        if (i < 8) stage_->clientColourRegisters[i] = reg;
    }
    void SetSpareOutputCount(uint32_t n);
    void SetOutputRegisterCount(uint32_t n);
    void SetClientColourOutputCount(uint32_t n) { stage_->clientColourOutputCount = n; }
    void SetClientValue(uint32_t v) { stage_->clientValue = v; }
    void SetClientFlagA(uint8_t b) { stage_->clientFlagA = b; }
    void SetClientFlagB(uint8_t b) { stage_->clientFlagB = b; }
    // The container's fragment flags as the position input reads them: flag
    // A asks for pixel centres (x and y moved by 0.5), flag B names an
    // upper-left origin (y is flipped when the key's origin flag differs).
    uint8_t GetClientFlagA() const { return stage_ != nullptr ? stage_->clientFlagA : 0; }
    uint8_t GetClientFlagB() const { return stage_ != nullptr ? stage_->clientFlagB : 0; }
    void SetPayloadMode(uint32_t type);
    void SetOutputUsage50Seen() { stage_->outputUsage50Seen = 1; }
    uint8_t GetSamplerPresetTaken() const { return samplerPresetTaken_; }

    // 1 compiled, 2 failed, 8 busy.
    CompilerStatus Compile(uint32_t requestWord, uint32_t driverMode, const void* unused,
                           const FragmentCompileRequest* request, FragmentCompiledKernel** out);

  private:
    void TrackGroup(const ILInstruction& instruction, bool preset);
    void CountTexelOffset(const ILInstruction& instruction);
    int32_t ClientMode() const;

    FragmentStageProperties* stage_ = nullptr;
    uint8_t samplerPresetTaken_ = 0;
    bool twoSamplesAsFour_ = false;
    bool alphaCoverageInProgram_ = false;
};

CompilerStatus CreateBackEndFragmentProgram(ILOptimizer* parent, int32_t ilLevel,
                                            BackEndFragmentProgram** out);
CompilerStatus CloneBackEndFragmentProgram(BackEndFragmentProgram* source,
                                           BackEndFragmentProgram** out);
void ReleaseBackEndFragmentProgram(BackEndFragmentProgram** holder);

// The thread limit of a fragment kernel minus one (or two on platforms 16
// and 17); the driver may be null.
uint32_t ComputeFragmentMaxThreadIndex(const BackEndFragmentProgram* program,
                                       const CompileDriver* driver);
