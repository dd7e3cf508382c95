// What the program translators of the 4-component program types (vertex,
// geometry, tessellation) share: the program and layout, the owned Vec4
// instruction translator, the current code unit, the labels and counters,
// and the answers read from the program's input and output tables.
#pragma once

#include <cstdint>

#include "compiler/il/il_code_unit.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/translate/payload_destinations.h"
#include "compiler/translate/program_translator_base.h"

class Vec4InstructionTranslator;
class ILIndexSet;
class ILInputTable;
class ILOutputTable;

class Vec4ProgramTranslator : public ProgramTranslatorBase {
  public:
    Vec4ProgramTranslator(BackendContext* context, uint32_t dispatchWidth, BackEndProgram* program,
                          RegisterLayout* layout, CompilerPlatformRecord platform);
    ~Vec4ProgramTranslator() override;

    uint32_t IsOutputIndexed(uint32_t r) override;
    // The number of declared input and output registers.
    uint32_t QueryInputTable(uint32_t r, uint32_t c) override;
    uint32_t QueryOutputTable(uint32_t r, uint32_t c) override;
    uint32_t IsOutputRegisterDeclared(uint32_t r) override;
    // False at dispatch width 4; at width 8 the first two flag bytes, else
    // the third.
    uint32_t QueryRegisterFileFlags() override;
    uint32_t GetCurrentFunctionId() override;
    BackEndProgram* GetProgram() override { return program; }
    uint32_t GetInputUsageValue() override;
    uint32_t GetOutputTableValue() override;
    bool IsVec4Program(uint8_t, uint8_t, uint8_t) override { return true; }

    BackEndProgram* program;
    RegisterLayout* layout;
    Vec4InstructionTranslator* vec4 = nullptr;
    ILCodeUnit* currentUnit = nullptr;

    // Loads an input (type 2) or output (type 3) register into output slot
    // `slot`; the program types' own loaders answer it.
    virtual CompilerStatus LoadOutputToSlot(IRInstructionStream*, uint32_t, uint32_t, uint32_t) {
        return kStatusFailed;
    }
    // ---- Output scan (vertex and tessellation evaluation) ----
    struct ClipPair {
        uint32_t reg;
        uint32_t component;
    };
    // Over the declared outputs in order: the last with four position
    // components is the position, the last with a point-size component the
    // point size (its first such component), and every clip- or
    // cull-distance component a clip pair while the table has room. The
    // position and point-size fields are not reset first.
    void ScanOutputDeclarations();
    // The clip pairs packed into the clip-distance registers: pair t goes to
    // lane t & 3 of register t / 4 (pairs from the ninth on are left out);
    // pairs of one output register within a group of four share one move,
    // and lanes not taken keep the previous move's selectors.
    CompilerStatus EmitClipPairDistances(IRInstructionStream* stream);
    // The clip table of clipPairCapacity pairs; 4 without memory.
    CompilerStatus AllocateClipPairs();
    void FreeClipPairs();

    int32_t positionRegister = -1;
    int32_t pointSizeRegister = -1;
    int32_t pointSizeComponent = -1;
    ClipPair* clipPairs = nullptr;
    uint32_t clipPairCapacity = 0;
    uint32_t clipPairCount = 0;

    // `size` 0 takes the operand size class; `halfBroadcast` marks the plane
    // source as read by both halves.
    CompilerStatus EmitUserPlaneDistances(IRInstructionStream* stream, uint32_t planeMask,
                                          uint32_t planeLimit, uint32_t size = 0,
                                          bool halfBroadcast = false);

    // What one entry-buffer read of an input addresses: the register (or
    // patch constant) and the vertex, each a constant or relative.
    struct InputAddress {
        bool registerRelative = false;
        bool vertexRelative = false;
        bool patchConstant = false;
        uint32_t registerIndex = 0;
        uint32_t vertexConstant = 0;
        uint8_t registerSelector = 0xE4;
        uint8_t vertexSelector = 0xE4;
    };
    // The address of input source `source` of the instruction: its index
    // and constant offsets, and the relative register index and vertex
    // index loaded into address registers 0 and 1. A vertex index of a
    // register type other than temporary, input or constant register gives
    // 2.
    CompilerStatus DecodeInputAddress(uint8_t control, const ILInstruction* il, uint32_t source,
                                      InputAddress* address, IRInstructionStream* stream);

