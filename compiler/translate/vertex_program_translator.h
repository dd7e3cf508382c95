// The program translator of vertex programs: the walk over the IL of each
// function, the flow-control labels, the input fix-ups at the start of the
// main function, the vertex header (position, point size, clip distances)
// and the output writes at its end. It owns a Vec4 instruction translator
// that translates the IL instructions themselves.
#pragma once

#include <cstdint>

#include "compiler/backend/vertex_translator_key.h"
#include "compiler/translate/vec4_program_translator.h"

class VertexProgramTranslator : public Vec4ProgramTranslator {
  public:
    VertexProgramTranslator(BackendContext* context, uint32_t dispatchWidth,
                            BackEndProgram* program, const VertexTranslatorLimits* limits,
                            const VertexTranslatorKey* key, CompilerPlatformRecord platform,
                            RegisterLayout* layout);
    ~VertexProgramTranslator() override;

    // ---- Root operations ----
    uint32_t GetTextureDimension(uint32_t unit) override;
    uint32_t GetTextureEntryWord1(uint32_t unit, uint32_t kind) override;
    bool IsMainFunction() override;
    // Every declared output belongs to the group that relative output
    // accesses address (with the indexed bit, Vec4 family 9).
    uint32_t QueryOutputTableSlot1(uint32_t r) override { return IsOutputRegisterDeclared(r); }
    CompilerStatus Initialize() override;
    CompilerStatus TranslateProgram(ILCodeUnit* unit, IRInstructionStream* stream) override;
    CompilerStatus TranslateInstruction(uint32_t index, ILInstructionList* list,
                                        IRInstructionStream* stream) override;
    CompilerStatus EmitVertexEndInstruction(IRInstructionStream* stream) override;

    // ---- Vertex operations ----
    virtual CompilerStatus EmitVertexPrologue(IRInstructionStream* stream, bool main);
    virtual CompilerStatus EmitVertexEpilogue(IRInstructionStream* stream, CompilerStatus status);
    virtual CompilerStatus EmitUserClipDistances(IRInstructionStream* stream);
    virtual CompilerStatus EmitVertexOutputWrites(uint32_t n, IRInstructionStream* stream);
    virtual CompilerStatus EmitVertexHeader(IRInstructionStream* stream);
    virtual CompilerStatus ScanOutputUsages();
    virtual CompilerStatus EmitPointSize(IRInstructionStream* stream, uint32_t type, uint32_t reg,
                                         uint32_t component);
    virtual CompilerStatus EmitPositionHeader(IRInstructionStream* stream, uint32_t type);
    virtual CompilerStatus EmitClipDistanceOutputs(IRInstructionStream* stream);
    virtual CompilerStatus EmitEndFunctionHeader(IRInstructionStream* stream);
    virtual CompilerStatus LoadRegisterToOutputSlot(IRInstructionStream* stream, uint32_t type,
                                                    uint32_t reg, uint32_t slot);
    virtual CompilerStatus StoreSlotToRegister(IRInstructionStream* stream, uint32_t slotRecord,
                                               uint32_t type, uint32_t reg);

    CompilerStatus LoadOutputToSlot(IRInstructionStream* stream, uint32_t type, uint32_t reg,
                                    uint32_t slot) override {
        return LoadRegisterToOutputSlot(stream, type, reg, slot);
    }
    // Client mode 2: bit 2 of the key's flags; client mode 0: true.
    bool AllowsPositionLast();

    const VertexTranslatorKey* key;
};

// Creates and initialises the vertex translator for core families 9 and 10
// (2 otherwise, 4 without memory); on failure the clip table is freed and
// the translator released.
CompilerStatus CreateVertexProgramTranslator(BackendContext* context, uint32_t dispatchWidth,
                                             BackEndProgram* program,
                                             const VertexTranslatorLimits* limits,
                                             const VertexTranslatorKey* key, RegisterLayout* layout,
                                             CompilerPlatformRecord platform,
                                             VertexProgramTranslator** out);
void ReleaseVertexProgramTranslator(VertexProgramTranslator** holder);
