// The instruction sub-translator of the vertex, geometry and tessellation
// program types: it answers the program-level questions by asking its
// owning program translator. Per-instruction translation belongs to the
// Vec4 instruction translator proper; until it lands, this class records
// the IL instructions handed to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/translate/il_translator.h"

class Vec4InstructionTranslator : public ILTranslator {
  public:
    Vec4InstructionTranslator(BackendContext* context, uint32_t dispatchWidth, uint32_t programType,
                              ILTranslator* owner, RegisterLayout* layout,
                              CompilerPlatformRecord platform)
        : ILTranslator(context, dispatchWidth, layout, platform),
          owner(owner),
          programType(programType) {}

    bool IsMainFunction() override { return owner != nullptr ? owner->IsMainFunction() : true; }
    uint32_t GetCurrentFunctionId() override {
        return owner != nullptr ? owner->GetCurrentFunctionId() : 0;
    }
    CompilerStatus PushLoopLabels() override {
        return owner != nullptr ? owner->PushLoopLabels() : kStatusFailed;
    }
    CompilerStatus PopLoopLabels() override {
        return owner != nullptr ? owner->PopLoopLabels() : kStatusFailed;
    }
    CompilerStatus PushIfLabel() override {
        return owner != nullptr ? owner->PushIfLabel() : kStatusFailed;
    }
    CompilerStatus PopIfLabel() override {
        return owner != nullptr ? owner->PopIfLabel() : kStatusFailed;
    }
    uint32_t GetIfLabel() override { return owner != nullptr ? owner->GetIfLabel() : 0; }
    CompilerStatus GetSubroutineLabel(uint32_t function, uint32_t* label) override {
        return owner != nullptr ? owner->GetSubroutineLabel(function, label) : kStatusFailed;
    }
    BackEndProgram* GetProgram() override {
        return owner != nullptr ? owner->GetProgram() : nullptr;
    }
    void IncrementCounterC() override {
        if (owner != nullptr) owner->IncrementCounterC();
    }

    CompilerStatus TranslateInstruction(uint32_t index, ILInstructionList* list,
                                        IRInstructionStream* stream) override;
    // IR 83 (mode words equal to 1) and IR 84 (equal to 2) at program start,
    // each with the mask of the mode words that ask for it (the family-9
    // form counts the third word as 1).
    virtual CompilerStatus EmitProgramModeOps(BackEndProgram* program, IRInstructionStream* stream);
    std::vector<std::string>& Log() { return log; }

    ILTranslator* owner;
    uint32_t programType;
    std::vector<std::string> log;
};

// Core family 11 and the next family, and core family 12: their mode masks
// count more of the mode words.
class Vec4InstructionTranslator11 : public Vec4InstructionTranslator {
  public:
    using Vec4InstructionTranslator::Vec4InstructionTranslator;
};

class Vec4InstructionTranslator12 : public Vec4InstructionTranslator11 {
  public:
    using Vec4InstructionTranslator11::Vec4InstructionTranslator11;
};

// 9, 10, 11, 12 and next; 2 for another family, 4 without memory.
CompilerStatus CreateVec4InstructionTranslator(BackendContext* context, uint32_t dispatchWidth,
                                               uint32_t programType, ILTranslator* owner,
                                               RegisterLayout* layout,
                                               Vec4InstructionTranslator** out,
                                               CompilerPlatformRecord platform);
void ReleaseVec4TranslatorRef(Vec4InstructionTranslator** holder);

// Packs four floats into one vector-float immediate of four 8-bit
// restricted floats (sign, 3-bit exponent biased by 3, 4-bit mantissa);
// false when a value is not representable.
bool PackVectorFloatImmediate(uint32_t* out, const float values[4]);
