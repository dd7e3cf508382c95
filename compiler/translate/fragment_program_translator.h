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
class SimdOperand;
class SimdValue;
class SimdEmitContext;
class Kind29Instruction;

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
    // The outputs of indexed access: those with the indexed bit.
    uint32_t QueryOutputTableSlot1(uint32_t r) override { return IsOutputIndexed(r); }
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
    // A program without instructions is its prologue and epilogue: the
    // kernel still writes its outputs and ends its thread.
    CompilerStatus EmitVertexEndInstruction(IRInstructionStream* stream) override {
        return TranslateProgram(nullptr, stream);
    }
    CompilerStatus TranslateInstruction(uint32_t index, ILInstructionList* list,
                                        IRInstructionStream* stream) override;

    // ---- Fragment operations ----
    virtual CompilerStatus TranslateDiscardCompare(const ILInstruction* i, IRInstructionStream* s);
    virtual CompilerStatus TranslateDiscardIf(const ILInstruction* i, IRInstructionStream* s);
    virtual CompilerStatus TranslateDiscardCompareAll(const ILInstruction* i,
                                                      IRInstructionStream* s);
    virtual CompilerStatus EmitFragmentPrologue(IRInstructionStream* stream,
                                                CompilerStatus status) = 0;
    // The render-target writes that end the thread; early exit 1 is the
    // write of a thread whose pixels were all discarded.
    virtual CompilerStatus EmitFragmentEpilogue(IRInstructionStream* stream, uint32_t earlyExit);
    virtual CompilerStatus InterpolateInputComponent(IRInstructionStream* stream, uint32_t reg,
                                                     uint32_t component, uint32_t usage,
                                                     uint32_t mode);
    // Front-facing pixels read 1.0 (client mode 0) or all ones, back-facing
    // -1.0 or 0.
    virtual CompilerStatus EmitFrontFacingInput(IRInstructionStream* stream, uint32_t reg,
                                                uint32_t component);
    virtual CompilerStatus EmitFragmentHalfSetup(IRInstructionStream* stream) = 0;
    // Register type 2 input, 3 output, 34 the stencil value; 2 for others.
    virtual CompilerStatus CopyRegisterToPayload(IRInstructionStream* stream, uint32_t type,
                                                 uint32_t reg, uint32_t component, uint32_t slot,
                                                 uint32_t subSlot);
    virtual CompilerStatus TranslateOpcode466(const ILInstruction*, IRInstructionStream*) {
        return kStatusOk;
    }
    virtual uint32_t GetSavedHalfMode() { return savedHalfMode; }
    virtual uint32_t GetBarycentricRegister(uint32_t mode, uint32_t half, uint32_t index);
    virtual CompilerStatus EmitConservativeDepth(IRInstructionStream* stream, uint32_t reg,
                                                 uint32_t component, uint32_t usage);
    // Prologue steps of client mode 1 (selector 0 or 1); the family
    // classes answer them.
    virtual CompilerStatus EmitPrologueStepA(IRInstructionStream*, uint32_t) {
        return kStatusFailed;
    }
    virtual CompilerStatus InterpolateSecondaryColourComponent(IRInstructionStream* stream,
                                                               uint32_t reg, uint32_t component,
                                                               uint32_t mode);
    // The fog factor of the key's fog mode from its fog source.
    virtual CompilerStatus EmitFogFactor(IRInstructionStream* stream, uint32_t depthReg,
                                         uint32_t depthComponent);
    // Blends colour components x, y, z of the output register with the fog
    // colour by the clamped factor.
    virtual CompilerStatus ApplyFog(IRInstructionStream* stream, uint32_t reg);
    virtual CompilerStatus StoreInputScratchToRegister(IRInstructionStream* stream, uint32_t slot,
                                                       uint32_t subSlot, uint32_t type,
                                                       uint32_t reg, uint32_t component);
    virtual CompilerStatus EmitPrologueStepB(IRInstructionStream*, uint32_t) {
        return kStatusFailed;
    }
    // Input usage 28 of (input register, component); the interpolation of
    // the other inputs here, the family forms below.
    virtual CompilerStatus SetupInputUsage28(IRInstructionStream* stream, uint32_t reg,
                                             uint32_t component, uint32_t mode);
    virtual CompilerStatus TranslateOpcodes339To341(const ILInstruction* i,
                                                    IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateOpcode360(const ILInstruction* i, IRInstructionStream* s) = 0;
    // Preloads resource `resource` into the layout's preload register.
    virtual CompilerStatus EmitResourcePreload(IRInstructionStream* stream, uint32_t resource) = 0;

    // The interpolation mode that mode 1 stands for, from the key by usage.
    uint32_t ResolveInterpolationMode(uint32_t usage, uint32_t component, uint32_t mode) const;
    // IR 16 per half: the registers of (type, register, component) stored at
    // their index of the indexed register area; source 1 per half.
    CompilerStatus EmitIndexedStore(IRInstructionStream* stream, uint32_t type, uint32_t reg,
                                    uint32_t component, const uint32_t* sources);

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
    // Register `offset` of (IL register, component, half) of the input (type
    // 2) or output (3) registers: entry (r x 8 + c x 2 + h) x R + offset.
    uint32_t ILRegister(uint32_t type, uint32_t reg, uint32_t component, uint32_t half,
                        uint32_t offset = 0) const;
    // Binds a four-component value to the registers of an IL input or output
    // register.
    void BindILRegister(SimdValue* value, SimdEmitContext* c, uint32_t type, uint32_t reg) const;
    // Every declared colour output starts as (0, 0, 0, 1).
    CompilerStatus InitialiseOutputs(IRInstructionStream* stream);
    // Every component of every declared temporary starts defined (IR 1034).
    CompilerStatus InitialiseTemporaries(IRInstructionStream* stream);
    uint32_t SetupRegister(uint32_t reg, uint32_t component) const;
    uint32_t PayloadSlot(uint32_t slot, uint32_t sub, uint32_t half, uint32_t reg) const;
    // A per-row register pair of the layout (fog factor, fog source, source
    // depth, stencil value) for half h.
    uint32_t RowRegister(const uint32_t* table, uint32_t half, uint32_t reg) const;
    uint32_t FlagRegister(uint32_t half) const;
    uint32_t RowPayloadHeader(uint32_t half) const;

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
    // Whether an indexed output is copied and stored as a plain register
    // (the family-11 rule); never here.
    virtual bool IsDirectOutput(uint32_t reg, uint32_t component);
    // A move (kind 0) or float operation (kind 16) of one register group of
    // half h: destination and source 0 registers of R registers each, or an
    // immediate source.
    CompilerStatus EmitHalfMove(IRInstructionStream* stream, uint32_t kind, uint32_t opcode,
                                uint32_t half, uint32_t destination, uint32_t source,
                                bool immediate, bool saturate);
    BackEndFragmentProgram* FragmentProgram() const;
    // The key's mask set-up word (its first 16 bits after the leading
    // field): non-zero asks for the discard-mask set-up.
    uint32_t MaskSetupWord() const;
    ILInputTable* InputTable() const;
    ILOutputTable* OutputTable() const;
    ILRegisterFileSet* RegisterFileSet() const;
    // The frame of the three discard operations around the mask update.
    CompilerStatus TranslateDiscard(const ILInstruction* instruction, IRInstructionStream* stream,
                                    uint32_t kind);

  private:
    // ---- The epilogue's steps ----
    struct EpilogueState;
    struct PayloadSlots;
    CompilerStatus CopySampleMask(IRInstructionStream* stream, const EpilogueState& e,
                                  PayloadSlots& p);
    // A two-source float or integer operation (kind 16) of half h; source 1
    // a register group or an immediate.
    CompilerStatus EmitHalfOperation(IRInstructionStream* stream, uint32_t opcode, uint32_t half,
                                     uint32_t destination, uint32_t source0, uint32_t source1,
                                     bool immediate);
    // The sample mask of alpha to coverage over two samples from the alpha of
    // output register `colour`, into payload slot `slot`.
    CompilerStatus EmitAlphaCoverageMask(IRInstructionStream* stream, uint32_t colour,
                                         uint32_t slot);
    CompilerStatus CopyDepthAndStencil(IRInstructionStream* stream, const EpilogueState& e,
                                       PayloadSlots& p);
    bool IsLastHalf(uint32_t m) const;
    uint8_t SecondHalfByte(uint32_t m) const;
    CompilerStatus DecidePixelMask(IRInstructionStream* stream, const EpilogueState& e,
                                   uint32_t opcode, uint32_t target, uint32_t m, uint8_t quarter,
                                   uint8_t* header, uint8_t* mask, bool dualDepth);
    void AddMessageTail(Kind29Instruction* i, uint32_t next, uint32_t m, uint8_t header);
    void SetClampBytes(Kind29Instruction* i, const EpilogueState& e, uint32_t reg);
    CompilerStatus WriteRenderTarget(IRInstructionStream* stream, EpilogueState& e, uint32_t reg,
                                     uint32_t j);
    CompilerStatus WriteDualSource(IRInstructionStream* stream, EpilogueState& e, uint32_t j);
    CompilerStatus BroadcastColour(IRInstructionStream* stream, EpilogueState& e, uint32_t reg,
                                   uint32_t slot);
    CompilerStatus EmitImagePreStep(IRInstructionStream* stream, const EpilogueState& e);
    uint32_t ReplicatedColourSetup();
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
    // The row-mask set-up of each half (program/fragment_prologue.cpp).
    CompilerStatus EmitFragmentHalfSetup(IRInstructionStream* stream) override;
    // Plane interpolation straight into the IL input register (usages 15
    // and 16 with fog on: into the fog factor registers); flat components
    // move the constant coefficient.
    CompilerStatus InterpolateInputComponent(IRInstructionStream* stream, uint32_t reg,
                                             uint32_t component, uint32_t usage,
                                             uint32_t mode) override;
    // Input usage 1: x and y from the row payload headers (y flipped when
    // the key's origin flag differs from the program's upper-left origin
    // flag, both moved to pixel centres when the program asks for them), z
    // the source depth, w the source w (program/fragment_prologue.cpp).
    virtual CompilerStatus SetUpPositionInput(IRInstructionStream* stream, uint32_t input,
                                              uint32_t component);
    // Usages 28 and 29: the payload field of payload register A (IR 798);
    // 29 then cuts out the component's 4-bit field in sixteenths.
    CompilerStatus SetupInputUsage28(IRInstructionStream* stream, uint32_t reg, uint32_t component,
                                     uint32_t mode) override;
    virtual CompilerStatus SetUpInputUsage29(IRInstructionStream* stream, uint32_t input,
                                             uint32_t component);
    // Usage 14: interpolated, except the alpha in client mode 2 with the
    // key's extra input on, which is cleared (IR 301 of 0) and stored into
    // the input register (program/fragment_prologue.cpp).
    CompilerStatus InterpolateSecondaryColourComponent(IRInstructionStream* stream, uint32_t reg,
                                                       uint32_t component, uint32_t mode) override;

    // ---- Emission in the SIMD translator's open context ----
    // Kind 28: IR 729 for a destination writing only x, else 730.
    virtual CompilerStatus EmitOpcode729Or730(SimdOperand* destination, const uint8_t* modifier,
                                              SimdOperand* source);
    virtual CompilerStatus EmitKind16TwoSource(uint32_t opcode, SimdOperand* destination,
                                               SimdOperand* source0, SimdOperand* source1);
    // Kind 4, IR 66, no destination: component x in each half.
    virtual CompilerStatus EmitOpcode66(SimdOperand* source0, SimdOperand* source1);
    // With fog on and fog mode 0 or fog source 2: the fog coordinate (the
    // key's input register and component) into the fog factor registers.
    CompilerStatus InterpolateFogCoordinate(IRInstructionStream* stream);
    // IR 66 on the layout's first call register, when it has call registers.
    CompilerStatus EmitCallRegisterSetup(IRInstructionStream* stream);
    // The size query of the resource (IR 423, no header) into the preload
    // register, then IR 253 and IR 311 on it, 8 channels, unmasked
    // (program/fragment_payload_copies.cpp).
    CompilerStatus EmitResourcePreload(IRInstructionStream* stream, uint32_t resource) override;
    // Creates the layout's payload-copy table and copies every payload
    // register that holds an input; a table that already exists leaves
    // nothing to do. The first failure ends the walk.
    CompilerStatus EmitPayloadCopies(IRInstructionStream* stream);
    // Four fresh registers from payload register p (IR 43, 41, 42, then IR
    // 306 of the first), recorded as p's copies once all are appended.
    CompilerStatus EmitPayloadCopy(IRInstructionStream* stream, uint32_t payload);
    // The value of input usage 28: kind 28, IR 798 from two sources (IR 806
    // from source 0 on family 11 and later).
    virtual CompilerStatus EmitInputUsage28Value(SimdOperand* destination, SimdOperand* source0,
                                                 SimdOperand* source1);
    // Interpolation at an offset (339), a sample (340) or the centroid (341).
    CompilerStatus TranslateOpcodes339To341(const ILInstruction* i,
                                            IRInstructionStream* s) override;
    // IL 340 with its sample number in a register: source 1's x staged,
    // the first lane's value read into the sample work register and
    // shifted into the message's sample field.
    CompilerStatus StageSampleNumber(const ILInstruction* instruction, IRInstructionStream* stream);
    uint32_t SampleNumberRegister() const;
    // Input a component b from the per-half barycentric registers into its
    // destination staging register, per half.
    virtual CompilerStatus InterpolateAtBarycentrics(const uint32_t perHalf[2],
                                                     IRInstructionStream* stream, uint32_t input,
                                                     uint32_t component, uint32_t usage,
                                                     uint32_t mode, uint32_t descriptor);
    // Client mode 1, selector s: the pixel interpolator at the sample (s 1)
    // or centroid (s 0) replaces the mode-6 (4) barycentric pair where the
    // half's flag from payload register D is set; elsewhere the pair keeps
    // the mode-5 (3) pair (program/fragment_interpolator_setup.cpp).
    CompilerStatus EmitPrologueStepA(IRInstructionStream* stream, uint32_t selector) override;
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
    // Only the payload merge of the row-mask set-up.
    CompilerStatus EmitFragmentHalfSetup(IRInstructionStream* stream) override;
    // Client mode 1, selector s: the barycentric registers of mode 6 (s 1)
    // or 4 (s 0) from a loop of pixel-interpolator queries (638 or 639)
    // over the lit channels of the row mask, inside two conditional blocks
    // on payload register G and on the mask being neither empty nor full.
    // 4 and no IR for more than two registers per component.
    CompilerStatus EmitPrologueStepB(IRInstructionStream* stream, uint32_t selector) override;
    // Binds v, one component, to the barycentric registers of mode 6 (else
    // 4) of each half's row: the block of its registers, or register
    // `index` alone.
    void BindBarycentricBlock(SimdValue* v, uint32_t mode);
    void BindBarycentricRegisterAt(SimdValue* v, uint32_t index, uint32_t mode);
};

