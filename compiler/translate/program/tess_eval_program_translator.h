// The program translator of tessellation-evaluation programs (core families
// 9 and 10). It hands every IL instruction to its Vec4 instruction
// translator and adds what only this program type needs: the prologue that
// gives outputs their defaults and prepares the two entry-buffer headers,
// and the write of the evaluated vertex into the vertex entry buffer at the
// end of the main function.
#pragma once

#include <cstdint>

#include "compiler/backend/vertex_translator_key.h"
#include "compiler/translate/vec4_program_translator.h"

// What the compile driver passes about clipping: the user clip plane enable
// mask (bit j = plane j) and the option byte (bits 0-5: the stage value that
// overrides the program's in client mode 2; bit 6: clamp vertex colours).
struct TessEvalClipState {
    uint8_t clipPlaneMask = 0;
    uint8_t options = 0;
};

class TessEvalProgramTranslator : public DeclaredResourceAnswers<Vec4ProgramTranslator> {
  public:
    TessEvalProgramTranslator(BackendContext* context, uint32_t dispatchWidth,
                              const VertexTranslatorLimits* limits, RegisterLayout* layout,
                              BackEndProgram* program, const TessEvalClipState* clipState,
                              CompilerPlatformRecord platform, uint8_t pull);
    ~TessEvalProgramTranslator() override;

    // ---- Root operations ----
    // The numbers of declared per-vertex inputs and of declared outputs.
    uint32_t QueryOutputTableSlot1(uint32_t r) override { return IsOutputRegisterDeclared(r); }
    bool IsMainFunction() override;
    // Labels below 32,767 succeed; the counter advances either way.
    CompilerStatus AllocateLabel(uint32_t* label) override;
    uint32_t GetCounterD() override { return 0; }
    uint32_t GetCounterE() override { return 0; }
    void HookA(uint32_t) override {}
    void HookB(uint32_t) override {}
    CompilerStatus TranslateProgram(ILCodeUnit* unit, IRInstructionStream* stream) override;
    uint32_t GetStageValue() override;
    uint32_t GetProgramKind() override { return 2; }
    uint32_t GetProgramValueF() override { return pull; }
    // Reads IL source `source` (an input register) from the vertex entry
    // buffer into staging register `source`.
    CompilerStatus LowerInstructionD(uint8_t control, const ILInstruction* il, uint32_t source,
                                     uint8_t mask, IRInstructionStream* stream) override;
    CompilerStatus Initialize() override;
    CompilerStatus TranslateInstruction(uint32_t index, ILInstructionList* list,
                                        IRInstructionStream* stream) override;

    // ---- Tessellation-evaluation operations ----
    virtual CompilerStatus EmitVertexOutputs(IRInstructionStream* stream);
    virtual CompilerStatus EmitPrologue(IRInstructionStream* stream);
    virtual CompilerStatus EmitUserClipDistances(IRInstructionStream* stream);
    // One move of an input (type 2) or output (type 3) register into the
    // staging register `staging`.
    virtual CompilerStatus CopyRegisterToStaging(IRInstructionStream* stream, uint32_t type,
                                                 uint32_t reg, uint32_t staging);
    virtual uint32_t QueryHook112() { return 1; }
    virtual CompilerStatus EmitPointSizeToHeader(IRInstructionStream* stream, uint32_t type,
                                                 uint32_t reg, uint32_t component);

    CompilerStatus LoadOutputToSlot(IRInstructionStream* stream, uint32_t type, uint32_t reg,
                                    uint32_t slot) override {
        return CopyRegisterToStaging(stream, type, reg, slot);
    }

    CompilerStatus EmitInputReadHeader(IRInstructionStream* stream);
    CompilerStatus EmitInputRead(uint8_t byteC, uint8_t perSlot, const InputAddress& address,
                                 IRInstructionStream* stream);
    CompilerStatus EmitInputReadAddress(bool skip, const InputAddress& address,
                                        IRInstructionStream* stream);
    CompilerStatus EmitVertexHeader(IRInstructionStream* stream);
    CompilerStatus EmitPositionToSlot(IRInstructionStream* stream, uint32_t type, uint32_t reg);
    CompilerStatus EmitShaderClipDistances(IRInstructionStream* stream);

    const TessEvalClipState* clipState;
    uint8_t pull;

  private:
    uint32_t StagingRegister(uint32_t i) const;
    // The highest patch-constant index the entry holds (0 without any).
    uint32_t PatchConstantBound();
};

// Creates and initialises the translator for core families 9 and 10 (2
// otherwise, 4 without memory); on failure the half-built translator is
// released and the status returned with bit 0 clear.
CompilerStatus CreateTessEvalProgramTranslator(BackendContext* context, uint32_t dispatchWidth,
                                               const VertexTranslatorLimits* limits,
                                               RegisterLayout* layout, BackEndProgram* program,
                                               const TessEvalClipState* clipState,
                                               CompilerPlatformRecord platform,
                                               TessEvalProgramTranslator** out, uint8_t pull);
void ReleaseTessEvalProgramTranslator(TessEvalProgramTranslator** holder);
