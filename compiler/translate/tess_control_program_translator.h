// The common base of the two tessellation-control program translators: the
// flow-control labels and counters, the owned Vec4 instruction translator,
// the eight factor slots (which IL output components carry the
// tessellation factors) and the emitters that compute the patch's factor
// values in IR: the factor product test, rounding by factor kind, threshold
// tests setting bits of the factor header register and an if/else/endif
// scaffold on the label stacks.
#pragma once

#include <cstdint>

#include "compiler/ir/ir_operand.h"
#include "compiler/translate/il_translator.h"
#include "compiler/translate/label_book.h"

class Vec4InstructionTranslator;
class IRInstruction;

class TessControlProgramTranslator : public ILTranslator {
  public:
    // A kind-8 or kind-9 source: a register with its channel selects, or an
    // immediate.
    struct Source {
        uint32_t value;
        uint8_t channel;
        bool immediate;
    };
    static Source Reg(uint32_t reg, uint8_t selects = kIdentitySwizzle) {
        return {reg, selects, false};
    }
    static Source Imm(uint32_t value) { return {value, 0, true}; }

    TessControlProgramTranslator(BackendContext* context, uint32_t dispatchWidth,
                                 uint8_t constructionByte, const void* key,
                                 RegisterLayout* layout, CompilerPlatformRecord platform);
    ~TessControlProgramTranslator() override;

    // ---- Root operations ----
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
    uint32_t GetCounterA() override { return counterA; }
    uint32_t GetCounterB() override { return counterB; }
    uint32_t GetCounterC() override { return counterC; }
    void IncrementCounterA() override { ++counterA; }
    void IncrementCounterB() override { ++counterB; }
    void IncrementCounterC() override { ++counterC; }
    CompilerStatus Initialize() override;

    // ---- Factor emitters ----
    CompilerStatus EmitFactorIf(uint8_t selection, uint8_t flagComponent,
                                IRInstructionStream* stream);
    CompilerStatus EmitFactorElse(IRInstructionStream* stream);
    CompilerStatus EmitFactorEndIf(IRInstructionStream* stream);
    CompilerStatus EmitPredicatedHeaderBits(uint32_t flagRegister, uint8_t componentMask,
                                            IRInstructionStream* stream);
    CompilerStatus EmitFactorRounding(uint32_t destination, uint32_t source, uint32_t factorKind,
                                      IRInstructionStream* stream);
    CompilerStatus EmitFactorThresholdTest(uint32_t destination, uint32_t source,
                                           IRInstructionStream* stream);
    CompilerStatus EmitFactorThresholdTestB(uint32_t destination, uint32_t source,
                                            IRInstructionStream* stream);
    CompilerStatus EmitFactorSelection(uint32_t destination, uint32_t source, uint32_t set,
                                       IRInstructionStream* stream);
    CompilerStatus EmitTessFactorPartitioning(uint32_t set, uint32_t factorKind,
                                              IRInstructionStream* stream);
    CompilerStatus EmitFactorProductTest(IRInstructionStream* stream);

    // One kind-8 instruction: destination under the mask, up to two
    // sources, and a predicate (register with selects) when given.
    CompilerStatus EmitAlu(IRInstructionStream* stream, uint32_t opcode, uint32_t destination,
                           uint8_t mask, Source s0, const Source* s1 = nullptr,
                           const Source* predicate = nullptr, uint8_t component = 0);
    // One kind-9 compare of the mode into the flag register.
    CompilerStatus EmitTest(IRInstructionStream* stream, uint32_t opcode, uint32_t mode,
                            uint32_t flag, Source s0, Source s1);

    // The layout's registers F, G, S1, S2, T and H.
    uint32_t F() const;
    uint32_t G() const;
    uint32_t S1() const;
    uint32_t S2() const;
    uint32_t T() const;
    uint32_t H() const;
    // The output slot register of an IL output register.
    uint32_t OutputSlot(uint32_t reg) const;

    uint32_t counterA = 0;
    uint32_t counterB = 0;
    uint32_t counterC = 0;
    RegisterLayout* layout;
    const void* key;
    Vec4InstructionTranslator* vec4 = nullptr;
    ILCodeUnit* currentUnit = nullptr;
    int32_t factorRegisters[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint32_t factorComponents[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t factorEmitFlags = 0;
    LabelBook labels{0};
    uint8_t constructionByte;
};
