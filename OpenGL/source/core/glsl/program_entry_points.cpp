// The GL entry points of shader and program objects and of the current
// program: thin fronts that take the current context, check in the fixed
// order (glBegin/glEnd where tested, the name, the object kind, the other
// arguments) and hand the work to the namespace and object workers.
#include "OpenGL/source/core/glsl/program_entry_points.h"

#include <GL/glext.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <string>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/frontend/glsl_host.h"
#include "OpenGL/source/core/glsl/io_binding_entry_points.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/pipeline_objects.h"
#include "OpenGL/source/core/glsl/program/precision_table.h"
#include "OpenGL/source/core/glsl/program_context_records.h"
#include "OpenGL/source/core/glsl/program_entry_checks.h"
#include "OpenGL/source/core/glsl/resource_query_entry_points.h"
#include "OpenGL/source/core/glsl/subroutine_entry_points.h"
#include "OpenGL/source/core/glsl/uniform_entry_points.h"
#include "OpenGL/source/core/glsl/uniform_query_entry_points.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/program_namespace.h"
#include "gl/core/shader_program_object.h"

using namespace program_entry;

namespace {

// The context's GLSL host, or null after GL_OUT_OF_MEMORY (none installed).
GlslHost* HostOf(GLContext* context, const StageCompileTables** tables = nullptr) {
    ProgramCompileInputs inputs{};
    if (!CurrentProgramManager::CompileInputs(context, &inputs)) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return nullptr;
    }
    if (tables != nullptr) *tables = inputs.tables;
    return inputs.host;
}

// The context-less deletion's own per-thread context; nothing stores one.
thread_local GLContext* t_deletionContext = nullptr;

}  // namespace

GLint UniformLocationOf(UniformManager& manager, const char* name) {
    const GLint direct = manager.GetUniformLocation(name);
    if (direct != -1) return direct;
    const char* open = std::strrchr(name, '[');
    const size_t length = std::strlen(name);
    if (open == nullptr || open == name || name[length - 1] != ']') return -1;
    int64_t element = 0;
    const char* digit = open + 1;
    if (*digit == ']') return -1;
    for (; *digit != ']'; ++digit) {
        if (*digit < '0' || *digit > '9' || element > INT32_MAX) return -1;
        element = element * 10 + (*digit - '0');
    }
    const GLint first = manager.GetUniformLocation(std::string(name, open));
    const UniformRecord* record = manager.Record(first);
    if (record == nullptr || !record->isArray || element >= record->ActiveElements()) return -1;
    return first + static_cast<GLint>(element);
}

bool UniformNameSyntaxAccepted(const char* name) {
    if (std::strpbrk(name, " \t\n") != nullptr) return false;
    const char* bracket = std::strchr(name, '[');
    if (bracket == nullptr) return true;
    const char next = bracket[1];
    return (next >= '1' && next <= '9') || (next == '0' && bracket[2] == ']');
}

void DeleteObjectWithoutContext(GLuint object) {
    if (GLContext* context = t_deletionContext) ProgramNamespace::DeleteObject(context, object);
}

namespace gl_program {

// Shader objects.

GLuint glCreateShader(GLenum type) {
    GLContext* context = GetCurrentContext();
    return context != nullptr ? CreateShaderWithContext(context, type) : 0;
}

void glShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings,
                    const GLint* lengths) {
    if (GLContext* context = GetCurrentContext()) {
        ShaderSourceWithContext(context, shader, count, strings, lengths);
    }
}

void glCompileShader(GLuint shader) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (GlslHost* host = HostOf(context)) CompileShaderWithContext(context, host, shader);
}

void glDeleteShader(GLuint shader) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || shader == 0) return;
    if (IsVisibleShader(ProgramNamespace::Lookup(context, shader))) {
        ProgramNamespace::DeleteObject(context, shader);
    } else {
        RecordGLError(context, GL_INVALID_VALUE);
    }
}

GLboolean glIsShader(GLuint shader) {
    GLContext* context = GetCurrentContext();
    return context != nullptr && IsVisibleShader(ProgramNamespace::Lookup(context, shader))
               ? GL_TRUE
               : GL_FALSE;
}

void glGetShaderInfoLog(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || Expect(context, shader, kShaderObjectType, true) == nullptr) return;
    ProgramNamespace::GetInfoLog(context, shader, bufSize, length, infoLog);
}

