// The uniform and uniform block query entry points: the entry checks in
// their order, then the program's uniform manager answers.
#include "OpenGL/source/core/glsl/uniform_query_entry_points.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <vector>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/program/uniform_queries.h"
#include "OpenGL/source/core/glsl/program_context_records.h"
#include "OpenGL/source/core/glsl/program_entry_checks.h"
#include "OpenGL/source/core/glsl/program_entry_points.h"
#include "gl/core/current_context.h"

using namespace program_entry;

namespace {

// A uniform query status as a GL error: 4 is GL_INVALID_ENUM, any other
// non-zero status GL_INVALID_VALUE.
void RecordStatus(GLContext* context, int32_t status, bool enumStatus = true) {
    if (status == 0) return;
    RecordGLError(context, enumStatus && status == kUniformQueryInvalidEnum ? GL_INVALID_ENUM
                                                                            : GL_INVALID_VALUE);
}

// The program of a uniform value read: a linked program, revalidated.
ProgramObject* ReadableProgram(GLContext* context, GLuint program) {
    ShaderProgramObject* object = ProgramNamespace::Lookup(context, program);
    if (object == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return nullptr;
    }
    auto* p = static_cast<ProgramObject*>(object);
    if (object->type != kProgramObjectType || !p->linkStatus || p->uniformManager == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    p->Revalidate(context);
    return p;
}

void ReadUniform(GLuint program, GLint location, UniformBaseType type, int64_t byteLimit,
                 void* params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return;
    if (byteLimit < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    ProgramObject* p = ReadableProgram(context, program);
    if (p == nullptr) return;
    if (GLenum error = ReadUniformValues(*p->uniformManager, location, type,
                                         static_cast<uint64_t>(byteLimit), params)) {
        RecordGLError(context, error);
    }
}

}  // namespace

namespace gl_uniform_query {

void glGetActiveUniform(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size,
                        GLenum* type, GLchar* name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return;
    ProgramObject* p = ExpectProgram(context, program);
    if (p == nullptr) return;
    if (bufSize < 0 || p->uniformManager == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    RecordStatus(context,
                 GetActiveUniform(*p->uniformManager, index, bufSize, length, size, type, name,
                                  ContextUniformManagerOf(context)),
                 false);
}

void glGetActiveUniformsiv(GLuint program, GLsizei count, const GLuint* indices, GLenum pname,
                           GLint* params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    ProgramObject* p = ExpectProgram(context, program);
    if (p == nullptr) return;
    if (p->uniformManager == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    RecordStatus(context, GetActiveUniformsiv(*p->uniformManager, count, indices, pname, params,
                                              ContextUniformManagerOf(context)));
}

void glGetActiveUniformName(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length,
                            GLchar* name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    ProgramObject* p = ExpectProgram(context, program);
    if (p == nullptr) return;
    if (p->uniformManager == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    RecordStatus(context, GetActiveUniformName(*p->uniformManager, index, bufSize, length, name),
                 false);
}

void glGetUniformIndices(GLuint program, GLsizei count, const GLchar* const* names,
                         GLuint* indices) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    ProgramObject* p = ExpectProgram(context, program);
    if (p == nullptr) return;
    if (names == nullptr || count < 0 || indices == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    for (GLsizei i = 0; i < count; ++i) {
        const int32_t active =
            p->uniformManager != nullptr ? GetUniformIndex(*p->uniformManager, names[i]) : -1;
        indices[i] = active >= 0 ? static_cast<GLuint>(active) : GL_INVALID_INDEX;
    }
}

GLuint glGetUniformBlockIndex(GLuint program, const GLchar* name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return GL_INVALID_INDEX;
    ProgramObject* p = ExpectProgram(context, program);
    if (p == nullptr || p->uniformManager == nullptr || name == nullptr) return GL_INVALID_INDEX;
    if (!IsCompatibilityProfile(context) && !UniformNameSyntaxAccepted(name))
        return GL_INVALID_INDEX;
    const int32_t block = GetUniformBlockIndex(*p->uniformManager, name);
    return block >= 0 ? static_cast<GLuint>(block) : GL_INVALID_INDEX;
}

void glGetActiveUniformBlockiv(GLuint program, GLuint index, GLenum pname, GLint* params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    ProgramObject* p = ExpectProgram(context, program);
    if (p == nullptr) return;
    if (p->uniformManager == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    RecordStatus(context,
                 GetActiveUniformBlockiv(*p->uniformManager, index, pname, params, nullptr));
}

void glGetActiveUniformBlockName(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length,
                                 GLchar* name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    ProgramObject* p = ExpectProgram(context, program);
    if (p == nullptr) return;
    const UniformManager* manager = p->uniformManager;
    if (manager == nullptr || index >= static_cast<GLuint>(UniformManager::kBlockCount) ||
        manager->blocks[index].active != 1) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const std::string& text = manager->blocks[index].name;
    const int64_t n = static_cast<int64_t>(text.size()) < bufSize
                          ? static_cast<int64_t>(text.size())
                          : int64_t{bufSize} - 1;
    if (n <= 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (name != nullptr) {
        std::memcpy(name, text.data(), static_cast<size_t>(n));
        name[n] = '\0';
    }
    if (length != nullptr) *length = static_cast<GLsizei>(n);
}

void glUniformBlockBinding(GLuint program, GLuint blockIndex, GLuint binding) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    ProgramObject* p = ExpectProgram(context, program);
    if (p == nullptr) return;
    UniformManager* manager = p->uniformManager;
    if (manager == nullptr || blockIndex >= static_cast<GLuint>(UniformManager::kBlockCount) ||
        manager->blocks[blockIndex].active != 1 || binding >= 70) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    manager->blocks[blockIndex].binding = static_cast<uint8_t>(binding);
    const ShaderProgramObject* current = CurrentProgramManager::Current(StateOf(context));
    // The block bindings of the program in use are bound again at the next
    // draw, even when the binding did not change.
    if (current != nullptr && current->name == program) {
        CurrentProgramManager::MarkUniformBlockBindingsDirty(context, p);
    }
}

void glShaderStorageBlockBinding(GLuint program, GLuint blockIndex, GLuint binding) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    ProgramObject* p = ExpectProgram(context, program);
    if (p == nullptr) return;
    std::vector<BufferVariableTable>& blocks = p->bufferBlockTable.blocks;
    if (blockIndex >= static_cast<GLuint>(BufferBlockTable::kBlockLimit) ||
        blockIndex >= blocks.size() || blocks[blockIndex].used == 0 || binding > 7) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    BufferVariableTable& block = blocks[blockIndex];
    if (block.binding == binding) return;
    block.binding = static_cast<uint8_t>(binding);
    const ShaderProgramObject* current = CurrentProgramManager::Current(StateOf(context));
    if (current != nullptr && current->name == program) {
        CurrentProgramManager::MarkStorageBlockBindingsDirty(context, p);
    }
}

void glGetActiveAtomicCounterBufferiv(GLuint program, GLuint bufferIndex, GLenum pname,
                                      GLint* params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return;
    ShaderProgramObject* object = ProgramNamespace::Lookup(context, program);
    // A name of another kind is a bad value here, not a bad operation.
    if (object == nullptr || object->type != kProgramObjectType) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const UniformManager* manager = static_cast<ProgramObject*>(object)->uniformManager;
    if (manager == nullptr || bufferIndex >= manager->atomicBuffers.size()) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (params == nullptr) return;
    if (GetAtomicCounterBufferParameter(*manager, bufferIndex, pname, params, nullptr) != 0) {
        RecordGLError(context, GL_INVALID_ENUM);
    }
}

void glGetUniformfv(GLuint program, GLint location, GLfloat* params) {
    ReadUniform(program, location, UniformBaseType::kFloat, INT32_MAX, params);
}
void glGetUniformiv(GLuint program, GLint location, GLint* params) {
    ReadUniform(program, location, UniformBaseType::kInt, INT32_MAX, params);
}
void glGetUniformuiv(GLuint program, GLint location, GLuint* params) {
    ReadUniform(program, location, UniformBaseType::kUnsignedInt, INT32_MAX, params);
}
void glGetUniformdv(GLuint program, GLint location, GLdouble* params) {
    ReadUniform(program, location, UniformBaseType::kDouble, INT32_MAX, params);
}
void glGetnUniformfv(GLuint program, GLint location, GLsizei bufSize, GLfloat* params) {
    ReadUniform(program, location, UniformBaseType::kFloat, bufSize, params);
}
void glGetnUniformiv(GLuint program, GLint location, GLsizei bufSize, GLint* params) {
    ReadUniform(program, location, UniformBaseType::kInt, bufSize, params);
}
void glGetnUniformuiv(GLuint program, GLint location, GLsizei bufSize, GLuint* params) {
    ReadUniform(program, location, UniformBaseType::kUnsignedInt, bufSize, params);
}
void glGetnUniformdv(GLuint program, GLint location, GLsizei bufSize, GLdouble* params) {
    ReadUniform(program, location, UniformBaseType::kDouble, bufSize, params);
}

}  // namespace gl_uniform_query

namespace {

// Sorted by name.
const NamedEntry kEntries[] = {
    {"glGetActiveAtomicCounterBufferiv",
     Entry(&gl_uniform_query::glGetActiveAtomicCounterBufferiv)},
    {"glGetActiveUniform", Entry(&gl_uniform_query::glGetActiveUniform)},
    {"glGetActiveUniformARB", Entry(&gl_uniform_query::glGetActiveUniform)},
    {"glGetActiveUniformBlockName", Entry(&gl_uniform_query::glGetActiveUniformBlockName)},
    {"glGetActiveUniformBlockiv", Entry(&gl_uniform_query::glGetActiveUniformBlockiv)},
    {"glGetActiveUniformName", Entry(&gl_uniform_query::glGetActiveUniformName)},
    {"glGetActiveUniformsiv", Entry(&gl_uniform_query::glGetActiveUniformsiv)},
    {"glGetUniformBlockIndex", Entry(&gl_uniform_query::glGetUniformBlockIndex)},
    {"glGetUniformIndices", Entry(&gl_uniform_query::glGetUniformIndices)},
    {"glGetUniformdv", Entry(&gl_uniform_query::glGetUniformdv)},
    {"glGetUniformfv", Entry(&gl_uniform_query::glGetUniformfv)},
    {"glGetUniformfvARB", Entry(&gl_uniform_query::glGetUniformfv)},
    {"glGetUniformiv", Entry(&gl_uniform_query::glGetUniformiv)},
    {"glGetUniformivARB", Entry(&gl_uniform_query::glGetUniformiv)},
    {"glGetUniformuiv", Entry(&gl_uniform_query::glGetUniformuiv)},
    {"glGetUniformuivEXT", Entry(&gl_uniform_query::glGetUniformuiv)},
    {"glGetnUniformdvARB", Entry(&gl_uniform_query::glGetnUniformdv)},
    {"glGetnUniformfvARB", Entry(&gl_uniform_query::glGetnUniformfv)},
    {"glGetnUniformfvEXT", Entry(&gl_uniform_query::glGetnUniformfv)},
    {"glGetnUniformivARB", Entry(&gl_uniform_query::glGetnUniformiv)},
    {"glGetnUniformivEXT", Entry(&gl_uniform_query::glGetnUniformiv)},
    {"glGetnUniformuivARB", Entry(&gl_uniform_query::glGetnUniformuiv)},
    {"glShaderStorageBlockBinding", Entry(&gl_uniform_query::glShaderStorageBlockBinding)},
    {"glUniformBlockBinding", Entry(&gl_uniform_query::glUniformBlockBinding)},
};

}  // namespace

void (*FindUniformQueryEntryPoint(const char* name))() {
    return FindNamedEntry(std::begin(kEntries), std::end(kEntries), name);
}
