// Vec4 sampling, fetch, resource-size and sample-information lowerings.
#include "compiler/il/il_instruction.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "compiler/translate/vec4_support.h"

CompilerStatus Vec4InstructionTranslatorCommon::TranslateResourceAccess(const ILInstruction*,
                                                                        IRInstructionStream*) {
    return kStatusFailed;
}

CompilerStatus Vec4InstructionTranslatorCommon::TranslateGradientSample(const ILInstruction*,
                                                                        IRInstructionStream*) {
    return kStatusFailed;
}

CompilerStatus Vec4InstructionTranslatorCommon::TranslateResourceQuery(const ILInstruction*,
                                                                       IRInstructionStream*) {
    return kStatusFailed;
}

CompilerStatus Vec4InstructionTranslatorCommon::TranslateOpcodes282To283(const ILInstruction*,
                                                                         IRInstructionStream*) {
    return kStatusFailed;
}

CompilerStatus Vec4InstructionTranslator9::TranslateOpcode284(const ILInstruction*,
                                                              IRInstructionStream*) {
    return kStatusFailed;
}

CompilerStatus Vec4InstructionTranslator9::TranslateResourceAccess(const ILInstruction* il,
                                                                   IRInstructionStream* s) {
    return Vec4InstructionTranslatorCommon::TranslateResourceAccess(il, s);
}

CompilerStatus Vec4InstructionTranslator9::TranslateGradientSample(const ILInstruction* il,
                                                                   IRInstructionStream* s) {
    return Vec4InstructionTranslatorCommon::TranslateGradientSample(il, s);
}

CompilerStatus Vec4InstructionTranslator9::TranslateResourceQuery(const ILInstruction* il,
                                                                  IRInstructionStream* s) {
    return Vec4InstructionTranslatorCommon::TranslateResourceQuery(il, s);
}

CompilerStatus Vec4InstructionTranslator9::TranslateOpcodes62To63(const ILInstruction*,
                                                                  IRInstructionStream*,
                                                                  uint32_t) {
    return kStatusFailed;
}
