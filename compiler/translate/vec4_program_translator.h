// What the program translators of the 4-component program types (vertex,
// geometry, tessellation) share: the program and layout, the owned Vec4
// instruction translator, the current code unit, the labels and counters,
// and the answers read from the program's input and output tables.
#pragma once

#include <cstdint>

#include "compiler/translate/program_translator_base.h"

class Vec4InstructionTranslator;
class ILInputTable;
class ILOutputTable;

class Vec4ProgramTranslator : public ProgramTranslatorBase {
  public:
    Vec4ProgramTranslator(BackendContext* context, uint32_t dispatchWidth, BackEndProgram* program,
                          RegisterLayout* layout, CompilerPlatformRecord platform);
    ~Vec4ProgramTranslator() override;

    uint32_t IsOutputIndexed(uint32_t r) override;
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
    CompilerStatus EmitUserPlaneDistances(IRInstructionStream* stream, uint32_t planeMask,
                                          uint32_t planeLimit);

  protected:
    // Root Initialize, then the Vec4 sub-translator of the program type.
    CompilerStatus CreateSubTranslator(uint32_t programType);
    ILInputTable* InputTable() const;
    ILOutputTable* OutputTable() const;
    // Layout registers of IL registers and slots, checked.
    uint32_t InputRegister(uint32_t r) const;
    uint32_t OutputRegister(uint32_t r) const;
    uint32_t OutputSlot(uint32_t slot) const;
    bool ClipDistancesInHeader() const;
};
