// The program translator of geometry programs (core families 9 and 10): how
// output vertices are counted (at compile time or in a register), the
// control data that marks primitive ends or stream numbers, the routing of
// the emit and cut instructions, the output scan and the set-up of the
// compile-time counters.
#pragma once

#include <cstdint>

#include "compiler/native/return_buffer_instruction.h"
#include "compiler/translate/geometry_program_translator.h"

class GeometryProgramTranslatorImpl : public DeclaredResourceAnswers<GeometryProgramTranslator> {
  public:
    static constexpr uint32_t kStaticControlWords = 64;

    GeometryProgramTranslatorImpl(BackendContext* context, uint32_t dispatchWidth,
                                  BackEndProgram* program, const uint32_t* limits,
                                  const GeometryClipKey* clipKey, RegisterLayout* layout,
                                  CompilerPlatformRecord platform, uint8_t scanFlag,
                                  uint32_t countingMode, uint32_t streamWord, uint32_t cutWord,
                                  uint32_t maximumVertices, uint32_t wideFlag, uint32_t inputMode);

    // ---- Root operations ----
    // Labels below 32,767 succeed; the counter advances either way.
    CompilerStatus AllocateLabel(uint32_t* label) override;
    CompilerStatus TranslateProgram(ILCodeUnit* unit, IRInstructionStream* stream) override;
    // Vertices per input primitive (0 for a kind without a count).
    uint32_t GetStageValue() override;
    uint32_t GetProgramKind() override { return wideFlag; }
    uint32_t GetProgramValueF() override { return inputMode; }
    uint32_t QueryInputTable(uint32_t r, uint32_t c) override;
    // With dynamic counting and the cut at the maximum: the end label.
    void HookGeometryA() override;
    uint32_t GetGeometryValue() override { return endLabel; }
    CompilerStatus TranslateInstruction(uint32_t index, ILInstructionList* list,
                                        IRInstructionStream* stream) override;
    CompilerStatus Initialize() override { return Setup(); }

    // ---- Geometry operations ----
    virtual CompilerStatus Setup();
    virtual CompilerStatus CopyRegisterToStaging(IRInstructionStream* stream, uint32_t type,
                                                 uint32_t reg, uint32_t staging) {
        return CopyToOutputSlot(stream, type, reg, staging);
    }
    // Writes the vertex at the current offset, counts it, records its
    // stream number and stops at the maximum. Past the maximum (static
    // counting) nothing is written.
    virtual CompilerStatus EmitVertex(const ILInstruction* il, IRInstructionStream* stream);
    // The cut bit of the last vertex, or the stream number of IL 302.
    virtual CompilerStatus EndPrimitive(const ILInstruction* il, IRInstructionStream* stream);
    // Output defaults, the message headers, the vertex count and run-time
    // control data, the reorder of rotated triangles, the address register
    // and the index maps.
    virtual CompilerStatus EmitPrologue(IRInstructionStream* stream);
    // The end label, the release of pulled inputs, the mode epilogue, the
    // optional final vertex and the write that ends the thread (control
    // data, or the header alone).
    virtual CompilerStatus EmitEpilogue(IRInstructionStream* stream);
    CompilerStatus WriteControlData(bool last, IRInstructionStream* stream);
    CompilerStatus ReleaseInputVertices(IRInstructionStream* stream);
    // Reads input source `source` from its vertex's entry into its staging
    // register.
    CompilerStatus LowerInstructionD(uint8_t control, const ILInstruction* il, uint32_t source,
                                     uint8_t mask, IRInstructionStream* stream) override;
    CompilerStatus EmitInputVertexRead(uint8_t byteC, bool registerRelative,
                                       uint8_t registerSelector, uint32_t registerOffset,
                                       bool vertexRelative, uint8_t vertexSelector,
                                       uint32_t vertexConstant, IRInstructionStream* stream);
    CompilerStatus SelectInputVertex(bool skip, bool vertexRelative, uint8_t vertexSelector,
                                     uint32_t vertexConstant, IRInstructionStream* stream);
    CompilerStatus EmitOutputVertex(IRInstructionStream* stream);
    CompilerStatus EmitSingleOutputVertex(IRInstructionStream* stream);
    CompilerStatus CountVertex(IRInstructionStream* stream);
    CompilerStatus AdvanceVertexOffset(uint32_t n, IRInstructionStream* stream);
    CompilerStatus CheckVertexLimit(IRInstructionStream* stream);
    CompilerStatus EmitJump(uint32_t label, bool useLabel, IRInstructionStream* stream);
    CompilerStatus SetCutBit(IRInstructionStream* stream);
    CompilerStatus SetStreamNumber(uint32_t number, IRInstructionStream* stream);
    // Entry-buffer writes of `count` staging registers from `first` (with
    // the header first), and of staging 0 alone.
    CompilerStatus EmitOutputWrite(uint32_t count, uint32_t offset, bool perSlotRequest,
                                   uint32_t first, bool last, IRInstructionStream* stream);
    CompilerStatus EmitSingleOutputWrite(bool last, IRInstructionStream* stream);
    // A write's offsets: the vertex count register's w per slot (dynamic
    // counting) or the compile-time offset added to *offset.
    CompilerStatus SetupPerSlotOffsets(bool write, uint32_t* offset, uint8_t* perSlot,
                                       uint8_t selector, IRInstructionStream* stream);
    CompilerStatus WriteVertexCountToHeader(IRInstructionStream* stream);
    CompilerStatus EmitWriteHeader(IRInstructionStream* stream);
    CompilerStatus EmitReadHeader(IRInstructionStream* stream);
    CompilerStatus EmitSecondHeader(IRInstructionStream* stream);
    CompilerStatus EmitEntryFieldToCount(IRInstructionStream* stream);
    // Triangles (3 vertices) become old vertices 2, 0, 1 and triangles with
    // adjacency (6) old 4, 5, 0, 1, 2, 3 when the dispatch delivered them
    // rotated.
    CompilerStatus EmitInputReorder(IRInstructionStream* stream);
    CompilerStatus ClearVertexHeader(IRInstructionStream* stream);
    // Whether the prologue reorders the input vertices.
    bool ReordersInputs();
    // Client flag = client mode 2 and the stage's client option byte 0.
    virtual void UpdateClientFlag();
    // Vertex write offset = control data units (doubled for a single-output
    // program); returns it.
    virtual uint32_t InitVertexWriteOffset();
    virtual uint32_t QueryHook120() { return 1; }
    virtual void HookNoOp121() {}
    virtual CompilerStatus EmitPointSizeToHeader(IRInstructionStream* stream, uint32_t type,
                                                 uint32_t reg, uint32_t component) {
        return PointSizeToVertexHeader(stream, type, reg, component);
    }

