#include "OpenGL/source/core/glsl/program_objects.h"

#include <GL/glext.h>

#include "gl/draw/transform_feedback_varyings.h"

#include <algorithm>
#include <cstring>
#include <new>

ShaderObject::ShaderObject(uint32_t name, ObjectKindDescriptor* descriptor, GLenum shaderType)
    : ShaderProgramObject(kShaderObjectType, name, descriptor), shaderType(shaderType) {}

void ShaderObject::GetParameteriv(GLContext* context, GLenum pname, GLint* params) {
    if (pname == GL_SHADER_TYPE) {
        *params = static_cast<GLint>(shaderType);
        return;
    }
    ShaderProgramObject::GetParameteriv(context, pname, params);
}

void ShaderObject::GetParameterfv(GLContext* context, GLenum pname, GLfloat* params) {
    if (pname == GL_SHADER_TYPE) {
        *params = static_cast<GLfloat>(shaderType);
        return;
    }
    ShaderProgramObject::GetParameterfv(context, pname, params);
}

ProgramObject::ProgramObject(uint32_t name, ObjectKindDescriptor* descriptor)
    : ShaderProgramObject(kProgramObjectType, name, descriptor),
      stageInstances{},
      usesUniformBlocks(0),
      usesAtomicCounterBuffers(0),
      usesStorageBlocks(0) {}

bool ProgramObject::Attach(ShaderProgramObject* shader) {
    if (shader == nullptr || shader->IsProgram()) return false;
    if (std::find(attached.begin(), attached.end(), shader) != attached.end()) return false;
    try {
        attached.push_back(shader);
    } catch (const std::bad_alloc&) {
        return false;
    }
    ++shader->references;
    return true;
}

bool ProgramObject::Detach(GLContext* context, uint32_t shaderName) {
    return DetachByName(this, context, shaderName);
}

bool ProgramObject::IsProgram() const {
    return true;
}

void* CreateShaderObject(ObjectKindDescriptor* descriptor, GLContext*, uint32_t name,
                         GLenum shaderType) {
    return new (std::nothrow) ShaderObject(name, descriptor, shaderType);
}

void* CreateProgramObject(ObjectKindDescriptor* descriptor, GLContext*, uint32_t name) {
    auto* program = new (std::nothrow) ProgramObject(name, descriptor);
    if (program == nullptr) return nullptr;
    program->programXfb = CreateProgramXfb(program);
    if (program->programXfb == nullptr) {
        delete program;
        return nullptr;
    }
    return program;
}

void DestroyShaderProgramObject(GLContext* context, void* object) {
    auto* record = static_cast<ShaderProgramObject*>(object);
    if (record == nullptr) return;
    ShaderProgramObject::DetachAll(record, context);
    if (record->IsProgram()) {
        auto* program = static_cast<ProgramObject*>(record);
        DestroyProgramXfb(program->programXfb);
        program->programXfb = nullptr;
    }
    delete record;
}
