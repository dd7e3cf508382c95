#include "gl/state/arb_program_queries.h"

#include <cstring>

#include "gl/arb/arb_parameters.h"
#include "gl/arb/arb_program.h"
#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/immediate_vertex_store.h"

namespace {

constexpr int kLimitWordsPerKind = kArbLimitWordsPerKind;
constexpr int kLocalParameterLimit = kArbLocalParameterLimitWord;
constexpr int kEnvParameterLimit = kArbEnvParameterLimitWord;

// 0 vertex, 1 fragment, -1 no ARB program target.
int KindOf(GLenum target) {
    if (target == GL_VERTEX_PROGRAM_ARB) return 0;
    if (target == GL_FRAGMENT_PROGRAM_ARB) return 1;
    return -1;
}

uint32_t Limit(const GLContext* context, int kind, int word) {
    return context->limits.arbProgramLimits[kind * kLimitWordsPerKind + word];
}

bool InsideBeginEnd(const GLContext* context) {
    return (context->stateWord & kStateInsideBeginEnd) != 0;
}

// The program bound to a kind's target (its default program when none is).
const ArbProgram* BoundProgram(const GLContext* context, int kind) {
    return context->arbProgramState.programs[kArbBoundSlot + kind];
}

// Environment parameters are the context's; local parameters the bound
// program's.
template <typename Out>
void Parameter(GLenum target, GLuint index, Out* params, int limitWord) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (!StateEntryPrologue(context)) return;
    const int kind = KindOf(target);
    if (kind < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (index >= Limit(context, kind, limitWord)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (params == nullptr) return;
    const float* vector = nullptr;
    if (limitWord == kEnvParameterLimit) {
        vector = ArbEnvParameters(context, static_cast<uint32_t>(kind))[index];
    } else if (const ArbProgram* program = BoundProgram(context, kind);
               program != nullptr && program->localParameters != nullptr &&
               index < program->localParameterCount) {
        vector = program->localParameters[index];
    }
    for (int i = 0; i < 4; ++i) params[i] = static_cast<Out>(vector != nullptr ? vector[i] : 0.0f);
}

// The limit word a MAX_PROGRAM name reads, or -1.
int LimitWord(GLenum pname) {
    switch (pname) {
        case GL_MAX_PROGRAM_INSTRUCTIONS_ARB:
            return 0;
        case GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB:
            return 1;
        case GL_MAX_PROGRAM_TEMPORARIES_ARB:
            return 2;
        case GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB:
            return 3;
        case GL_MAX_PROGRAM_PARAMETERS_ARB:
            return 4;
        case GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB:
            return 5;
        case GL_MAX_PROGRAM_ATTRIBS_ARB:
            return 6;
        case GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB:
            return 7;
        case GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB:
            return kLocalParameterLimit;
        case GL_MAX_PROGRAM_ENV_PARAMETERS_ARB:
            return kEnvParameterLimit;
        default:
            return -1;
    }
}

// The bound program's answers: the counts of its parsed text, and the native
// counts its last successful build published (0 before any build). The
// build counts no texture indirections: both forms answer 0.
bool ProgramCount(const ArbProgram* program, GLenum pname, int kind, GLint* value) {
    // A default program that could not be made (out of memory) counts 0.
    const auto count = [program](uint32_t ArbProgram::*field) {
        return program != nullptr ? static_cast<GLint>(program->*field) : 0;
    };
    const bool built = program != nullptr && program->countsValid != 0;
    const auto native = [program, built](uint32_t ArbProgram::*field) {
        return built ? static_cast<GLint>(program->*field) : 0;
    };
    const auto* vertex =
        kind == 0 && program != nullptr ? static_cast<const ArbVertexProgram*>(program) : nullptr;
    const auto* fragment =
        kind == 1 && program != nullptr ? static_cast<const ArbFragmentProgram*>(program) : nullptr;
    *value = 0;
    switch (pname) {
        case GL_PROGRAM_LENGTH_ARB:
            *value = program != nullptr && program->source != nullptr
                         ? count(&ArbProgram::sourceLength)
                         : 0;
            return true;
        case GL_PROGRAM_BINDING_ARB:
            *value = count(&ArbProgram::name);
            return true;
        case GL_PROGRAM_FORMAT_ARB:
            *value = count(&ArbProgram::format);
            return true;
        case GL_PROGRAM_INSTRUCTIONS_ARB:
            *value = count(&ArbProgram::instructionCount);
            return true;
        case GL_PROGRAM_TEMPORARIES_ARB:
            *value = count(&ArbProgram::temporaryCount);
            return true;
        case GL_PROGRAM_PARAMETERS_ARB:
            *value = count(&ArbProgram::parameterCount);
            return true;
        case GL_PROGRAM_ATTRIBS_ARB:
            *value = count(&ArbProgram::attributeCount);
            return true;
        case GL_PROGRAM_NATIVE_INSTRUCTIONS_ARB:
            *value = native(&ArbProgram::nativeInstructionCount);
            return true;
        case GL_PROGRAM_NATIVE_TEMPORARIES_ARB:
            *value = native(&ArbProgram::temporariesUsed);
            return true;
        case GL_PROGRAM_NATIVE_PARAMETERS_ARB:
            *value = native(&ArbProgram::parametersUsed);
            return true;
        case GL_PROGRAM_NATIVE_ATTRIBS_ARB:
            *value = native(&ArbProgram::inputsUsed);
            return true;
        case GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB:
            // A build fails when the program does not fit the register
            // files; a program without a string uses nothing.
            *value = program == nullptr || program->source == nullptr || program->valid != 0;
            return true;
        case GL_PROGRAM_ADDRESS_REGISTERS_ARB:
            if (vertex != nullptr) *value = static_cast<GLint>(vertex->addressRegisterCount);
            return kind == 0;
        case GL_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB:
            if (vertex != nullptr && built)
                *value = static_cast<GLint>(vertex->addressRegistersUsed);
            return kind == 0;
        case GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB:
        case GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB:
            *value = 1;
            return kind == 0;
        case GL_PROGRAM_ALU_INSTRUCTIONS_ARB:
            if (fragment != nullptr) *value = static_cast<GLint>(fragment->arithmeticCount);
            return kind == 1;
        case GL_PROGRAM_TEX_INSTRUCTIONS_ARB:
            if (fragment != nullptr) *value = static_cast<GLint>(fragment->textureCount);
            return kind == 1;
        case GL_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB:
            if (fragment != nullptr && built)
                *value = static_cast<GLint>(fragment->aluInstructionCount);
            return kind == 1;
        case GL_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB:
            if (fragment != nullptr && built)
                *value = static_cast<GLint>(fragment->textureInstructionCount);
            return kind == 1;
        case GL_PROGRAM_TEX_INDIRECTIONS_ARB:
        case GL_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB:
            return kind == 1;
        case GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB:
        case GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB:
            *value = 128;
            return kind == 1;
        case GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB:
        case GL_MAX_PROGRAM_TEX_INSTRUCTIONS_ARB:
        case GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB:
        case GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB:
            *value = 1447;
            return kind == 1;
        default:
            return false;
    }
}

}  // namespace

namespace gl {

void glGetProgramEnvParameterdvARB(GLenum target, GLuint index, GLdouble* params) {
    Parameter(target, index, params, kEnvParameterLimit);
}

void glGetProgramEnvParameterfvARB(GLenum target, GLuint index, GLfloat* params) {
    Parameter(target, index, params, kEnvParameterLimit);
}

void glGetProgramLocalParameterdvARB(GLenum target, GLuint index, GLdouble* params) {
    Parameter(target, index, params, kLocalParameterLimit);
}

void glGetProgramLocalParameterfvARB(GLenum target, GLuint index, GLfloat* params) {
    Parameter(target, index, params, kLocalParameterLimit);
}

void glGetProgramivARB(GLenum target, GLenum pname, GLint* params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const int kind = KindOf(target);
    if (kind < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    GLint value = 0;
    const int word = LimitWord(pname);
    if (word >= 0) {
        value = static_cast<GLint>(Limit(context, kind, word));
    } else if (!ProgramCount(BoundProgram(context, kind), pname, kind, &value)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (params != nullptr) params[0] = value;
}

// The bound program's string, exactly its bytes (no NUL added); nothing is
// written for a program without one.
void glGetProgramStringARB(GLenum target, GLenum pname, void* string) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (KindOf(target) < 0 || pname != GL_PROGRAM_STRING_ARB) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const ArbProgram* program = BoundProgram(context, KindOf(target));
    if (string == nullptr || program == nullptr || program->source == nullptr) return;
    std::memcpy(string, program->source, program->sourceLength);
}

}  // namespace gl
