#include <initializer_list>

#include "gl/arb/arb_compile_state.h"
#include "gl/arb/arb_entry_points.h"
#include "gl/arb/arb_predefined_bindings.h"
#include "gl/arb/arb_program.h"
#include "gl/core/gl_context.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"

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
    // Without the trees programs naming predefined state fail to compile
    // with "unknown identifier"; the context still works.
    BuildPredefinedBindings(state.compile.symbolTable, context);
    // Deleting a name drops the namespace's reference on its program.
    if (context->arbPrograms != nullptr) context->arbPrograms->kind = &ArbProgramNamespaceKind();
    ClearArbProgramError(&state.compile);
    state.compile.errorString[kArbErrorStringBytes - 1] = 0;
    state.texEnvWords[0] = state.texEnvWords[1] = 0;
}

void DestroyArbProgramState(GLContext* context) {
    ArbProgramState& state = context->arbProgramState;
    for (uint32_t k = 0; k < 2; ++k) {
        // A bound named program holds a reference of its own.
        ArbProgram* bound = state.programs[kArbBoundSlot + k];
        if (bound != nullptr && bound != state.programs[kArbDefaultSlot + k]) {
            state.programs[kArbBoundSlot + k] = nullptr;
            if (state.programs[kArbCurrentSlot + k] == bound) {
                state.programs[kArbCurrentSlot + k] = nullptr;
            }
            if (--bound->references == 0) DestroyArbProgram(context, bound);
        }
        ArbProgram* program = state.programs[kArbDefaultSlot + k];
        for (int role : {kArbDefaultSlot, kArbCurrentSlot, kArbBoundSlot}) {
            if (state.programs[role + k] == program) state.programs[role + k] = nullptr;
        }
        DestroyArbProgram(context, program);
    }
}
