// glProgramParameteri and the vertex attribute answers of a program object.
#include <GL/gl.h>
#include <GL/glext.h>

#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"

namespace {

constexpr int kArbSeparateShaderObjects = 148;
constexpr int kExtSeparateShaderObjects = 223;

bool InRange(int32_t value, int32_t low, int32_t high) {
    return value >= low && value <= high;
}

bool IsGeometryInputType(int32_t value) {
    switch (value) {
        case GL_POINTS:
        case GL_LINES:
        case GL_TRIANGLES:
        case GL_LINES_ADJACENCY:
        case GL_TRIANGLES_ADJACENCY:
            return true;
        default:
            return false;
    }
}

bool IsGeometryOutputType(int32_t value) {
    return value == GL_POINTS || value == GL_LINE_STRIP || value == GL_TRIANGLE_STRIP;
}

}  // namespace

void ProgramObject::SetParameter(GLContext* context, GLenum pname, int32_t value) {
    int32_t* word = nullptr;
    uint8_t* flag = nullptr;
    bool accepted = false;
    switch (pname) {
        case GL_PROGRAM_BINARY_RETRIEVABLE_HINT:
            flag = &binaryRetrievableHint;
            accepted = InRange(value, 0, 1);
            break;
        case GL_PROGRAM_SEPARABLE:
            if (context->extensionEnables[kArbSeparateShaderObjects] == 0 &&
                context->extensionEnables[kExtSeparateShaderObjects] == 0) {
                RecordGLError(context, GL_INVALID_ENUM);
                return;
            }
            flag = &separable;
            accepted = InRange(value, 0, 1);
            break;
        case GL_GEOMETRY_SHADER_INVOCATIONS:
            word = &geometryInvocations;
            accepted = InRange(value, 1, 32);
            break;
        case GL_GEOMETRY_VERTICES_OUT:
        case GL_GEOMETRY_VERTICES_OUT_ARB:
            word = &geometryVerticesOut;
            accepted = InRange(value, 1, 256);
            break;
        case GL_GEOMETRY_INPUT_TYPE:
        case GL_GEOMETRY_INPUT_TYPE_ARB:
            word = &geometryInputType;
            accepted = IsGeometryInputType(value);
            break;
        case GL_GEOMETRY_OUTPUT_TYPE:
        case GL_GEOMETRY_OUTPUT_TYPE_ARB:
            word = &geometryOutputType;
            accepted = IsGeometryOutputType(value);
            break;
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
    if (!accepted) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (flag != nullptr) *flag = static_cast<uint8_t>(value);
    if (word != nullptr) *word = value;
}

void ProgramObject::RefreshVertexInputs(GLContext*) {
    if (GetIntSetting(Setting::ZIV_shadersIOOptimization) == 0) return;
    ShaderSetObject* vertex = stageSets[0];
    if (vertex == nullptr) return;
    // The instances' variant selection is the stage objects'; the flag is
    // consumed here as the revalidation consumes it.
    vertex->reselectPending = 0;
    ComputeVertexAttribMask();
}

void ProgramObject::GetActiveAttribute(GLContext* context, uint32_t index, int32_t bufSize,
                                       int32_t* length, int32_t* size, uint32_t* type, char* name) {
    ShaderSetObject* vertex = stageSets[0];
    if (vertex == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    RefreshVertexInputs(context);
    if (vertex->activeAttributes.GetActiveAttribute(index, bufSize, length, size, type, name) !=
        0) {
        RecordGLError(context, GL_INVALID_VALUE);
    }
}

int32_t ProgramObject::GetAttribLocation(GLContext* context, const char* name) {
    ShaderSetObject* vertex = stageSets[0];
    if (vertex == nullptr || !linkStatus) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return -1;
    }
    RefreshVertexInputs(context);
    return name != nullptr ? vertex->activeAttributes.GetLocation(name) : -1;
}
