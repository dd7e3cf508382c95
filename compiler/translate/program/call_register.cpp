// What the program translators' prologues share: the call register block's
// first register loaded with its own register-file address, and the choice
// of the shader-input markers.
#include "compiler/backend/back_end_program.h"
#include "compiler/backend/compile_options.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/control_flow_instructions.h"
#include "compiler/translate/program_translator_base.h"
#include "compiler/translate/translator_support.h"

CompilerStatus EmitCallRegisterAddress(IRInstructionStream* stream, RegisterLayout* layout,
                                       uint32_t width, CompilerPlatformRecord platform) {
    const TranslatorRegisterNames& n = layout->names;
    if (n.callRegisterCount == 0) return kStatusOk;
    BranchCallInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind4Instruction(stream->arena, 66, static_cast<uint8_t>(width), 1, 0, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    const uint32_t first = layout->Checked(n.firstCallRegister);
    if (i->sourceCount > 0) SetRegisterOperand(i->Source(0), first);
    if (i->sourceCount > 1) SetImmediate(i->Source(1), first);
    return AppendTo(stream, i);
}

bool RegisterMarkersRequested(BackEndProgram* program) {
    return program != nullptr && program->GetCompileOptionsAddress()[kEnableUsageMasks] != 0;
}