void glGetShaderSource(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* source) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || Expect(context, shader, kShaderObjectType, true) == nullptr) return;
    GetShaderSourceWithContext(context, shader, bufSize, length, source);
}

void glReleaseShaderCompiler() {}

void glShaderBinary(GLsizei, const GLuint*, GLenum, const void*, GLsizei) {
    // No shader binary format is offered.
    if (GLContext* context = GetCurrentContext()) RecordGLError(context, GL_INVALID_ENUM);
}

void glGetShaderPrecisionFormat(GLenum shaderType, GLenum precisionType, GLint* range,
                                GLint* precision) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    int32_t answeredRange[2] = {};
    int32_t answeredPrecision = 0;
    if (GetShaderPrecisionFormat(context, shaderType, precisionType, answeredRange,
                                 &answeredPrecision) == 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (range != nullptr) std::copy(std::begin(answeredRange), std::end(answeredRange), range);
    if (precision != nullptr) *precision = answeredPrecision;
}

// The ARB_shader_objects forms: straight to the namespace workers.

void glAttachObjectARB(GLhandleARB container, GLhandleARB object) {
    if (GLContext* context = GetCurrentContext()) {
        ProgramNamespace::AttachShader(context, container, object);
    }
}

void glDeleteObjectARB(GLhandleARB object) {
    if (GLContext* context = GetCurrentContext()) ProgramNamespace::DeleteObject(context, object);
}

void glDetachObjectARB(GLhandleARB container, GLhandleARB attached) {
    if (GLContext* context = GetCurrentContext()) {
        ProgramNamespace::DetachShader(context, container, attached);
    }
}

void glGetAttachedObjectsARB(GLhandleARB container, GLsizei maxCount, GLsizei* count,
                             GLhandleARB* objects) {
    if (GLContext* context = GetCurrentContext()) {
        ProgramNamespace::GetAttachedShaders(context, container, maxCount, count, objects);
    }
}

void glGetInfoLogARB(GLhandleARB object, GLsizei maxLength, GLsizei* length, GLcharARB* infoLog) {
    if (GLContext* context = GetCurrentContext()) {
        ProgramNamespace::GetInfoLog(context, object, maxLength, length, infoLog);
    }
}

GLhandleARB glGetHandleARB(GLenum pname) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || pname != GL_PROGRAM_OBJECT_ARB || StateOf(context) == nullptr) {
        return 0;
    }
    const ShaderProgramObject* current = CurrentProgramManager::Current(StateOf(context));
    return current != nullptr ? current->name : 0;
}

// Program objects.

GLuint glCreateProgram() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return 0;
    return ProgramNamespace::CreateProgram(context, GL_PROGRAM_OBJECT_ARB);
}

void glAttachShader(GLuint program, GLuint shader) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return;
    ProgramObject* target = ExpectProgram(context, program);
    if (target == nullptr) return;
    auto* object = static_cast<ShaderObject*>(Expect(context, shader, kShaderObjectType));
    if (object == nullptr) return;
    // OpenGL ES allows one shader of each type in a program.
    if (context->request.es != 0 && target->HasAttachedShaderOfType(object->shaderType)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    ProgramNamespace::AttachShader(context, program, shader);
}

void glDetachShader(GLuint program, GLuint shader) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context) ||
        ExpectProgram(context, program) == nullptr ||
        Expect(context, shader, kShaderObjectType) == nullptr) {
        return;
    }
    ProgramNamespace::DetachShader(context, program, shader);
}

void glDeleteProgram(GLuint program) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context) || program == 0) return;
    const ShaderProgramObject* object = ProgramNamespace::Lookup(context, program);
    if (object != nullptr && object->type == kProgramObjectType) {
        ProgramNamespace::DeleteObject(context, program);
    } else {
        RecordGLError(context, GL_INVALID_VALUE);
    }
}

void glValidateProgram(GLuint program) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return;
    if (ProgramObject* object = ExpectProgram(context, program)) object->ValidateForGL(context);
}

GLboolean glIsProgram(GLuint program) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return GL_FALSE;
    const ShaderProgramObject* object = ProgramNamespace::Lookup(context, program);
    return object != nullptr && object->type == kProgramObjectType ? GL_TRUE : GL_FALSE;
}

void glGetProgramInfoLog(GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context) ||
        ExpectProgram(context, program) == nullptr) {
        return;
    }
    ProgramNamespace::GetInfoLog(context, program, bufSize, length, infoLog);
}

