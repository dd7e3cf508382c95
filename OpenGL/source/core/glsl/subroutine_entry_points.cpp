// The subroutine entry points: the entry checks in their order, then the
// program's uniform manager answers or changes the stage's selections.
#include "OpenGL/source/core/glsl/subroutine_entry_points.h"

#include <GL/glext.h>

#include <iterator>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/program/uniform_queries.h"
#include "OpenGL/source/core/glsl/program_entry_checks.h"
#include "OpenGL/source/core/glsl/program_entry_points.h"
#include "gl/core/context_state_word.h"
#include "gl/core/current_context.h"
#include "hw/hw_draw.h"

using namespace program_entry;

namespace {

// The state the stage instances read to rewrite their subroutine buffers.
constexpr uint64_t kSubroutineSelectionBits = 0x80200000000000ull;

// A status of the uniform manager as an error; kSubroutineNoOutput leaves none.
void RecordStatus(GLContext* context, int32_t status) {
    if (status != 0 && status != kSubroutineNoOutput) {
        RecordGLError(context, static_cast<GLenum>(status));
    }
}

// The object of `name` if it is a program (null otherwise, no error).
ProgramObject* ProgramOrNull(GLContext* context, GLuint name) {
    ShaderProgramObject* object = ProgramNamespace::Lookup(context, name);
    if (object == nullptr || object->type != kProgramObjectType) return nullptr;
    return static_cast<ProgramObject*>(object);
}

bool IsLinked(const ProgramObject* program) {
    return program->linkStatus && program->uniformManager != nullptr;
}

// The linked program the active queries read, null after GL_INVALID_VALUE.
ProgramObject* LinkedProgram(GLContext* context, GLuint name) {
    ProgramObject* program = ProgramOrNull(context, name);
    if (program == nullptr || !IsLinked(program)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return nullptr;
    }
    return program;
}

// The active program's uniform manager for the selection commands, null
// after GL_INVALID_OPERATION; pending immediate primitives are drawn first.
UniformManager* ActiveUniforms(GLContext* context) {
    if (InsideBeginEnd(context)) return nullptr;
    ProgramObject* active = CurrentProgramManager::ActiveProgram(StateOf(context));
    if (active == nullptr || active->uniformManager == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    if ((context->stateWord & kStatePrimitivesPending) != 0) FlushImmediatePrimitives(context);
    return active->uniformManager;
}

bool NameAccepted(GLContext* context, const GLchar* name) {
    return name != nullptr && (IsCompatibilityProfile(context) || UniformNameSyntaxAccepted(name));
}

}  // namespace

int32_t SubroutineStageOf(GLenum shaderType) {
    // The program stage mapping sends every other type to the fragment stage.
    const int32_t stage = StageOfShaderType(shaderType);
    return stage == 4 && shaderType != GL_FRAGMENT_SHADER ? 0 : stage;
}

namespace gl_subroutine {

GLint glGetSubroutineUniformLocation(GLuint program, GLenum shadertype, const GLchar* name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return -1;
    ProgramObject* p = ProgramOrNull(context, program);
    if (p == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return -1;
    }
    if (!NameAccepted(context, name)) return -1;
    if (!IsLinked(p)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return -1;
    }
    return GetSubroutineUniformLocation(*p->uniformManager, SubroutineStageOf(shadertype), name);
}

GLuint glGetSubroutineIndex(GLuint program, GLenum shadertype, const GLchar* name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return GL_INVALID_INDEX;
    ProgramObject* p = ProgramOrNull(context, program);
    if (p == nullptr || !NameAccepted(context, name) || !IsLinked(p)) return GL_INVALID_INDEX;
    const int32_t index =
        GetSubroutineIndex(*p->uniformManager, SubroutineStageOf(shadertype), name);
    return index < 0 ? GL_INVALID_INDEX : static_cast<GLuint>(index);
}

void glGetActiveSubroutineUniformiv(GLuint program, GLenum shadertype, GLuint index, GLenum pname,
                                    GLint* values) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return;
    ProgramObject* p = LinkedProgram(context, program);
    if (p == nullptr) return;
    RecordStatus(context,
                 GetSubroutineUniformParameter(*p->uniformManager, SubroutineStageOf(shadertype),
                                               index, pname, values, nullptr));
}

void glGetActiveSubroutineUniformName(GLuint program, GLenum shadertype, GLuint index,
                                      GLsizei bufsize, GLsizei* length, GLchar* name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return;
    ProgramObject* p = LinkedProgram(context, program);
    if (p == nullptr) return;
    RecordStatus(context,
                 GetSubroutineUniformNameAt(*p->uniformManager, SubroutineStageOf(shadertype),
                                            index, bufsize, length, name));
}

void glGetActiveSubroutineName(GLuint program, GLenum shadertype, GLuint index, GLsizei bufsize,
                               GLsizei* length, GLchar* name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return;
    ProgramObject* p = LinkedProgram(context, program);
    if (p == nullptr) return;
    RecordStatus(context, GetSubroutineNameAt(*p->uniformManager, SubroutineStageOf(shadertype),
                                              index, bufsize, length, name));
}

void glUniformSubroutinesuiv(GLenum shadertype, GLsizei count, const GLuint* indices) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    UniformManager* uniforms = ActiveUniforms(context);
    if (uniforms == nullptr) return;
    const int32_t status =
        SetSubroutineSelections(*uniforms, SubroutineStageOf(shadertype), count, indices);
    RecordStatus(context, status);
    if (status == 0) context->stateWord |= kSubroutineSelectionBits;
}

void glGetUniformSubroutineuiv(GLenum shadertype, GLint location, GLuint* params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    UniformManager* uniforms = ActiveUniforms(context);
    if (uniforms == nullptr) return;
    RecordStatus(context, GetSubroutineSelection(*uniforms, SubroutineStageOf(shadertype), location,
                                                 params));
}

void glGetProgramStageiv(GLuint program, GLenum shadertype, GLenum pname, GLint* values) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return;
    ProgramObject* p = ProgramOrNull(context, program);
    if (p == nullptr) return;
    // A program that is not linked has no subroutines: it answers as an
    // empty one, so the caller never reads an unwritten value.
    const UniformManager empty;
    const UniformManager& uniforms = IsLinked(p) ? *p->uniformManager : empty;
    RecordStatus(context,
                 GetStageSubroutineParameter(uniforms, SubroutineStageOf(shadertype), pname, values));
}

}  // namespace gl_subroutine

namespace {

using namespace gl_subroutine;

// Sorted by name.
const NamedEntry kEntries[] = {
    {"glGetActiveSubroutineName", Entry(&glGetActiveSubroutineName)},
    {"glGetActiveSubroutineUniformName", Entry(&glGetActiveSubroutineUniformName)},
    {"glGetActiveSubroutineUniformiv", Entry(&glGetActiveSubroutineUniformiv)},
    {"glGetProgramStageiv", Entry(&glGetProgramStageiv)},
    {"glGetSubroutineIndex", Entry(&glGetSubroutineIndex)},
    {"glGetSubroutineUniformLocation", Entry(&glGetSubroutineUniformLocation)},
    {"glGetUniformSubroutineuiv", Entry(&glGetUniformSubroutineuiv)},
    {"glUniformSubroutinesuiv", Entry(&glUniformSubroutinesuiv)},
};

}  // namespace

void (*FindSubroutineEntryPoint(const char* name))() {
    return FindNamedEntry(std::begin(kEntries), std::end(kEntries), name);
}
