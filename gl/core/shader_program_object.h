// The common base of GLSL shader and program objects: what the shared shader
// and program namespace relies on (type word, info log, attached shaders,
// deferred deletion through a reference count, label).
#pragma once

#include <GL/gl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/frontend/compile_log.h"

struct GLContext;
struct ObjectNamespace;
class ObjectKindDescriptor;

inline constexpr uint32_t kProgramObjectType = 0x8B40;   // GL_PROGRAM_OBJECT_ARB
inline constexpr uint32_t kShaderObjectType = 0x8B48;    // GL_SHADER_OBJECT_ARB
inline constexpr uint32_t kPipelineObjectType = 0x825A;  // GL_PROGRAM_PIPELINE

class ShaderProgramObject {
  public:
    ShaderProgramObject(uint32_t type, uint32_t name, ObjectKindDescriptor* descriptor);
    // Frees the label and the texts. The attached set must have been released
    // (DetachAll) by the descriptor's destroy operation.
    virtual ~ShaderProgramObject();
    ShaderProgramObject(const ShaderProgramObject&) = delete;
    ShaderProgramObject& operator=(const ShaderProgramObject&) = delete;

    // Objects live in driver allocations; a failed allocation gives null.
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept;

    // True when `shader` joined the attached set; the base refuses.
    virtual bool Attach(ShaderProgramObject* shader);
    // True when a shader of that name left the attached set; the base refuses.
    virtual bool Detach(GLContext* context, uint32_t shaderName);
    // GL_OBJECT_TYPE_ARB, GL_DELETE_STATUS, GL_INFO_LOG_LENGTH (the length
    // with its terminator: 1 for an empty shader or program log, 0 for an
    // empty pipeline log) and GL_ATTACHED_SHADERS; any other parameter is
    // GL_INVALID_OPERATION.
    virtual void GetParameterfv(GLContext* context, GLenum pname, GLfloat* params);
    virtual void GetParameteriv(GLContext* context, GLenum pname, GLint* params);
    virtual bool IsProgram() const;

    // Drops one reference. A flagged object down to the namespace's own
    // reference loses its name (and with it that reference); at 0 the
    // descriptor destroys it. Call with the namespace lock held.
    static void Release(ShaderProgramObject* object, GLContext* context);
    // Removes and releases the first attached shader with that name.
    static bool DetachByName(ShaderProgramObject* program, GLContext* context, uint32_t shaderName);
    // Empties the attached set, then releases its shaders in set order.
    static void DetachAll(ShaderProgramObject* program, GLContext* context);
    // Copies at most bufSize - 1 characters of the log and a NUL; a negative
    // bufSize is GL_INVALID_VALUE.
    static void CopyInfoLog(ShaderProgramObject* object, GLContext* context, GLsizei bufSize,
                            GLsizei* length, GLchar* buffer);
    static const char* GetInfoLogText(const ShaderProgramObject* object);

    // Attached shaders that the linker did not create itself.
    int32_t VisibleAttachedCount() const;

    uint32_t type;
    InfoLog infoLog;                             // what the GL returns: bare entries
    InfoLog verboseLog;                          // entries with category and source location
    std::vector<ShaderProgramObject*> attached;  // programs only, in attach order
    uint8_t internal;                            // created and attached by the linker
    uint8_t deleteStatus;
    uint32_t name;
    ObjectKindDescriptor* descriptor;
    std::atomic<int32_t> references;  // shared by the contexts of a share group
    char* label;                      // owned, or null
    ObjectNamespace* nameSpace;       // the namespace that holds the object
};
