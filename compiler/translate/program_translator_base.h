// What every program translator keeps of the program's flow control: the
// label book with the bounds of its program type, and the counters and
// high-water marks its sub-translator raises.
#pragma once

#include <cstdint>

#include "compiler/translate/il_translator.h"
#include "compiler/translate/label_book.h"

class ProgramTranslatorBase : public ILTranslator {
  public:
    // Which pushes stop at the label limit: loops and subroutines, and if
    // and break labels.
    struct LabelBounds {
        bool loops;
        bool branches;
    };

    ProgramTranslatorBase(BackendContext* context, uint32_t dispatchWidth, RegisterLayout* layout,
                          CompilerPlatformRecord platform, uint32_t firstLabel, LabelBounds bounds)
        : ILTranslator(context, dispatchWidth, layout, platform),
          labels(firstLabel),
          bounds(bounds) {}

    CompilerStatus PushLoopLabels() override { return labels.PushLoop(bounds.loops); }
    CompilerStatus PopLoopLabels() override { return labels.PopLoop(); }
    CompilerStatus PushIfLabel() override {
        return labels.PushOne(labels.ifLabels, bounds.branches);
    }
    CompilerStatus PopIfLabel() override { return labels.ifLabels.Pop(); }
    CompilerStatus PushBreakLabel() override {
        return labels.PushOne(labels.breakLabels, bounds.branches);
    }
    CompilerStatus PopBreakLabel() override { return labels.breakLabels.Pop(); }
    CompilerStatus GetSubroutineLabel(uint32_t function, uint32_t* label) override {
        return labels.SubroutineLabel(function, label, bounds.loops);
    }
    uint32_t GetLoopHeadLabel() override { return labels.loopHeadLabels.Top(); }
    uint32_t GetContinueLabel() override { return labels.continueLabels.Top(); }
    uint32_t GetBreakLabel() override { return labels.breakLabels.Top(); }
    uint32_t GetIfLabel() override { return labels.ifLabels.Top(); }
    bool IsIfStackEmpty() override { return labels.ifLabels.IsEmpty(); }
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

    LabelBook labels;
    LabelBounds bounds;
    uint32_t counterA = 0;
    uint32_t counterB = 0;
    uint32_t counterC = 0;
    uint32_t highWaterD = 0;
    uint32_t highWaterE = 0;
};

// With a call register block, its first register receives its own
// register-file address (kind 4, IR 66, the register and its number); 1
// without one (program/call_register.cpp).
CompilerStatus EmitCallRegisterAddress(IRInstructionStream* stream, RegisterLayout* layout,
                                       uint32_t width, CompilerPlatformRecord platform);

// Whether the prologue ends with the shader-input markers: exactly when the
// usage-mask pass that dissolves them runs (its compile-option byte is set)
// (program/call_register.cpp).
bool RegisterMarkersRequested(BackEndProgram* program);

// The factory steps every translator shares: a first reference, Initialize,
// and on failure the release and the status with bit 0 clear.
template <typename T, typename Release>
CompilerStatus FinishTranslatorFactory(T* translator, T** out, Release release) {
    if (translator == nullptr) return kStatusOutOfMemory;
    translator->referenceCount = 1;
    const CompilerStatus status = translator->Initialize();
    if (!StatusSucceeded(status)) {
        release(&translator);
        return status & ~1u;
    }
    *out = translator;
    return status;
}
