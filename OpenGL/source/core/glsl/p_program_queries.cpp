// glGetProgramiv below its entry point: one table of answers for the
// integer and the float query of a program object.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <climits>

#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/program/uniform_queries.h"
#include "OpenGL/source/core/glsl/program_context_records.h"
#include "OpenGL/source/core/glsl/separate_shader_objects.h"
#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/transform_feedback_varyings.h"

namespace {

constexpr GLenum kGeometryVerticesOutExt = 0x8DDA;
constexpr GLenum kGeometryInputTypeExt = 0x8DDB;
constexpr GLenum kGeometryOutputTypeExt = 0x8DDC;

// The program's own active uniforms (a member of a block array counted once,
// as glGetActiveUniform lists it) and the context's built-in ones it reads.
int32_t ActiveUniformCount(const UniformManager* manager, const UniformManager* builtins) {
    if (manager == nullptr) return 0;
    return static_cast<int32_t>(ActiveUniformResources(*manager).size() +
                                CountBuiltinUniforms(*manager, builtins));
}

int32_t LongestUniformName(const UniformManager* manager, const UniformManager* builtins) {
    if (manager == nullptr) return 0;
    int32_t longest = LongestActiveUniformName(*manager);
    // The built-in uniforms glGetActiveUniform names after them.
    const uint32_t count = CountBuiltinUniforms(*manager, builtins);
    for (uint32_t ordinal = 0; ordinal < count; ++ordinal) {
        int32_t length = 0;
        builtins->GetActiveUniformByOrdinal(ordinal, INT32_MAX, &length, nullptr, nullptr, nullptr,
                                            &manager->stateIds);
        longest = std::max(longest, length + 1);
    }
    return longest;
}

int32_t LongestActiveBlockName(const UniformManager* manager) {
    int32_t longest = 0;
    if (manager == nullptr) return 0;
    for (const UniformBlockRecord& block : manager->blocks) {
        if (block.active) longest = std::max(longest, static_cast<int32_t>(block.name.size()) + 1);
    }
    return longest;
}

}  // namespace

