// The shader operations below the GL entry points: sources, compile,
// glCreateShader and glCreateShaderProgramv.
#include <GL/gl.h>
#include <GL/glext.h>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "gl/core/debug_output.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/program_namespace.h"

namespace {

// The shader of a name, or null after recording the error for an unknown
// name (GL_INVALID_VALUE) or another kind (GL_INVALID_OPERATION).
ShaderObject* LookupShader(GLContext* context, uint32_t name) {
    ShaderProgramObject* object = ProgramNamespace::Lookup(context, name);
    if (object == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return nullptr;
    }
    if (object->type != kShaderObjectType) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    return static_cast<ShaderObject*>(object);
}

// The object's label, never null.
const char* LabelOf(GLContext* context, uint32_t name) {
    const char* label = GetProgramObjectLabel(context, name);
    return label != nullptr ? label : "";
}

}  // namespace

void ShaderSourceWithContext(GLContext* context, uint32_t name, GLsizei count,
                             const GLchar* const* strings, const GLint* lengths) {
    DriverLockGuard guard;
    ShaderProgramObject* object = ProgramNamespace::Lookup(context, name);
    if (object == nullptr || count < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (object->type != kShaderObjectType) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (!static_cast<ShaderObject*>(object)->SetSource(count, strings, lengths)) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
    }
}

void GetShaderSourceWithContext(GLContext* context, uint32_t name, GLsizei bufSize, GLsizei* length,
                                GLchar* buffer) {
    DriverLockGuard guard;
    ShaderProgramObject* object = ProgramNamespace::Lookup(context, name);
    if (buffer == nullptr || bufSize <= 0 || object == nullptr ||
        object->type != kShaderObjectType || object->internal) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    static_cast<ShaderObject*>(object)->GetSource(bufSize, length, buffer);
}

void CompileShaderWithContext(GLContext* context, GlslHost* host, uint32_t name) {
    ShaderObject* shader;
    {
        DriverLockGuard guard;
        shader = LookupShader(context, name);
    }
    if (shader == nullptr) return;
    const CompileContext compile{host, &context->glslCompiler, nullptr};
    const int result = shader->Compile(compile);
    DebugOutputState* debug = &context->debugOutput;
    if (!debug->enabled) return;
    if (result == kCompileSuccess && shader->warningCount > 0) {
        InsertDebugMessageV(
            debug, context, kDebugSourceShaderCompiler, kDebugTypeOther, 0, kDebugSeverityMedium,
            "GLSL compile warning(s) for shader %d, \"%s\": %s", static_cast<int>(name),
            LabelOf(context, name), shader->infoLog.text.c_str());
    } else if (result != kCompileSuccess) {
        InsertDebugMessageV(debug, context, kDebugSourceShaderCompiler, kDebugTypeError, 0,
                            kDebugSeverityHigh, "GLSL compile failed for shader %d, \"%s\": %s",
                            static_cast<int>(name), LabelOf(context, name),
                            shader->infoLog.text.c_str());
    }
}

uint32_t CreateShaderWithContext(GLContext* context, GLenum type) {
    switch (type) {
        case GL_FRAGMENT_SHADER:
        case GL_VERTEX_SHADER:
        case GL_GEOMETRY_SHADER:
        case GL_TESS_EVALUATION_SHADER:
        case GL_TESS_CONTROL_SHADER:
        case GL_COMPUTE_SHADER:
            return ProgramNamespace::CreateShader(context, type);
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return 0;
    }
}

uint32_t CreateShaderProgramWithContext(GLContext* context, GlslHost* host,
                                        const StageCompileTables& tables, GLenum type,
                                        GLsizei count, const GLchar* const* strings) {
    const uint32_t program = ProgramNamespace::CreateProgram(context, GL_PROGRAM_OBJECT_ARB);
    if (program == 0) return 0;
    const uint32_t shader = CreateShaderWithContext(context, type);
    if (shader == 0) {
        ProgramNamespace::DeleteObject(context, program);
        return 0;
    }
    ShaderSourceWithContext(context, shader, count, strings, nullptr);
    CompileShaderWithContext(context, host, shader);
    auto* object = static_cast<ShaderObject*>(ProgramNamespace::Lookup(context, shader));
    auto* target = static_cast<ProgramObject*>(ProgramNamespace::Lookup(context, program));
    if (object != nullptr && target != nullptr) {
        GLint compiled = GL_FALSE;
        object->QueryParameteriv(GL_COMPILE_STATUS, &compiled);
        if (compiled) {
            ProgramNamespace::AttachShader(context, program, shader);
            target->separable = 1;
            CurrentProgramManager::LinkProgram(context, program, host, tables);
            ProgramNamespace::DetachShader(context, program, shader);
        } else {
            target->AppendShaderInfoLog(context, shader);
        }
    }
    ProgramNamespace::DeleteObject(context, shader);
    return program;
}
