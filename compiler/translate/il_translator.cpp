#include "compiler/translate/il_translator.h"

// The root has no instruction translation of its own: a program-type
// translator must provide it.
CompilerStatus ILTranslator::TranslateProgram(ILCodeUnit*, IRInstructionStream*) {
    return kStatusFailed;
}
