// Shader and program objects: the kinds of the shared shader and program
// namespace, and the create and destroy operations of their descriptors.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "gl/core/shader_program_object.h"

struct GLContext;
struct ProgramXfb;
class ObjectKindDescriptor;

inline constexpr int kProgramStageCount = 6;

class ShaderObject : public ShaderProgramObject {
  public:
    ShaderObject(uint32_t name, ObjectKindDescriptor* descriptor, GLenum shaderType);
    // GL_SHADER_TYPE, then the common queries.
    void GetParameterfv(GLContext* context, GLenum pname, GLfloat* params) override;
    void GetParameteriv(GLContext* context, GLenum pname, GLint* params) override;

    GLenum shaderType;
};

class ProgramObject : public ShaderProgramObject {
  public:
    ProgramObject(uint32_t name, ObjectKindDescriptor* descriptor);
    // Takes a reference on a shader that is not attached yet; refuses
    // programs and shaders already in the set.
    bool Attach(ShaderProgramObject* shader) override;
    bool Detach(GLContext* context, uint32_t shaderName) override;
    bool IsProgram() const override;

    // Per-stage instances (null when the stage is absent) and whether the
    // program uses uniform blocks, atomic counter buffers and storage blocks.
    void* stageInstances[kProgramStageCount];
    uint8_t usesUniformBlocks;
    uint8_t usesAtomicCounterBuffers;
    uint8_t usesStorageBlocks;
    ProgramXfb* programXfb = nullptr;  // the transform-feedback part, owned
};

// Descriptor operations; null when the object cannot be allocated.
void* CreateShaderObject(ObjectKindDescriptor* descriptor, GLContext* context, uint32_t name,
                         GLenum shaderType);
void* CreateProgramObject(ObjectKindDescriptor* descriptor, GLContext* context, uint32_t name);
// Releases the attached shaders, then frees the object.
void DestroyShaderProgramObject(GLContext* context, void* object);