void glGetAttachedShaders(GLuint program, GLsizei maxCount, GLsizei* count, GLuint* shaders) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context) ||
        ExpectProgram(context, program) == nullptr) {
        return;
    }
    ProgramNamespace::GetAttachedShaders(context, program, maxCount, count, shaders);
}

void glLinkProgram(GLuint program) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return;
    CurrentProgramManager::LinkProgram(context, program);
}

void glUseProgram(GLuint program) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return;
    CurrentProgramManager::UseProgramName(context, program);
}

void glProgramBinary(GLuint program, GLenum format, const void* binary, GLsizei length) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (!CurrentProgramManager::IsBinaryFormatSupported(format)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (ExpectProgram(context, program) == nullptr) return;
    CurrentProgramManager::LoadProgramBinary(context, program, format, binary, length);
}

void glGetProgramBinary(GLuint program, GLsizei bufSize, GLsizei* length, GLenum* format,
                        void* binary) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    ProgramObject* object = ExpectProgram(context, program);
    if (object == nullptr) return;
    if (bufSize < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (!object->linkStatus) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    object->Revalidate(context);
    const uint64_t size = object->GetBinaryLength(context);
    if (size > static_cast<uint64_t>(bufSize) || binary == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    GLenum written = 0;
    if (!object->GetBinary(context, size, &written, binary)) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    if (format != nullptr) *format = written;
    if (length != nullptr) *length = static_cast<GLsizei>(size);
}

void glProgramParameteri(GLuint program, GLenum pname, GLint value) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (ProgramObject* object = ExpectProgram(context, program)) {
        object->SetParameter(context, pname, value);
    }
}

// Parameter queries: the object answers under the namespace lock.

void glGetShaderiv(GLuint shader, GLenum pname, GLint* params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    DriverLockGuard guard;
    if (ShaderProgramObject* object = Expect(context, shader, kShaderObjectType, true)) {
        object->GetParameteriv(context, pname, params);
    }
}

void glGetProgramiv(GLuint program, GLenum pname, GLint* params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return;
    DriverLockGuard guard;
    if (ShaderProgramObject* object = ExpectProgram(context, program)) {
        object->GetParameteriv(context, pname, params);
    }
}

void glGetObjectParameterivARB(GLhandleARB object, GLenum pname, GLint* params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    DriverLockGuard guard;
    ShaderProgramObject* found = ProgramNamespace::Lookup(context, object);
    if (found == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    found->GetParameteriv(context, pname, params);
}

void glGetObjectParameterfvARB(GLhandleARB object, GLenum pname, GLfloat* params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    DriverLockGuard guard;
    ShaderProgramObject* found = ProgramNamespace::Lookup(context, object);
    if (found == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    found->GetParameterfv(context, pname, params);
}

// Uniform locations.

GLint glGetUniformLocation(GLuint program, const GLchar* name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return -1;
    ProgramObject* object = ExpectProgram(context, program);
    if (object == nullptr) return -1;
    if (!object->linkStatus) {
        const char* label = GetProgramObjectLabel(context, program);
        RecordGLErrorFormatted(context, GL_INVALID_OPERATION,
                               "glGetUniformLocation- program %d, \"%s\" is not linked",
                               static_cast<int>(program), label != nullptr ? label : "");
        return -1;
    }
    if (name == nullptr || object->uniformManager == nullptr) return -1;
    if (!IsCompatibilityProfile(context) && !UniformNameSyntaxAccepted(name)) {
        return -1;
    }
    return UniformLocationOf(*object->uniformManager, name);
}

// glCreateShaderProgramv.

GLuint glCreateShaderProgramv(GLenum type, GLsizei count, const GLchar* const* strings) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return 0;
    const StageCompileTables* tables = nullptr;
    GlslHost* host = HostOf(context, &tables);
    if (host == nullptr) return 0;
    return CreateShaderProgramWithContext(context, host, *tables, type, count, strings);
}

}  // namespace gl_program

