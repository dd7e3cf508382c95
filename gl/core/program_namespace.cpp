#include "gl/core/program_namespace.h"

#include <GL/glext.h>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/core/shader_program_object.h"

namespace {

void ReleaseProgramObject(GLContext* context, void* object) {
    ShaderProgramObject::Release(static_cast<ShaderProgramObject*>(object), context);
}

char** ProgramObjectLabelSlot(void* object) {
    return &static_cast<ShaderProgramObject*>(object)->label;
}

constexpr ObjectNamespaceKind kProgramKind = {ReleaseProgramObject, ProgramObjectLabelSlot};

struct CreationType {
    GLenum type;
    ObjectKindDescriptor* (*descriptor)();
    uint8_t inEs;  // 0 never, 1 always, 2 only in OpenGL ES 3.1 contexts
};

constexpr CreationType kCreationTypes[] = {
    {GL_PROGRAM_OBJECT_ARB, GetProgramKind, 1},
    {GL_FRAGMENT_SHADER, GetFragmentShaderKind, 1},
    {GL_VERTEX_SHADER, GetVertexShaderKind, 1},
    {GL_GEOMETRY_SHADER, GetGeometryShaderKind, 0},
    {GL_TESS_EVALUATION_SHADER, GetTessEvaluationShaderKind, 0},
    {GL_TESS_CONTROL_SHADER, GetTessControlShaderKind, 0},
    {GL_COMPUTE_SHADER, GetComputeShaderKind, 2},
};

const CreationType* FindCreationType(GLenum type) {
    for (const CreationType& entry : kCreationTypes) {
        if (entry.type == type) return &entry;
    }
    return nullptr;
}

}  // namespace

const ObjectNamespaceKind& ProgramNamespaceKind() {
    return kProgramKind;
}

ObjectNamespace* ProgramNamespaceOf(const GLContext* context) {
    return static_cast<ObjectNamespace*>(context->programNamespaceHolder);
}

ObjectNamespace* ProgramNamespace::Create(uint32_t directSize, GLContext* context) {
    ObjectNamespace* ns = ObjectNamespace::Create(&kProgramKind, directSize);
    context->programNamespaceHolder = ns;
    if (ns == nullptr) RecordGLError(context, GL_OUT_OF_MEMORY);
    return ns;
}

void ProgramNamespace::ReleaseHolder(GLContext* context) {
    ObjectNamespace::Release(ProgramNamespaceOf(context), context);
    context->programNamespaceHolder = nullptr;
}

void ProgramNamespace::Share(GLContext* source, GLContext* context) {
    ObjectNamespace* shared = ProgramNamespaceOf(source);
    if (shared == nullptr || shared == ProgramNamespaceOf(context)) return;
    ObjectNamespace::Share(shared);
    ObjectNamespace::Release(ProgramNamespaceOf(context), context);
    context->programNamespaceHolder = shared;
}

uint32_t ProgramNamespace::CreateProgram(GLContext* context, GLenum type) {
    ObjectNamespace* ns = ProgramNamespaceOf(context);
    if (ns == nullptr) return 0;
    RecursiveLockGuard guard(ns->lock);
    const uint32_t name = ObjectNamespace::GenNames(ns, 1);
    if (name == 0) return 0;
    if (CreateObject(context, type, name) != name) {
        ObjectNamespace::DeleteNames(ns, context, name, 1);
        return 0;
    }
    return name;
}

uint32_t ProgramNamespace::CreateShader(GLContext* context, GLenum type) {
    return CreateProgram(context, type);
}

