// The program translators of the two kinds of tessellation-control phases
// (core families 9 to 12 and the next). The control-point phase runs at
// dispatch width 8 with two output control points per thread, one in each
// 4-component half; a patch-constant phase runs at width 4, one patch per
// thread. Both hand the ordinary IL instructions to their Vec4 instruction
// translator and add the thread prologue and epilogue, the writes into the
// patch output entry (header with the tessellation factors, patch constants,
// per-control-point outputs, one slot per output index up to the output
// table's index bound in whole rows) and the reads of control-point, patch
// and pulled input data that the Vec4 translator asks them for.
#pragma once

#include <cstdint>

#include "compiler/translate/program/patch_entry_layout.h"
#include "compiler/translate/tess_control_program_translator.h"

class BackEndTessControlPhase;
class ILOutputTable;
class ILInputTable;
class ILInstruction;
class Kind13Instruction;

// What both phase translators share: the phase, the variant key word, the
// root answers and the reads and stores the Vec4 translator calls back for.
class TessControlPhaseTranslator : public DeclaredResourceAnswers<TessControlProgramTranslator> {
  public:
    TessControlPhaseTranslator(BackendContext* context, uint32_t dispatchWidth,
                               BackEndTessControlPhase* phase, const void* key,
                               RegisterLayout* layout, CompilerPlatformRecord platform,
                               uint8_t pull);

    // ---- Root operations ----
    uint32_t IsOutputIndexed(uint32_t r) override;
    uint32_t QueryInputTable(uint32_t r, uint32_t c) override;
    uint32_t QueryOutputTable(uint32_t r, uint32_t c) override;
    uint32_t QueryOutputTableSlot1(uint32_t r) override;
    uint32_t QueryRegisterFileFlags() override;
    // Labels below 32,768 succeed; the counter advances either way.
    CompilerStatus AllocateLabel(uint32_t* label) override;
    BackEndProgram* GetProgram() override;
    uint32_t GetInputUsageValue() override;
    uint32_t GetOutputTableValue() override;
    uint32_t GetStageValue() override;
    uint32_t GetProgramValueF() override { return constructionByte; }
    bool IsVec4Program(uint8_t, uint8_t, uint8_t) override { return true; }
    // Relatively addressed input source `source` into its staging register.
    CompilerStatus LowerInstructionD(uint8_t control, const ILInstruction* il, uint32_t source,
                                     uint8_t mask, IRInstructionStream* stream) override;

    // ---- Reads and stores for the Vec4 translator ----
    uint32_t GetVertexStrideValue() override { return GetVertexTableBound(); }
    // The operand layer leaves a relative part in the source's own staging
    // register and takes the element from there.
    CompilerStatus ReadPerVertexOutput(bool relative, uint32_t b, uint32_t slot,
                                       IRInstructionStream* stream) override {
        return ReadControlPointOutputInto(relative, b, SourceStagingRegister(slot), stream);
    }
    CompilerStatus ReadRegisterType13(bool relative, uint32_t offset, uint32_t result,
                                      uint32_t relativeSlot, IRInstructionStream* stream) override {
        return ReadPatchConstantInPhase(relative, offset, result, relativeSlot, stream);
    }
    CompilerStatus ReadRegisterType14(bool relative, uint32_t b, uint32_t result,
                                      uint32_t relativeSlot, IRInstructionStream* stream) override {
        return ReadControlPointOutputInPhase(relative, b, result, relativeSlot, stream);
    }
    CompilerStatus ReadRegisterType30(bool relative, uint32_t r, uint32_t result,
                                      uint32_t relativeSlot, IRInstructionStream* stream) override {
        return ReadPatchOutput(relative, r, result, relativeSlot, stream);
    }
    CompilerStatus StoreRegisterFile(uint32_t type, uint32_t index, bool relative,
                                     uint32_t relativeSlot, uint8_t mask, uint32_t value,
                                     uint8_t control, IRInstructionStream* stream) override {
        return StorePatchOutput(type, index, relative, relativeSlot, mask, value, control, stream);
    }

