// The program translator of fragment programs. It owns a SIMD instruction
// translator for every IL instruction that is not fragment-specific and adds
// the fragment's own work: the input set-up, the output adjustments of
// conservative depth and alpha, discard with its early exit, and the
// program's flow-control labels. The class is abstract: the core-family
// chain 9 > 10 > 11 > 12 supplies the prologue and what is left pure here.
#pragma once

#include <cstdint>

#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/translate/program_translator_base.h"

class SimdInstructionTranslator;
class ILInputTable;
class ILOutputTable;

// The variant key the fragment compile driver hands the translator.
using FragmentCompileKey = FragmentTranslationKey;

class FragmentProgramTranslator : public ProgramTranslatorBase {
  public:
    FragmentProgramTranslator(BackendContext* context, uint32_t dispatchWidth,
                              BackEndProgram* program, const FragmentCompileKey* key,
                              RegisterLayout* layout, CompilerPlatformRecord platform);
    ~FragmentProgramTranslator() override;

    // ---- Root operations ----
    uint32_t QuerySamplerKeyBitA(uint32_t unit) override;
    uint32_t QuerySamplerKeyBitB(uint32_t unit) override;
    uint32_t QuerySamplerKeyBitC(uint32_t unit) override;
    uint32_t GetSamplerKeyMode(uint32_t unit) override;
    uint32_t QuerySamplerKeyBitD(uint32_t unit) override;
    uint32_t QueryFragmentKeyFlagA() override;
    uint32_t QueryFragmentKeyFlagB() override;
    uint32_t GetTextureDimension(uint32_t unit) override;
    uint32_t IsOutputIndexed(uint32_t r) override;
    uint32_t IsInputIndexed(uint32_t r) override;
    uint32_t GetInputHighestIndex() override;
    uint32_t GetInputCounterA() override;
    uint32_t IsOutputRegisterDeclared(uint32_t r) override;
    bool NeedsFullRegisterMode() override;
    uint32_t QueryRegisterFileFlags() override;
    bool IsMainFunction() override;
    uint32_t GetCurrentFunctionId() override;
    BackEndProgram* GetProgram() override { return program; }
    uint32_t GetOutputTableValue() override;
    bool HasKillInstruction(uint32_t, uint8_t, uint32_t, const void*, uint32_t) override {
        return hasKill != 0;
    }
    CompilerStatus EmitKillEarlyExit(IRInstructionStream* stream) override;
    CompilerStatus Initialize() override;
    CompilerStatus TranslateProgram(ILCodeUnit* unit, IRInstructionStream* stream) override;
    CompilerStatus TranslateInstruction(uint32_t index, ILInstructionList* list,
                                        IRInstructionStream* stream) override;