// Core family 11 and next: an indexed output of an 8-wide single-half
// layout whose output-table answer is 8 or less is copied and stored as a
// plain register.
class FragmentProgramTranslator11 : public FragmentProgramTranslator10 {
  public:
    using FragmentProgramTranslator10::FragmentProgramTranslator10;

    // The payload header of each half spread into the component of the
    // input register.
    CompilerStatus SetupInputUsage28(IRInstructionStream* stream, uint32_t reg, uint32_t component,
                                     uint32_t mode) override;
    CompilerStatus EmitInputUsage28Value(SimdOperand* destination, SimdOperand* source0,
                                         SimdOperand* source1) override;

  protected:
    bool IsDirectOutput(uint32_t reg, uint32_t component) override;
};

// Core family 12: the stencil value of the render-target payload comes from
// the layout's stencil-value registers.
class FragmentProgramTranslator12 : public FragmentProgramTranslator11 {
  public:
    using FragmentProgramTranslator11::FragmentProgramTranslator11;
    CompilerStatus CopyRegisterToPayload(IRInstructionStream* stream, uint32_t type, uint32_t reg,
                                         uint32_t component, uint32_t slot,
                                         uint32_t subSlot) override;
    // Reads render target (source 0's literal x) back into the destination.
    CompilerStatus TranslateOpcode466(const ILInstruction* i, IRInstructionStream* s) override;
};

// 11 and next: family 11; 12; 9; 10. 2 for another family, 4 without memory.
CompilerStatus CreateFragmentProgramTranslator(BackendContext* context, uint32_t dispatchWidth,
                                               BackEndProgram* program,
                                               const FragmentCompileKey* key,
                                               RegisterLayout* layout,
                                               FragmentProgramTranslator** out,
                                               CompilerPlatformRecord platform);
void ReleaseFragmentProgramTranslator(FragmentProgramTranslator** holder);