    CompilerStatus ReadControlPointOutput(bool relative, uint32_t b, uint32_t slot,
                                          IRInstructionStream* stream);
    // The same read with its offset and result in register `staging`.
    CompilerStatus ReadControlPointOutputInto(bool relative, uint32_t b, uint32_t staging,
                                              IRInstructionStream* stream);
    CompilerStatus ReadPatchOutput(bool relative, uint32_t r, uint32_t result,
                                   uint32_t relativeSlot, IRInstructionStream* stream);
    CompilerStatus ReadPatchConstantInPhase(bool relative, uint32_t offset, uint32_t result,
                                            uint32_t relativeSlot, IRInstructionStream* stream);
    CompilerStatus ReadControlPointOutputInPhase(bool relative, uint32_t b, uint32_t result,
                                                 uint32_t relativeSlot,
                                                 IRInstructionStream* stream);
    // Register type 30 destinations of the control-point phase; 2 for any
    // other type (the patch-constant phases have none).
    virtual CompilerStatus StorePatchOutput(uint32_t type, uint32_t index, bool relative,
                                            uint32_t relativeSlot, uint8_t mask, uint32_t value,
                                            uint8_t control, IRInstructionStream* stream);
    // Index bound of the program's second per-vertex table.
    uint32_t GetVertexTableBound() const;

    // ---- Phase operations ----
    virtual bool LoopMode() const { return false; }
    // The output control points of the patch output entry.
    virtual uint32_t EntryControlPoints() { return DeclaredOutputControlPoints(); }
    // The input-read message of the phase kind after the address set-up.
    virtual CompilerStatus EmitInputRead(bool firstRelative, bool secondRelative, uint32_t index,
                                         uint32_t secondOffset, uint8_t firstSelect,
                                         uint8_t secondSelect, IRInstructionStream* stream) = 0;

    BackEndTessControlPhase* phase;
    // The tessellation factor flag words: A for header words 4-7, B for 2-3.
    uint32_t factorFlagsA = 0;
    uint32_t factorFlagsB = 0;