  protected:
    // Output slots that stage registers for the vertex writes.
    static constexpr uint32_t kStagingSlots = 34;
    // The answers of the program's texture and image declaration tables
    // (tessellation evaluation and geometry): the entry's mask nibble, its
    // entry kind (0 when not declared) and, for kind 5, its second word.
    uint32_t DeclaredTextureDimension(uint32_t unit) const;
    uint32_t DeclaredImageKind(uint32_t image) const;
    uint32_t DeclaredTextureReturnType(uint32_t texture) const;
    uint32_t DeclaredImageEntryKind(uint32_t image) const;
    uint32_t DeclaredTextureEntryWord1(uint32_t unit, uint32_t kind) const;
    // One move of an input (type 2) or output (type 3) register into output
    // slot `staging` (0 past the 34 slots).
    CompilerStatus CopyToOutputSlot(IRInstructionStream* stream, uint32_t type, uint32_t reg,
                                    uint32_t staging);
    // Stages the register in slot 0 and moves its component into w of the
    // first vertex header register.
    CompilerStatus PointSizeToVertexHeader(IRInstructionStream* stream, uint32_t type, uint32_t reg,
                                           uint32_t component);
    // The byte ordinals of the declared inputs (when the indexable table
    // has gaps) and of the declared, indexed outputs, packed four to a
    // component into the two map registers of each, which are then joined.
    CompilerStatus EmitIndexMaps(IRInstructionStream* stream);
    // The same maps of the given tables: the declared inputs (no input map
    // without a table) and the declared, indexed outputs of an indexable
    // output table.
    CompilerStatus EmitIndexMapsOf(const ILIndexSet* inputs, const ILOutputTable* outputs,
                                   IRInstructionStream* stream);
    // The walk of one IL code unit: `open` (stream) before the main
    // function's first instruction, each instruction (none when `body` is
    // false), `close` (stream, status) after the main function's last, then
    // the preserved sources and payload registers of every instruction in
    // the stream.
    template <typename Open, typename Close>
    CompilerStatus TranslateUnit(ILCodeUnit* unit, IRInstructionStream* stream, Open open,
                                 Close close, bool body = true);
    // The same walk with `step` (index, list, stream) translating each
    // instruction.
    template <typename Open, typename Close, typename Step>
    CompilerStatus TranslateUnitSteps(ILCodeUnit* unit, IRInstructionStream* stream, Open open,
                                      Close close, Step step, bool body = true);
    // Root Initialize, then the Vec4 sub-translator of the program type.
    CompilerStatus CreateSubTranslator(uint32_t programType);
    ILInputTable* InputTable() const;
    ILOutputTable* OutputTable() const;
    // Layout registers of IL registers and slots, checked.
    uint32_t InputRegister(uint32_t r) const;
    uint32_t OutputRegister(uint32_t r) const;
    uint32_t OutputSlot(uint32_t slot) const;
    // The staging register the body translator reads source `source` of an
    // instruction from (row 0), where an input read from an entry lands; 0
    // past the staging columns.
    uint32_t SourceStagingRegister(uint32_t source) const;
    bool ClipDistancesInHeader() const;
};

template <typename Open, typename Close>
CompilerStatus Vec4ProgramTranslator::TranslateUnit(ILCodeUnit* unit, IRInstructionStream* stream,
                                                    Open open, Close close, bool body) {
    return TranslateUnitSteps(
        unit, stream, open, close,
        [this](uint32_t i, ILInstructionList* list, IRInstructionStream* s) {
            return TranslateInstruction(i, list, s);
        },
        body);
}

template <typename Open, typename Close, typename Step>
CompilerStatus Vec4ProgramTranslator::TranslateUnitSteps(ILCodeUnit* unit,
                                                         IRInstructionStream* stream, Open open,
                                                         Close close, Step step, bool body) {
    currentUnit = unit;
    ILInstructionList* list = unit != nullptr ? unit->Instructions() : nullptr;
    const bool main = IsMainFunction();
    CompilerStatus status = main ? open(stream) : kStatusOk;
    const uint32_t count = list != nullptr && body ? list->Count() : 0;
    for (uint32_t i = 0; i < count && StatusSucceeded(status); ++i) status = step(i, list, stream);
    if (StatusSucceeded(status) && main) status = close(stream, status);
    if (!StatusSucceeded(status)) return status;
    PlacePayloadDestinations(stream, layout);
    return status;
}

// A translator whose texture and image answers come from the program's
// declaration tables (tessellation control and evaluation, geometry).
template <class Base>
class DeclaredResourceAnswers : public Base {
  public:
    using Base::Base;
    uint32_t GetTextureDimension(uint32_t unit) override {
        return this->DeclaredTextureDimension(unit);
    }
    uint32_t GetImageKind(uint32_t image) override { return this->DeclaredImageKind(image); }
    uint32_t GetTextureReturnType(uint32_t texture) override {
        return this->DeclaredTextureReturnType(texture);
    }
    uint32_t GetImageEntryKind(uint32_t image) override {
        return this->DeclaredImageEntryKind(image);
    }
    uint32_t GetTextureEntryWord1(uint32_t unit, uint32_t kind) override {
        return this->DeclaredTextureEntryWord1(unit, kind);
    }
};