    // ---- Fragment operations ----
    virtual CompilerStatus TranslateDiscardCompare(const ILInstruction* i, IRInstructionStream* s);
    virtual CompilerStatus TranslateDiscardIf(const ILInstruction* i, IRInstructionStream* s);
    virtual CompilerStatus TranslateDiscardCompareAll(const ILInstruction* i,
                                                      IRInstructionStream* s);
    virtual CompilerStatus EmitFragmentPrologue(IRInstructionStream* stream,
                                                CompilerStatus status) = 0;
    // The render-target writes; not handled (2) until their message kinds
    // exist.
    virtual CompilerStatus EmitFragmentEpilogue(IRInstructionStream* stream, uint32_t earlyExit);
    virtual CompilerStatus InterpolateInputComponent(IRInstructionStream* stream, uint32_t reg,
                                                     uint32_t component, uint32_t usage,
                                                     uint32_t mode);
    virtual CompilerStatus EmitFragmentHalfSetup(IRInstructionStream* stream) = 0;
    virtual CompilerStatus TranslateOpcode466(const ILInstruction*, IRInstructionStream*) {
        return kStatusOk;
    }
    virtual uint32_t GetSavedHalfMode() { return savedHalfMode; }
    virtual uint32_t GetBarycentricRegister(uint32_t mode, uint32_t half, uint32_t index);
    virtual CompilerStatus EmitConservativeDepth(IRInstructionStream* stream, uint32_t reg,
                                                 uint32_t component, uint32_t usage);
    virtual CompilerStatus EmitPrologueStepA(IRInstructionStream*) { return kStatusFailed; }
    virtual CompilerStatus InterpolateSecondaryColourComponent(IRInstructionStream* stream,
                                                               uint32_t reg, uint32_t component,
                                                               uint32_t mode);
    virtual CompilerStatus StoreInputScratchToRegister(IRInstructionStream* stream, uint32_t slot,
                                                       uint32_t subSlot, uint32_t type,
                                                       uint32_t reg, uint32_t component);
    virtual CompilerStatus EmitPrologueStepB(IRInstructionStream*) { return kStatusFailed; }
    virtual CompilerStatus TranslateOpcodes339To341(const ILInstruction* i,
                                                    IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateOpcode360(const ILInstruction* i, IRInstructionStream* s) = 0;

    // The alpha maximum of client mode 2 on (output register, component 3).
    CompilerStatus EmitAlphaMaximum(IRInstructionStream* stream, uint32_t half, uint32_t reg);

    // ---- Layout reads (checked) ----
    uint32_t RegistersPerComponent() const;
    uint32_t HalfCount() const;
    // Channel quarter of a per-half instruction of the given width.
    static uint8_t HalfQuarter(uint32_t half, uint32_t width) {
        return half == 1 && width <= 16 ? 2 : 0;
    }
    uint32_t InputScratch(uint32_t slot, uint32_t sub, uint32_t half, uint32_t reg) const;
    uint32_t ILRegister(uint32_t type, uint32_t reg, uint32_t component, uint32_t half) const;
    uint32_t SetupRegister(uint32_t reg, uint32_t component) const;

    uint8_t halfModeSwitched = 0;
    uint32_t savedHalfMode = 0;
    BackEndProgram* program;
    const FragmentCompileKey* key;
    RegisterLayout* layout;
    SimdInstructionTranslator* simd = nullptr;
    ILCodeUnit* currentUnit = nullptr;
    uint8_t hasKill = 0;
    uint32_t killsSeen = 0;
    uint8_t earlyExitPending = 0;
    uint8_t earlyExitAllowed = 1;
    uint32_t discardCount = 0;
    uint32_t messageCounter = 1;

    // The discard pre-scan: which discards may end the thread early.
    void ScanDiscards(ILInstructionList* list);

  protected:
    ILInputTable* InputTable() const;
    ILOutputTable* OutputTable() const;
    ILRegisterFileSet* RegisterFileSet() const;
    // The frame of the three discard operations around the mask update.
    CompilerStatus TranslateDiscard(const ILInstruction* instruction, IRInstructionStream* stream,
                                    uint32_t kind);
};

// Core family 9: the root Initialize and the SIMD sub-translator; the kill
// bookkeeping; families 10-12 keep them.
class FragmentProgramTranslator9 : public FragmentProgramTranslator {
  public:
    using FragmentProgramTranslator::FragmentProgramTranslator;
    CompilerStatus Initialize() override;
    CompilerStatus NoteKillInstruction() override;
    CompilerStatus EmitFragmentPrologue(IRInstructionStream* stream,
                                        CompilerStatus status) override;
    CompilerStatus EmitFragmentHalfSetup(IRInstructionStream*) override { return kStatusOk; }
    // Interpolation at an offset (339), a sample (340) or the centroid (341).
    CompilerStatus TranslateOpcodes339To341(const ILInstruction* i,
                                            IRInstructionStream* s) override;
    // Input a component b from the per-half barycentric registers into its
    // destination staging register, per half.
    virtual CompilerStatus InterpolateAtBarycentrics(const uint32_t perHalf[2],
                                                     IRInstructionStream* stream, uint32_t input,
                                                     uint32_t component, uint32_t usage,
                                                     uint32_t mode, uint32_t descriptor);
    // The declaration answers and the memory fence of IL 360 live with the
    // family classes (program/fragment_program_translator9.cpp).
    uint32_t GetFragmentKeyFieldA() override;
    uint32_t GetSamplerKeyModeB(uint32_t unit) override;
    void RemapTextureUnit(uint32_t unit, uint32_t* first, uint32_t* second) override;
    uint32_t QueryProgramFlagC() override;
    uint32_t GetImageKind(uint32_t r) override;
    uint32_t GetTextureReturnType(uint32_t r) override;
    uint32_t GetImageEntryKind(uint32_t r) override;
    uint32_t GetTextureEntryWord1(uint32_t r, uint32_t type) override;
    CompilerStatus AllocateLabel(uint32_t* label) override;
    CompilerStatus TranslateOpcode360(const ILInstruction* i, IRInstructionStream* s) override;
    // Texture (type 5) or image (19) declaration of r: what 1 its second
    // word, 3 its kind; 0 when undeclared or for another type or field.
    uint32_t GetResourceDeclarationWord(uint32_t r, uint32_t type, uint32_t what);
};

class FragmentProgramTranslator10 : public FragmentProgramTranslator9 {
  public:
    using FragmentProgramTranslator9::FragmentProgramTranslator9;
    CompilerStatus TranslateOpcode360(const ILInstruction* i, IRInstructionStream* s) override;
};

class FragmentProgramTranslator11 : public FragmentProgramTranslator10 {
  public:
    using FragmentProgramTranslator10::FragmentProgramTranslator10;
};

class FragmentProgramTranslator12 : public FragmentProgramTranslator11 {
  public:
    using FragmentProgramTranslator11::FragmentProgramTranslator11;
};

// 11 and next: family 11; 12; 9; 10. 2 for another family, 4 without memory.
CompilerStatus CreateFragmentProgramTranslator(BackendContext* context, uint32_t dispatchWidth,
                                               BackEndProgram* program,
                                               const FragmentCompileKey* key,
                                               RegisterLayout* layout,
                                               FragmentProgramTranslator** out,
                                               CompilerPlatformRecord platform);
void ReleaseFragmentProgramTranslator(FragmentProgramTranslator** holder);