  protected:
    static constexpr uint8_t kAllY = 0x55;
    static constexpr uint8_t kAllW = 0xFF;
    // Register indices covered by the written masks, run bit sets and index
    // maps.
    static constexpr uint32_t kIndexLimit = 32;
    // A step whose only admissible failure is "nothing to do".
    static CompilerStatus UnlessNothingDone(CompilerStatus status) {
        return status == kStatusFailed ? kStatusOk : status;
    }
    // A declaration table's index bound (0 without members) and whether it
    // declares r.
    template <typename Table>
    static uint32_t Bound(const Table* t) {
        return t != nullptr && t->GetCount() != 0 ? t->highest : 0;
    }
    template <typename Table>
    static bool Declares(const Table* t, uint32_t r) {
        return t != nullptr && t->GetCount() != 0 && r <= t->highest && t->Contains(r);
    }
    // The variant key's option word.
    uint32_t KeyWord() const;
    // The program's per-vertex input declarations.
    ILOutputTable* PerVertexInputs() const;
    ILOutputTable* PatchConstantDeclarations() const;
    // The patch-constant table of the control-point phase (its phase
    // record's first table); null for the other phases.
    ILOutputTable* PatchConstantTable() const;
    uint32_t DeclaredInputControlPoints() const;
    uint32_t DeclaredOutputControlPoints() const;
    // Factor locations from the declared components of the table carrying
    // the factor usage codes.
    void FindFactorOutputs(const ILOutputTable* table);
    // Header words 2-7 from the factor values staged in their slots, for
    // the register moves at width `width`; `substitute` takes word 4 from
    // the entry of word 3.
    CompilerStatus MoveFactorsToHeader(bool derived, bool substitute, uint32_t width,
                                       IRInstructionStream* stream);
    // Value register 0 cleared (a zero source) and copied into every
    // declared output register.
    CompilerStatus ClearOutputRegisters(IRInstructionStream* stream);
    // The input address set-up of a pulled input read: IR 1018 with the
    // relative second dimension in the address scratch, else IR 1017.
    CompilerStatus EmitInputAddressSetUp(bool secondRelative, uint32_t secondOffset,
                                         uint8_t secondSelect, uint32_t mode,
                                         IRInstructionStream* stream);
    // An entry read (IR 1010) from the header into `result`, with the
    // header as second result when `headerResult`.
    CompilerStatus EmitEntryRead(IRInstructionStream* stream, uint32_t header, uint32_t offset,
                                 uint8_t slotOffset, uint32_t dataMode, uint32_t result,
                                 bool headerResult);
    // IR 1028: the output header takes the offset in `offsetRegister` with
    // all eight channels enabled.
    CompilerStatus EmitOutputHeaderUpdate(IRInstructionStream* stream, uint32_t offsetRegister);
    // A two-register header joined (IR 47) or split (IR 50).
    CompilerStatus EmitPairJoin(IRInstructionStream* stream, uint32_t reg, uint32_t second,
                                bool allChannels);
    CompilerStatus EmitPairSplit(IRInstructionStream* stream, uint32_t reg, uint32_t second,
                                 bool allChannels);
    // The edit of the output header pair of the width-4 messages: the
    // channel-enable bits into y of the second register (its low byte kept)
    // and the slot offset into w of the first, immediate or a relative
    // register plus the offset (clamped to `limit`).
    struct HeaderWordEdit {
        uint32_t enable = 0;
        uint32_t offset = 0;
        const uint32_t* relative = nullptr;
        uint32_t limit = 0;
        bool offsetAllChannels = true;
    };
    CompilerStatus EmitHeaderWordEdit(const HeaderWordEdit& edit, IRInstructionStream* stream);
    // Relative offsets taken from the shader stay inside the entry: IR 192
    // keeps the selected component of reg at most `limit` (no-mask).
    CompilerStatus EmitClamp(IRInstructionStream* stream, uint32_t reg, uint8_t mask,
                             uint8_t selects, uint32_t limit, uint32_t width, uint32_t size = 1);
    // The last slot of the patch output entry.
    uint32_t LastEntrySlot();
    // The read of a patch-constant phase; `patchConstant` for register type
    // 13, whose immediate offset move carries the no-mask flag.
    CompilerStatus ReadInPhase(bool relative, uint32_t offset, uint32_t limit, uint32_t result,
                               uint32_t relativeSlot, bool patchConstant,
                               IRInstructionStream* stream);
    // Registers of the layout, checked.
    uint32_t PayloadHeader() const;
    uint32_t Named(uint32_t reg) const;
    uint32_t Staging(uint32_t i) const;
    uint32_t ValueRegister(uint32_t k) const;
    uint32_t PatchConstantRegister(uint32_t i) const;
    uint32_t OffsetScratch() const;
    uint32_t AddressScratch() const;
    uint32_t OutputHeader() const;
    uint32_t InputHeader() const;
    uint32_t PatchHeaderA() const { return H(); }
    uint32_t PatchHeaderB() const;
    uint32_t FlagRegister() const { return F(); }
    // Register r + i, or i when r is past the layout's register total.
    uint32_t RegisterAfter(uint32_t r, uint32_t i) const;
    // The IR 40 markers that keep the first `count` registers from the
    // payload header on alive to the end.
    CompilerStatus EmitPayloadMarkers(uint32_t count, IRInstructionStream* stream);
    // The input and output index maps into their map registers (entries of
    // declared registers, resp. declared and indexed ones), each closed by
    // IR 47; the input map of `inputs` when it is indexable and the
    // per-vertex table has gaps.
    CompilerStatus EmitPhaseIndexMaps(const ILIndexSet* inputs, bool indexable,
                                      IRInstructionStream* stream);
    // A message of the patch output entry or the input entries.
    CompilerStatus NewMessage(IRInstructionStream* stream, uint32_t opcode, uint32_t width,
                              uint32_t sources, uint32_t destinations, uint32_t offset,
                              uint8_t slotOffset, uint8_t third, uint32_t dataMode,
                              Kind13Instruction** out);
};

