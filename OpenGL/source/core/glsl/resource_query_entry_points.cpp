// The program interface entry points: the program name check every one of
// them begins with, then the program's interface lists answer.
#include "OpenGL/source/core/glsl/resource_query_entry_points.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <iterator>

#include "OpenGL/source/core/glsl/program_entry_checks.h"
#include "OpenGL/source/core/glsl/program_entry_points.h"
#include "gl/core/current_context.h"

using namespace program_entry;

namespace {

// The program of an interface query, null after the check's error: a shader
// the application made is a bad operation; no object, a shader the linker
// made or any other kind a bad value.
ProgramObject* QueriedProgram(GLContext* context, GLuint program) {
    ShaderProgramObject* object = ProgramNamespace::Lookup(context, program);
    if (InsideBeginEnd(context)) return nullptr;
    if (object != nullptr && object->type == kProgramObjectType) {
        return static_cast<ProgramObject*>(object);
    }
    RecordGLError(context, IsVisibleShader(object) ? GL_INVALID_OPERATION : GL_INVALID_VALUE);
    return nullptr;
}

// The program of a location query: linked, else GL_INVALID_OPERATION.
ProgramObject* LinkedQueriedProgram(GLContext* context, GLuint program) {
    ProgramObject* p = QueriedProgram(context, program);
    if (p != nullptr && !p->linkStatus) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    return p;
}

void Record(GLContext* context, GLenum status) {
    if (status != 0) RecordGLError(context, status);
}

}  // namespace

namespace gl_resource_query {

void glGetProgramInterfaceiv(GLuint program, GLenum programInterface, GLenum pname, GLint* params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    ProgramObject* p = QueriedProgram(context, program);
    if (p == nullptr) return;
    Record(context, p->GetInterfaceParameter(context, programInterface, pname, params));
}

void glGetProgramResourceName(GLuint program, GLenum programInterface, GLuint index,
                              GLsizei bufSize, GLsizei* length, GLchar* name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    ProgramObject* p = QueriedProgram(context, program);
    if (p == nullptr || bufSize == 0) return;
    if (bufSize < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    Record(context, p->GetResourceName(context, programInterface, index, bufSize, length, name));
}

void glGetProgramResourceiv(GLuint program, GLenum programInterface, GLuint index,
                            GLsizei propCount, const GLenum* props, GLsizei bufSize,
                            GLsizei* length, GLint* params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    ProgramObject* p = QueriedProgram(context, program);
    if (p == nullptr) return;
    Record(context, p->GetResourceProperties(context, programInterface, index, propCount, props,
                                             bufSize, length, params));
}

GLuint glGetProgramResourceIndex(GLuint program, GLenum programInterface, const GLchar* name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return GL_INVALID_INDEX;
    ProgramObject* p = QueriedProgram(context, program);
    if (p == nullptr) return GL_INVALID_INDEX;
    return static_cast<GLuint>(p->GetResourceIndex(context, programInterface, name));
}

GLint glGetProgramResourceLocation(GLuint program, GLenum programInterface, const GLchar* name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return -1;
    ProgramObject* p = LinkedQueriedProgram(context, program);
    if (p == nullptr) return -1;
    return p->GetResourceLocation(context, programInterface, name);
}

GLint glGetProgramResourceLocationIndex(GLuint program, GLenum programInterface,
                                        const GLchar* name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return -1;
    ProgramObject* p = LinkedQueriedProgram(context, program);
    if (p == nullptr) return -1;
    if (name == nullptr || !UniformNameSyntaxAccepted(name)) return -1;
    if (programInterface != GL_PROGRAM_OUTPUT) {
        RecordGLError(context, GL_INVALID_ENUM);
        return -1;
    }
    constexpr int32_t kFragmentStage = 4;
    if (p->LastStage() != kFragmentStage) return -1;
    return p->fragDataLocations.GetIndex(name);
}

}  // namespace gl_resource_query

namespace {

using namespace gl_resource_query;

// Sorted by name.
const NamedEntry kEntries[] = {
    {"glGetProgramInterfaceiv", Entry(&glGetProgramInterfaceiv)},
    {"glGetProgramResourceIndex", Entry(&glGetProgramResourceIndex)},
    {"glGetProgramResourceLocation", Entry(&glGetProgramResourceLocation)},
    {"glGetProgramResourceLocationIndex", Entry(&glGetProgramResourceLocationIndex)},
    {"glGetProgramResourceName", Entry(&glGetProgramResourceName)},
    {"glGetProgramResourceiv", Entry(&glGetProgramResourceiv)},
};

}  // namespace

void (*FindResourceQueryEntryPoint(const char* name))() {
    return FindNamedEntry(std::begin(kEntries), std::end(kEntries), name);
}