uint32_t ProgramNamespace::CreateObject(GLContext* context, GLenum type, uint32_t name) {
    ObjectNamespace* ns = ProgramNamespaceOf(context);
    if (ns == nullptr) return 0;
    const CreationType* entry = FindCreationType(type);
    if (context->request.es != 0) {
        const bool offered =
            entry != nullptr && (entry->inEs == 1 || (entry->inEs == 2 && context->request.es31));
        if (!offered) {
            RecordGLError(context, GL_INVALID_ENUM);
            return 0;
        }
    } else if (entry == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return 0;
    }
    RecursiveLockGuard guard(ns->lock);
    ObjectNamespace::InsertNew(ns, context, entry->descriptor(), name);
    auto* object = static_cast<ShaderProgramObject*>(ObjectNamespace::Lookup(ns, name));
    if (object == nullptr) return 0;
    object->nameSpace = ns;
    return name;
}

void ProgramNamespace::DeleteObject(GLContext* context, uint32_t name) {
    ObjectNamespace* ns = ProgramNamespaceOf(context);
    if (name == 0 || ns == nullptr) return;
    RecursiveLockGuard guard(ns->lock);
    auto* object = static_cast<ShaderProgramObject*>(ObjectNamespace::Lookup(ns, name));
    if (object == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    object->deleteStatus = 1;
    if (object->references == 1) {
        const bool program = object->IsProgram();
        ObjectNamespace::DeleteNames(ns, context, name, 1);
        if (program) ForgetCurrentProgramName(context, name);
    }
}

ShaderProgramObject* ProgramNamespace::Lookup(GLContext* context, uint32_t name) {
    ObjectNamespace* ns = ProgramNamespaceOf(context);
    if (ns == nullptr) return nullptr;
    return static_cast<ShaderProgramObject*>(ObjectNamespace::Lookup(ns, name));
}

void ProgramNamespace::AttachShader(GLContext* context, uint32_t program, uint32_t shader) {
    DriverLockGuard guard;
    ShaderProgramObject* target = Lookup(context, program);
    ShaderProgramObject* attached = Lookup(context, shader);
    if (target == nullptr || attached == nullptr || !target->Attach(attached)) {
        RecordGLError(context, GL_INVALID_OPERATION);
    }
}

void ProgramNamespace::DetachShader(GLContext* context, uint32_t program, uint32_t shader) {
    DriverLockGuard guard;
    ShaderProgramObject* target = Lookup(context, program);
    ShaderProgramObject* detached = Lookup(context, shader);
    if (target == nullptr || detached == nullptr || !target->Detach(context, shader)) {
        RecordGLError(context, GL_INVALID_OPERATION);
    }
}

void ProgramNamespace::GetAttachedShaders(GLContext* context, uint32_t program, GLsizei maxCount,
                                          GLsizei* count, GLuint* shaders) {
    DriverLockGuard guard;
    ShaderProgramObject* target = Lookup(context, program);
    if (target == nullptr || !target->IsProgram()) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (maxCount < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    GLsizei written = 0;
    for (const ShaderProgramObject* shader : target->attached) {
        if (written >= maxCount) break;
        if (shader->internal != 0) continue;
        if (shaders != nullptr) shaders[written] = shader->name;
        ++written;
    }
    if (count != nullptr) *count = written;
}

void ProgramNamespace::GetInfoLog(GLContext* context, uint32_t name, GLsizei bufSize,
                                  GLsizei* length, GLchar* infoLog) {
    DriverLockGuard guard;
    ShaderProgramObject* object = Lookup(context, name);
    if (object == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    ShaderProgramObject::CopyInfoLog(object, context, bufSize, length, infoLog);
}

const char* GetProgramObjectLabel(GLContext* context, uint32_t name) {
    ObjectNamespace* ns = ProgramNamespaceOf(context);
    return ns == nullptr ? nullptr : ObjectNamespace::GetLabel(ns, name);
}

bool SetProgramObjectLabel(GLContext* context, uint32_t name, char* text) {
    ObjectNamespace* ns = ProgramNamespaceOf(context);
    return ns != nullptr && ObjectNamespace::SetLabel(ns, name, text);
}

void ForgetCurrentProgramName(GLContext* context, uint32_t name) {
    if (context == nullptr) return;
    CurrentProgramManager::EraseName(
        static_cast<CurrentProgramState*>(context->currentProgramState), name);
}