class TessControlProgramTranslatorA : public TessControlPhaseTranslator {
  public:
    TessControlProgramTranslatorA(BackendContext* context, uint32_t dispatchWidth,
                                  BackEndTessControlPhase* phase, const void* key,
                                  RegisterLayout* layout, CompilerPlatformRecord platform,
                                  uint32_t instanceCount, uint8_t pull, uint8_t loopMode);

    uint32_t GetStageValue() override;
    uint32_t GetProgramKind() override { return 2; }
    uint32_t EntryControlPoints() override { return GetOutputControlPointCount(); }
    CompilerStatus TranslateProgram(ILCodeUnit* unit, IRInstructionStream* stream) override;
    CompilerStatus TranslateInstruction(uint32_t index, ILInstructionList* list,
                                        IRInstructionStream* stream) override;
    CompilerStatus StorePatchOutput(uint32_t type, uint32_t index, bool relative,
                                    uint32_t relativeSlot, uint8_t mask, uint32_t value,
                                    uint8_t control, IRInstructionStream* stream) override;
    bool LoopMode() const override { return loopMode != 0; }
    CompilerStatus EmitInputRead(bool firstRelative, bool secondRelative, uint32_t index,
                                 uint32_t secondOffset, uint8_t firstSelect, uint8_t secondSelect,
                                 IRInstructionStream* stream) override;

    // ---- Control-point phase operations ----
    virtual uint32_t GetOutputControlPointCount();
    virtual CompilerStatus EmitPrologue(IRInstructionStream* stream);
    virtual CompilerStatus EmitEpilogue(IRInstructionStream* stream);
    virtual CompilerStatus WriteControlPointOutputs(IRInstructionStream* stream);

    CompilerStatus SetUpInputReadHeader(IRInstructionStream* stream);
    CompilerStatus InitControlPointIndex(IRInstructionStream* stream);
    CompilerStatus BeginPartialPairGuard(IRInstructionStream* stream);
    CompilerStatus BeginControlPointLoop(IRInstructionStream* stream);
    CompilerStatus EndControlPointLoop(IRInstructionStream* stream);
    CompilerStatus SetUpControlPointWriteHeader(IRInstructionStream* stream);
    CompilerStatus EmitInstanceBarrier(IRInstructionStream* stream);
    CompilerStatus CopyRegisterToOutputSlot(IRInstructionStream* stream, uint32_t type,
                                            uint32_t reg, uint32_t slot);
    CompilerStatus CopyInputsToOutputs(IRInstructionStream* stream);
    // `mask` limits the write to the components the store writes.
    CompilerStatus WritePatchOutputDirect(uint32_t index, uint32_t value, uint8_t control,
                                          bool firstHalfOnly, IRInstructionStream* stream,
                                          uint8_t mask = 0xF);
    CompilerStatus WritePatchOutputRegister(IRInstructionStream* stream, uint32_t index,
                                            uint8_t mask, bool relative, uint32_t relativeSlot,
                                            uint32_t value);
    CompilerStatus WritePatchOutputRun(IRInstructionStream* stream, uint32_t first, uint32_t last,
                                       uint8_t mask);
    CompilerStatus FlushPendingOutputWrites(IRInstructionStream* stream);
    CompilerStatus HookOutputWrites(IRInstructionStream* stream, ILInstructionList* list,
                                    uint32_t index, bool after);
    // The usage codes of the factors come with the patch-constant table or
    // with the program's patch-output declarations (a linked shader
    // declares them there only).
    void FindTessFactorOutputs() {
        FindFactorOutputs(PatchConstantTable());
        FindFactorOutputs(PatchConstantDeclarations());
    }
    CompilerStatus WriteDefaultTessFactors(IRInstructionStream* stream);
    CompilerStatus GatherTessFactors(IRInstructionStream* stream);
    CompilerStatus WritePatchHeader(IRInstructionStream* stream);

