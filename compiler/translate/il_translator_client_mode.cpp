// Kept apart from the emitters: the optimiser's headers and the native
// layer's name one record each their own way.
#include "compiler/backend/back_end_program.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/translate/il_translator.h"

int32_t ILTranslator::ClientMode() {
    BackEndProgram* program = GetProgram();
    if (program == nullptr || program->GetParent() == nullptr) return 1;
    return program->GetParent()->GetClientMode();
}