    // By the stage's input primitive kind; 2 (out untouched) above 38.
    CompilerStatus GetVerticesPerInputPrimitive(uint32_t* out) const;
    // Clip-distance, header, position and (client mode 2) point-size
    // outputs; 2 for a third clip-distance register, or without a position
    // unless the client flag is set.
    CompilerStatus ScanOutputDeclarations();

    uint32_t GetControlDataUnits() const { return controlDataUnits; }
    uint32_t GetControlDataMode() const { return controlDataMode; }
    uint32_t GetOutputVertexSize() const { return outputVertexSize; }
    bool WritesVertexHeader() const;

    uint32_t wideFlag;
    uint32_t inputMode;
    uint32_t controlDataMode = 0;
    uint32_t controlDataUnits = 0;
    uint32_t reservedWord = 0;
    uint32_t streamWord;
    uint32_t cutWord;
    uint8_t dynamicControlData = 0;
    uint32_t staticControlData[kStaticControlWords] = {};
    uint8_t staticCounting = 0;
    uint8_t dynamicCounting = 0;
    uint32_t maximumVertices;
    uint8_t singleOutput = 0;
    uint32_t emittedVertices = 0;
    uint32_t vertexWriteOffset = 0;
    uint8_t scanFlag;
    uint8_t clientFlag = 0;
    uint8_t sizeNoted = 0;
    uint32_t outputVertexSize = 0;
    uint8_t positionFound = 0;
    uint8_t streamFlag = 0;
    uint32_t geometryPositionRegister = 0;
    uint32_t endLabel = 0;
    uint8_t cutAtMaximum = 1;
    int32_t geometryPointSizeRegister = -1;
    int32_t geometryPointSizeComponent = -1;

  private:
    uint32_t StageMaximumVertices() const;
    uint32_t Staging(uint32_t k) const { return k < kStagingSlots ? OutputSlot(k) : 0; }
    // Slot of input register 0 in an input vertex entry: after the vertex
    // header and position, and the two clip-distance slots when present.
    uint32_t InputEntryBase() const { return clipRegisterCount != 0 ? 4 : 2; }
    // A run-time control-data update (IR 1029 cut bit, 1030 stream number)
    // for every vertex but none emitted yet.
    CompilerStatus EmitControlDataUpdate(uint32_t opcode, uint32_t number,
                                         IRInstructionStream* stream);
    // The message of an entry-buffer write; the last one ends the thread.
    ReturnBufferMessage WriteMessage(uint32_t offset, uint8_t perSlot, bool last) const;
    // IR 47 joining reg with the next register (dispatched 4 wide), and IR
    // 50 splitting it again.
    CompilerStatus JoinWhenNarrow(IRInstructionStream* stream, uint32_t reg, uint32_t next);
    CompilerStatus SplitWhenNarrow(IRInstructionStream* stream, uint32_t reg, uint32_t next);
    // A register pair joined into one value (IR 47) when dispatched 4 wide.
    CompilerStatus PairWhenNarrow(IRInstructionStream* stream, uint32_t reg);
    // The register of input ordinal o of vertex v in the input register map.
    uint32_t ReorderRegister(uint32_t o, uint32_t v, uint32_t declared, uint32_t vertices) const;
};

// 2 for a core family other than 9 and 10 (*out null); 4 without memory;
// otherwise Setup's status, the translator in *out on success.
CompilerStatus CreateGeometryProgramTranslator(
    BackendContext* context, uint32_t dispatchWidth, BackEndProgram* program,
    const uint32_t* limits, const GeometryClipKey* clipKey, RegisterLayout* layout,
    CompilerPlatformRecord platform, uint8_t scanFlag, uint32_t countingMode, uint32_t streamWord,
    uint32_t cutWord, uint32_t maximumVertices, uint32_t wideFlag, uint32_t inputMode,
    GeometryProgramTranslatorImpl** out);
void ReleaseGeometryProgramTranslator(GeometryProgramTranslatorImpl** holder);
