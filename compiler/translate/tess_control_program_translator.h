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
#include "compiler/translate/vec4_program_translator.h"

class IRInstruction;

class TessControlProgramTranslator : public Vec4ProgramTranslator {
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
                                 uint8_t constructionByte, const void* key, RegisterLayout* layout,
                                 CompilerPlatformRecord platform);
    ~TessControlProgramTranslator() override;

    // ---- Root operations ----
    // The counters D and E and their hooks keep the root answers.
    uint32_t GetCounterD() override { return 0; }
    uint32_t GetCounterE() override { return 0; }
    void HookA(uint32_t) override {}
    void HookB(uint32_t) override {}
    // The program comes from the subclass.
    BackEndProgram* GetProgram() override { return nullptr; }
    bool IsMainFunction() override;
    uint32_t QueryRegisterFileFlags() override { return 0; }
    bool IsVec4Program(uint8_t, uint8_t, uint8_t) override { return false; }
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
    using Vec4ProgramTranslator::OutputSlot;

    const void* key;
    int32_t factorRegisters[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint32_t factorComponents[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t factorEmitFlags = 0;
    uint8_t constructionByte;
};