GLenum ProgramObject::QueryParameter(GLContext* context, GLenum pname, GLint* values) {
    const ShaderSetObject* vertex = stageSets[0];
    const bool geometry = stageSets[3] != nullptr;
    // A hidden pass-through stage that the link added is not the program's.
    const bool tessControl = stageSets[1] != nullptr && !HidesStage(1);
    const bool tessEval = stageSets[2] != nullptr && !HidesStage(2);
    switch (pname) {
        case GL_PROGRAM_BINARY_RETRIEVABLE_HINT:
            *values = linkedBinaryRetrievableHint;
            return 0;
        case GL_PROGRAM_SEPARABLE:
            if (context == nullptr || (context->extensionEnables[kArbSeparateShaderObjects] == 0 &&
                                       context->extensionEnables[kExtSeparateShaderObjects] == 0)) {
                return GL_INVALID_ENUM;
            }
            *values = separable;
            return 0;
        case GL_COMPUTE_WORK_GROUP_SIZE:
            if (stageSets[5] == nullptr) {
                values[0] = values[1] = values[2] = 0;
                return GL_INVALID_OPERATION;
            }
            std::copy(std::begin(computeLocalSize), std::end(computeLocalSize), values);
            return 0;
        case GL_PROGRAM_BINARY_LENGTH:
            *values = linkStatus ? static_cast<GLint>(GetBinaryLength(context)) : 0;
            return 0;
        case GL_GEOMETRY_SHADER_INVOCATIONS:
            if (!geometry) return GL_INVALID_OPERATION;
            *values = geometryInvocations == -1 ? 1 : geometryInvocations;
            return 0;
        case GL_GEOMETRY_VERTICES_OUT:
        case kGeometryVerticesOutExt:
            if (!geometry) return GL_INVALID_OPERATION;
            *values = geometryVerticesOut;
            return 0;
        case GL_GEOMETRY_INPUT_TYPE:
        case kGeometryInputTypeExt:
            if (!geometry) return GL_INVALID_OPERATION;
            *values = geometryInputType;
            return 0;
        case GL_GEOMETRY_OUTPUT_TYPE:
        case kGeometryOutputTypeExt:
            if (!geometry) return GL_INVALID_OPERATION;
            *values = geometryOutputType;
            return 0;
        case GL_ACTIVE_UNIFORM_BLOCK_MAX_NAME_LENGTH:
            *values = LongestActiveBlockName(uniformManager);
            return 0;
        case GL_ACTIVE_UNIFORM_BLOCKS:
            *values = uniformManager != nullptr ? uniformManager->blockCount : 0;
            return 0;
        case GL_LINK_STATUS:
            *values = linkStatus ? GL_TRUE : GL_FALSE;
            return 0;
        case GL_INFO_LOG_LENGTH:
            *values = static_cast<GLint>(infoLog.text.size() + 1);
            return 0;
        case GL_ACTIVE_UNIFORMS:
            *values = ActiveUniformCount(uniformManager, ContextUniformManagerOf(context));
            return 0;
        case GL_ACTIVE_UNIFORM_MAX_LENGTH:
            *values = LongestUniformName(uniformManager, ContextUniformManagerOf(context));
            return 0;
        case GL_ACTIVE_ATTRIBUTES:
        case GL_ACTIVE_ATTRIBUTE_MAX_LENGTH: {
            if (vertex == nullptr) {
                *values = 0;
                return 0;
            }
            RefreshVertexInputs(context);
            // The attributes and the built-in inputs the shader uses.
            const std::vector<AttribRecord>& records = vertex->activeAttributes.records;
            const std::vector<InputNameRecord>& builtins = vertex->builtinInputs.records;
            if (pname == GL_ACTIVE_ATTRIBUTES) {
                *values = static_cast<GLint>(records.size() + builtins.size());
                return 0;
            }
            // The longest name with its terminator, as the GL's name buffers need.
            GLint longest = 0;
            for (const AttribRecord& r : records) {
                longest = std::max(longest, static_cast<GLint>(r.name.size()) + 1);
            }
            for (const InputNameRecord& r : builtins) {
                longest = std::max(longest, static_cast<GLint>(r.name.size()) + 1);
            }
            *values = longest;
            return 0;
        }
        case GL_TRANSFORM_FEEDBACK_VARYING_MAX_LENGTH:
            *values = programXfb != nullptr ? GetMaxTransformFeedbackVaryingLength(programXfb) : 0;
            return 0;
        case GL_TRANSFORM_FEEDBACK_BUFFER_MODE:
            *values = programXfb != nullptr ? static_cast<GLint>(programXfb->bufferMode) : 0;
            return 0;
        case GL_TRANSFORM_FEEDBACK_VARYINGS:
            *values = programXfb != nullptr ? static_cast<GLint>(programXfb->varyingCount) : 0;
            return 0;
        case GL_TESS_CONTROL_OUTPUT_VERTICES:
            if (!tessControl) {
                *values = 0;
                return GL_INVALID_OPERATION;
            }
            *values = tessControlLayout[1];
            return 0;
        case GL_TESS_GEN_MODE:
            *values = tessEvalPrimitiveMode == 0   ? GL_TRIANGLES
                      : tessEvalPrimitiveMode == 2 ? GL_ISOLINES
                                                   : GL_QUADS;
            if (!tessEval) *values = GL_QUADS;
            return tessEval ? 0 : GL_INVALID_OPERATION;
        case GL_TESS_GEN_SPACING:
            // The layout's spacing codes: 1 fractional even, 2 fractional odd.
            *values = tessEvalSpacing == 1   ? GL_FRACTIONAL_EVEN
                      : tessEvalSpacing == 2 ? GL_FRACTIONAL_ODD
                                             : GL_EQUAL;
            if (!tessEval) *values = GL_EQUAL;
            return tessEval ? 0 : GL_INVALID_OPERATION;
        case GL_TESS_GEN_VERTEX_ORDER:
            *values = !tessEval || tessEvalVertexOrder != 0 ? GL_CCW : GL_CW;
            return tessEval ? 0 : GL_INVALID_OPERATION;
        case GL_TESS_GEN_POINT_MODE:
            *values = tessEval && tessEvalPointMode != 0 ? 1 : 0;
            return tessEval ? 0 : GL_INVALID_OPERATION;
        case GL_ACTIVE_ATOMIC_COUNTER_BUFFERS:
            *values = uniformManager != nullptr
                          ? static_cast<GLint>(uniformManager->atomicBuffers.size())
                          : 0;
            return 0;
        default:
            return QueryObjectParameter(pname, values) ? 0 : GL_INVALID_ENUM;
    }
}

bool ProgramObject::QueryObjectParameter(GLenum pname, GLint* value) const {
    switch (pname) {
        case GL_OBJECT_TYPE_ARB:
            *value = static_cast<GLint>(type);
            return true;
        case GL_DELETE_STATUS:
            *value = deleteStatus ? GL_TRUE : GL_FALSE;
            return true;
        case GL_VALIDATE_STATUS:
            *value = validateStatus ? GL_TRUE : GL_FALSE;
            return true;
        case GL_ATTACHED_SHADERS:
            *value = std::max(VisibleAttachedCount(), 0);
            return true;
        default:
            return false;
    }
}

void ProgramObject::GetParameteriv(GLContext* context, GLenum pname, GLint* params) {
    if (pname == GL_PROGRAM_BINARY_LENGTH && linkStatus) Revalidate(context);
    if (GLenum error = QueryParameter(context, pname, params)) RecordGLError(context, error);
}

void ProgramObject::GetParameterfv(GLContext* context, GLenum pname, GLfloat* params) {
    if (pname == GL_PROGRAM_BINARY_LENGTH && linkStatus) Revalidate(context);
    GLint values[3] = {};
    const GLenum error = QueryParameter(context, pname, values);
    const int count = pname == GL_COMPUTE_WORK_GROUP_SIZE ? 3 : 1;
    // What was written is handed over, also the answers some stage errors
    // write.
    const bool written =
        error == 0 ||
        (error == GL_INVALID_OPERATION &&
         (pname == GL_COMPUTE_WORK_GROUP_SIZE ||
          (pname >= GL_TESS_CONTROL_OUTPUT_VERTICES && pname <= GL_TESS_GEN_POINT_MODE)));
    for (int i = 0; written && i < count; ++i) params[i] = static_cast<GLfloat>(values[i]);
    if (error != 0) RecordGLError(context, error);
}
