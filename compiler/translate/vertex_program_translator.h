// The program translator of vertex programs: the walk over the IL of each
// function, the flow-control labels, the input fix-ups at the start of the
// main function, the vertex header (position, point size, clip distances)
// and the output writes at its end. It owns a Vec4 instruction translator
// that translates the IL instructions themselves.
#pragma once

#include <cstdint>

#include "compiler/backend/vertex_compile_key.h"
#include "compiler/translate/il_translator.h"
#include "compiler/translate/label_book.h"

class Vec4InstructionTranslator;
class ILInputTable;
class ILOutputTable;

class VertexProgramTranslator : public ILTranslator {
  public:
    struct ClipPair {
        uint32_t reg;
        uint32_t component;
    };

    VertexProgramTranslator(BackendContext* context, uint32_t dispatchWidth,
                            BackEndProgram* program, const VertexCompileLimits* limits,
                            const VertexCompileKey* key, CompilerPlatformRecord platform,
                            RegisterLayout* layout);
    ~VertexProgramTranslator() override;

    // ---- Root operations ----
    uint32_t GetTextureDimension(uint32_t unit) override;
    uint32_t GetTextureEntryWord1(uint32_t unit, uint32_t kind) override;
    uint32_t IsOutputIndexed(uint32_t r) override;
    uint32_t IsOutputRegisterDeclared(uint32_t r) override;
    uint32_t QueryRegisterFileFlags() override;
    bool IsMainFunction() override;
    uint32_t GetCurrentFunctionId() override;
    CompilerStatus PushLoopLabels() override { return labels.PushLoop(false); }
    CompilerStatus PopLoopLabels() override { return labels.PopLoop(); }
    CompilerStatus PushIfLabel() override { return labels.PushOne(labels.ifLabels, false); }
    CompilerStatus PopIfLabel() override { return labels.ifLabels.Pop(); }
    CompilerStatus PushBreakLabel() override { return labels.PushOne(labels.breakLabels, false); }
    CompilerStatus PopBreakLabel() override { return labels.breakLabels.Pop(); }
    CompilerStatus GetSubroutineLabel(uint32_t function, uint32_t* label) override {
        return labels.SubroutineLabel(function, label, false);
    }
    uint32_t GetLoopHeadLabel() override { return labels.loopHeadLabels.Top(); }
    uint32_t GetContinueLabel() override { return labels.continueLabels.Top(); }
    uint32_t GetBreakLabel() override { return labels.breakLabels.Top(); }
    uint32_t GetIfLabel() override { return labels.ifLabels.Top(); }
    bool IsIfStackEmpty() override { return labels.ifLabels.IsEmpty(); }
    BackEndProgram* GetProgram() override { return program; }
    uint32_t GetCounterA() override { return counterA; }
    uint32_t GetCounterB() override { return counterB; }
    uint32_t GetCounterC() override { return counterC; }
    void IncrementCounterA() override { ++counterA; }
    void IncrementCounterB() override { ++counterB; }
    void IncrementCounterC() override { ++counterC; }
    uint32_t GetCounterD() override { return highWaterD; }
    uint32_t GetCounterE() override { return highWaterE; }
    void HookA(uint32_t v) override { highWaterD = v > highWaterD ? v : highWaterD; }
    void HookB(uint32_t v) override { highWaterE = v > highWaterE ? v : highWaterE; }
    uint32_t GetInputUsageValue() override;
    uint32_t GetOutputTableValue() override;
    bool IsVec4Program(uint8_t, uint8_t, uint8_t) override { return true; }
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
    virtual CompilerStatus EmitPointSize(IRInstructionStream* stream, uint32_t type,
                                         uint32_t reg, uint32_t component);
    virtual CompilerStatus EmitPositionHeader(IRInstructionStream* stream, uint32_t type);
    virtual CompilerStatus EmitClipDistanceOutputs(IRInstructionStream* stream);
    virtual CompilerStatus EmitEndFunctionHeader(IRInstructionStream* stream);
    virtual CompilerStatus LoadRegisterToOutputSlot(IRInstructionStream* stream, uint32_t type,
                                                    uint32_t reg, uint32_t slot);
    virtual CompilerStatus StoreSlotToRegister(IRInstructionStream* stream, uint32_t slotRecord,
                                               uint32_t type, uint32_t reg);

    // Client mode 2: bit 2 of the key's flags; client mode 0: true.
    bool AllowsPositionLast();
    // Frees the clip table (the release path of the concrete class).
    void FreeClipPairs();

    int32_t positionRegister = -1;
    int32_t pointSizeRegister = -1;
    int32_t pointSizeComponent = -1;
    ClipPair* clipPairs = nullptr;
    uint32_t clipPairCapacity;
    uint32_t clipPairCount = 0;
    const VertexCompileKey* key;
    BackEndProgram* program;
    RegisterLayout* layout;
    Vec4InstructionTranslator* vec4 = nullptr;
    ILCodeUnit* currentUnit = nullptr;
    // The vertex translator's labels count from 0 without a bound.
    LabelBook labels{0};
    uint32_t counterA = 0;
    uint32_t counterB = 0;
    uint32_t counterC = 0;
    uint32_t highWaterD = 0;
    uint32_t highWaterE = 0;

  protected:
    ILInputTable* InputTable() const;
    ILOutputTable* OutputTable() const;
    uint32_t InputRegister(uint32_t r) const;
    uint32_t OutputRegister(uint32_t r) const;
    uint32_t OutputSlot(uint32_t slot) const;
    bool ClipDistancesInHeader() const;
};

// Creates and initialises the vertex translator for core families 9 and 10
// (2 otherwise, 4 without memory); on failure the clip table is freed and
// the translator released.
CompilerStatus CreateVertexProgramTranslator(BackendContext* context, uint32_t dispatchWidth,
                                             BackEndProgram* program,
                                             const VertexCompileLimits* limits,
                                             const VertexCompileKey* key, RegisterLayout* layout,
                                             CompilerPlatformRecord platform,
                                             VertexProgramTranslator** out);
void ReleaseVertexProgramTranslator(VertexProgramTranslator** holder);
