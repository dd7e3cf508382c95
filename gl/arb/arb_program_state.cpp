#include <initializer_list>

#include "gl/arb/arb_compile_state.h"
#include "gl/arb/arb_program.h"
#include "gl/core/gl_context.h"
#include "gl/core/object_kinds.h"

void InitArbProgramState(GLContext* context) {
    ArbProgramState& state = context->arbProgramState;
    ObjectKindDescriptor* kind = GetArbProgramKind();
    for (uint32_t k = 0; k < 2; ++k) {
        state.creationKind = k;
        ArbProgram* program = CreateArbProgram(context, k, 0, kind);
        state.programs[kArbDefaultSlot + k] = program;
        state.programs[kArbCurrentSlot + k] = program;
        state.programs[kArbBoundSlot + k] = program;
    }
    state.creationKind = 0;
    ClearArbProgramError(&state.compile);
    state.compile.errorString[kArbErrorStringBytes - 1] = 0;
    state.texEnvWords[0] = state.texEnvWords[1] = 0;
}

void DestroyArbProgramState(GLContext* context) {
    ArbProgramState& state = context->arbProgramState;
    for (uint32_t k = 0; k < 2; ++k) {
        ArbProgram* program = state.programs[kArbDefaultSlot + k];
        for (int role : {kArbDefaultSlot, kArbCurrentSlot, kArbBoundSlot}) {
            if (state.programs[role + k] == program) state.programs[role + k] = nullptr;
        }
        DestroyArbProgram(context, program);
    }
}