    uint32_t instanceCount;
    uint8_t loopMode;
    uint8_t pendingWrites = 0;
    // Per patch-constant index, the components written since the last flush.
    uint8_t writtenMasks[32] = {};

  private:
    bool CopyPassThrough() const;
    void ClearWrittenMasks();
};

class TessControlProgramTranslatorB : public TessControlPhaseTranslator {
  public:
    TessControlProgramTranslatorB(BackendContext* context, uint32_t dispatchWidth,
                                  BackEndTessControlPhase* phase, const void* key,
                                  RegisterLayout* layout, CompilerPlatformRecord platform,
                                  uint8_t pull);

    uint32_t GetProgramKind() override { return 0; }
    CompilerStatus TranslateProgram(ILCodeUnit* unit, IRInstructionStream* stream) override;
    CompilerStatus TranslateInstruction(uint32_t index, ILInstructionList* list,
                                        IRInstructionStream* stream) override;
    CompilerStatus EmitInputRead(bool firstRelative, bool secondRelative, uint32_t index,
                                 uint32_t secondOffset, uint8_t firstSelect, uint8_t secondSelect,
                                 IRInstructionStream* stream) override;

    // ---- Patch-constant phase operations ----
    virtual CompilerStatus EmitPrologue(IRInstructionStream* stream);
    virtual CompilerStatus EmitEpilogue(IRInstructionStream* stream);

    CompilerStatus SetUpInputReadHeader(IRInstructionStream* stream);
    CompilerStatus WriteAllPhaseOutputs(IRInstructionStream* stream);
    CompilerStatus WritePhaseOutputRun(IRInstructionStream* stream, uint32_t first, uint32_t last);
    CompilerStatus WritePhaseOutputRegister(IRInstructionStream* stream, uint32_t index);
    CompilerStatus WritePatchConstantRegister(uint32_t index, IRInstructionStream* stream);
    CompilerStatus CopyRegisterToOutputSlot(IRInstructionStream* stream, uint32_t type,
                                            uint32_t reg, uint32_t slot);
    void FindTessFactorOutputs() { FindFactorOutputs(OutputTable()); }
    CompilerStatus GatherTessFactors(IRInstructionStream* stream);
    CompilerStatus WritePatchHeader(IRInstructionStream* stream);

  private:
    // The header word edit: channel-enable bits `enable` into the second
    // header register and slot offset `offset` into w of the output header.
    CompilerStatus EditOutputHeader(uint32_t enable, uint32_t offset, IRInstructionStream* stream);
};

// Create and initialise the translators for core families 9 to 12 and the
// next (2 otherwise, 4 without memory); on failure the half-built translator
// is released and the status returned with bit 0 clear.
CompilerStatus CreateTessControlProgramTranslatorA(
    BackendContext* context, uint32_t dispatchWidth, BackEndTessControlPhase* phase,
    const void* driverRecord, const void* key, RegisterLayout* layout,
    CompilerPlatformRecord platform, uint32_t instanceCount, uint8_t pull, uint8_t loopMode,
    TessControlProgramTranslatorA** out);
CompilerStatus CreateTessControlProgramTranslatorB(BackendContext* context, uint32_t dispatchWidth,
                                                   BackEndTessControlPhase* phase,
                                                   const void* driverRecord, const void* key,
                                                   RegisterLayout* layout,
                                                   CompilerPlatformRecord platform, uint8_t pull,
                                                   TessControlProgramTranslatorB** out);
void ReleaseTessControlProgramTranslatorARef(TessControlProgramTranslatorA** holder);
void ReleaseTessControlProgramTranslatorBRef(TessControlProgramTranslatorB** holder);
