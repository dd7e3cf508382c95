// The namespace that GLSL shader and program objects share: creation under a
// new name, deletion with GL's deferred deletion, attaching, detaching and
// listing shaders, info logs and labels. The context's program namespace slot
// is the holder; sharing points it at another context's namespace.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;
struct ObjectNamespace;
struct ObjectNamespaceKind;
class ShaderProgramObject;

// How the namespace releases and labels its objects.
const ObjectNamespaceKind& ProgramNamespaceKind();

// The context's shader and program namespace, or null.
ObjectNamespace* ProgramNamespaceOf(const GLContext* context);

struct ProgramNamespace {
    // Fills the context's slot with a new namespace; GL_OUT_OF_MEMORY and an
    // empty slot when it cannot be allocated.
    static ObjectNamespace* Create(uint32_t directSize, GLContext* context);
    // Context destruction: one share less (cleared and deleted at the last).
    static void ReleaseHolder(GLContext* context);
    // The context joins the share group of `source`.
    static void Share(GLContext* source, GLContext* context);

    // A new object of the type under a new name, or 0. `type` is
    // GL_PROGRAM_OBJECT_ARB or a shader type.
    static uint32_t CreateProgram(GLContext* context, GLenum type);
    static uint32_t CreateShader(GLContext* context, GLenum type);
    // Creates the object of the type under `name`: the name, or 0.
    static uint32_t CreateObject(GLContext* context, GLenum type, uint32_t name);
    static void DeleteObject(GLContext* context, uint32_t name);
    static void AttachShader(GLContext* context, uint32_t program, uint32_t shader);
    static void DetachShader(GLContext* context, uint32_t program, uint32_t shader);
    static void GetAttachedShaders(GLContext* context, uint32_t program, GLsizei maxCount,
                                   GLsizei* count, GLuint* shaders);
    static void GetInfoLog(GLContext* context, uint32_t name, GLsizei bufSize, GLsizei* length,
                           GLchar* infoLog);

    // The object of a name, or null.
    static ShaderProgramObject* Lookup(GLContext* context, uint32_t name);
};

// The label pair of the namespace (see ObjectNamespace::GetLabel/SetLabel).
const char* GetProgramObjectLabel(GLContext* context, uint32_t name);
bool SetProgramObjectLabel(GLContext* context, uint32_t name, char* text);

// Drops a destroyed program's entry from the context's current-program map.
void ForgetCurrentProgramName(GLContext* context, uint32_t name);