namespace {

// Sorted by name.
const NamedEntry kEntries[] = {
    {"glAttachObjectARB", Entry(&gl_program::glAttachObjectARB)},
    {"glAttachShader", Entry(&gl_program::glAttachShader)},
    {"glCompileShader", Entry(&gl_program::glCompileShader)},
    {"glCompileShaderARB", Entry(&gl_program::glCompileShader)},
    {"glCreateProgram", Entry(&gl_program::glCreateProgram)},
    {"glCreateProgramObjectARB", Entry(&gl_program::glCreateProgram)},
    {"glCreateShader", Entry(&gl_program::glCreateShader)},
    {"glCreateShaderObjectARB", Entry(&gl_program::glCreateShader)},
    {"glCreateShaderProgramv", Entry(&gl_program::glCreateShaderProgramv)},
    {"glCreateShaderProgramvEXT", Entry(&gl_program::glCreateShaderProgramv)},
    {"glDeleteObjectARB", Entry(&gl_program::glDeleteObjectARB)},
    {"glDeleteProgram", Entry(&gl_program::glDeleteProgram)},
    {"glDeleteShader", Entry(&gl_program::glDeleteShader)},
    {"glDetachObjectARB", Entry(&gl_program::glDetachObjectARB)},
    {"glDetachShader", Entry(&gl_program::glDetachShader)},
    {"glGetAttachedObjectsARB", Entry(&gl_program::glGetAttachedObjectsARB)},
    {"glGetAttachedShaders", Entry(&gl_program::glGetAttachedShaders)},
    {"glGetHandleARB", Entry(&gl_program::glGetHandleARB)},
    {"glGetInfoLogARB", Entry(&gl_program::glGetInfoLogARB)},
    {"glGetObjectParameterfvARB", Entry(&gl_program::glGetObjectParameterfvARB)},
    {"glGetObjectParameterivARB", Entry(&gl_program::glGetObjectParameterivARB)},
    {"glGetProgramBinary", Entry(&gl_program::glGetProgramBinary)},
    {"glGetProgramBinaryOES", Entry(&gl_program::glGetProgramBinary)},
    {"glGetProgramInfoLog", Entry(&gl_program::glGetProgramInfoLog)},
    {"glGetProgramiv", Entry(&gl_program::glGetProgramiv)},
    {"glGetShaderInfoLog", Entry(&gl_program::glGetShaderInfoLog)},
    {"glGetShaderPrecisionFormat", Entry(&gl_program::glGetShaderPrecisionFormat)},
    {"glGetShaderSource", Entry(&gl_program::glGetShaderSource)},
    {"glGetShaderSourceARB", Entry(&gl_program::glGetShaderSource)},
    {"glGetShaderiv", Entry(&gl_program::glGetShaderiv)},
    {"glGetUniformLocation", Entry(&gl_program::glGetUniformLocation)},
    {"glGetUniformLocationARB", Entry(&gl_program::glGetUniformLocation)},
    {"glIsProgram", Entry(&gl_program::glIsProgram)},
    {"glIsShader", Entry(&gl_program::glIsShader)},
    {"glLinkProgram", Entry(&gl_program::glLinkProgram)},
    {"glLinkProgramARB", Entry(&gl_program::glLinkProgram)},
    {"glProgramBinary", Entry(&gl_program::glProgramBinary)},
    {"glProgramBinaryOES", Entry(&gl_program::glProgramBinary)},
    {"glProgramParameteri", Entry(&gl_program::glProgramParameteri)},
    {"glProgramParameteriARB", Entry(&gl_program::glProgramParameteri)},
    {"glProgramParameteriEXT", Entry(&gl_program::glProgramParameteri)},
    {"glReleaseShaderCompiler", Entry(&gl_program::glReleaseShaderCompiler)},
    {"glShaderBinary", Entry(&gl_program::glShaderBinary)},
    {"glShaderSource", Entry(&gl_program::glShaderSource)},
    {"glShaderSourceARB", Entry(&gl_program::glShaderSource)},
    {"glUseProgram", Entry(&gl_program::glUseProgram)},
    {"glUseProgramObjectARB", Entry(&gl_program::glUseProgram)},
    {"glValidateProgram", Entry(&gl_program::glValidateProgram)},
    {"glValidateProgramARB", Entry(&gl_program::glValidateProgram)},
};

}  // namespace

void (*FindProgramEntryPoint(const char* name))() {
    if (auto entry = FindNamedEntry(std::begin(kEntries), std::end(kEntries), name)) return entry;
    if (auto entry = FindUniformQueryEntryPoint(name)) return entry;
    if (auto entry = FindSubroutineEntryPoint(name)) return entry;
    if (auto entry = FindIoBindingEntryPoint(name)) return entry;
    if (auto entry = FindResourceQueryEntryPoint(name)) return entry;
    if (auto entry = FindPipelineEntryPoint(name)) return entry;
    return FindUniformEntryPoint(name);
}
