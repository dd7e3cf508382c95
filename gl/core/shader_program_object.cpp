#include "gl/core/shader_program_object.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/core/program_namespace.h"
#include "os/allocation.h"

ShaderProgramObject::ShaderProgramObject(uint32_t type, uint32_t name,
                                         ObjectKindDescriptor* descriptor)
    : type(type),
      internal(0),
      deleteStatus(0),
      name(name),
      descriptor(descriptor),
      references(1),
      label(nullptr),
      nameSpace(nullptr) {
    verboseLog.withCategory = verboseLog.withLocation = true;
}

ShaderProgramObject::~ShaderProgramObject() {
    FreeMemory(label);
}

void* ShaderProgramObject::operator new(size_t size, const std::nothrow_t&) noexcept {
    return AllocateMemoryNoThrow(size, kNoThrow);
}

void ShaderProgramObject::operator delete(void* block) noexcept {
    FreeMemory(block);
}

void ShaderProgramObject::operator delete(void* block, const std::nothrow_t&) noexcept {
    FreeMemory(block);
}

bool ShaderProgramObject::Attach(ShaderProgramObject*) {
    return false;
}

bool ShaderProgramObject::Detach(GLContext*, uint32_t) {
    return false;
}

bool ShaderProgramObject::IsProgram() const {
    return false;
}

void ShaderProgramObject::GetParameteriv(GLContext* context, GLenum pname, GLint* params) {
    switch (pname) {
        case GL_OBJECT_TYPE_ARB:
            *params = static_cast<GLint>(type);
            return;
        case GL_DELETE_STATUS:
            *params = deleteStatus ? GL_TRUE : GL_FALSE;
            return;
        case GL_INFO_LOG_LENGTH:
            *params = type == kPipelineObjectType && infoLog.text.empty()
                          ? 0
                          : static_cast<GLint>(infoLog.text.size() + 1);
            return;
        case GL_ATTACHED_SHADERS:
            *params = VisibleAttachedCount();
            return;
        default:
            RecordGLError(context, GL_INVALID_OPERATION);
    }
}

void ShaderProgramObject::GetParameterfv(GLContext* context, GLenum pname, GLfloat* params) {
    GLint value = 0;
    switch (pname) {
        case GL_OBJECT_TYPE_ARB:
        case GL_DELETE_STATUS:
        case GL_INFO_LOG_LENGTH:
        case GL_ATTACHED_SHADERS:
            GetParameteriv(context, pname, &value);
            *params = static_cast<GLfloat>(value);
            return;
        default:
            RecordGLError(context, GL_INVALID_OPERATION);
    }
}

int32_t ShaderProgramObject::VisibleAttachedCount() const {
    return static_cast<int32_t>(std::count_if(attached.begin(), attached.end(),
                                              [](const auto* s) { return s->internal == 0; }));
}

void ShaderProgramObject::Release(ShaderProgramObject* object, GLContext* context) {
    if (object == nullptr) return;
    const int32_t count = --object->references;
    ObjectNamespace* ns = object->nameSpace;
    if (count == 1 && object->deleteStatus != 0 && ns != nullptr &&
        ObjectNamespace::Lookup(ns, object->name) == object) {
        // The name goes with the namespace's reference; that release runs
        // the last step for this object.
        if (object->IsProgram()) ForgetCurrentProgramName(context, object->name);
        ObjectNamespace::DeleteNames(ns, context, object->name, 1);
        return;
    }
    if (count == 0) object->descriptor->Destroy(context, object);
}

bool ShaderProgramObject::DetachByName(ShaderProgramObject* program, GLContext* context,
                                       uint32_t shaderName) {
    auto& set = program->attached;
    auto it = std::find_if(set.begin(), set.end(),
                           [shaderName](const auto* s) { return s->name == shaderName; });
    if (it == set.end()) return false;
    ShaderProgramObject* shader = *it;
    set.erase(it);
    Release(shader, context);
    return true;
}

void ShaderProgramObject::DetachAll(ShaderProgramObject* program, GLContext* context) {
    std::vector<ShaderProgramObject*> moved = std::move(program->attached);
    program->attached.clear();
    for (ShaderProgramObject* shader : moved) Release(shader, context);
}

void ShaderProgramObject::CopyInfoLog(ShaderProgramObject* object, GLContext* context,
                                      GLsizei bufSize, GLsizei* length, GLchar* buffer) {
    if (bufSize < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    GLsizei written = 0;
    if (bufSize > 0 && buffer != nullptr) {
        const size_t limit = static_cast<size_t>(bufSize) - 1;
        const size_t count = std::min(object->infoLog.text.size(), limit);
        std::memcpy(buffer, object->infoLog.text.data(), count);
        buffer[count] = '\0';
        written = static_cast<GLsizei>(count);
    }
    if (length != nullptr) *length = written;
}

const char* ShaderProgramObject::GetInfoLogText(const ShaderProgramObject* object) {
    return object->infoLog.text.c_str();
}
