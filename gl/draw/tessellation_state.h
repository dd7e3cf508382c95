// Tessellation state of a context: the patch size, the default levels and
// the tessellation contribution to the drawable primitive modes.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct TessellationState {
    uint8_t tessellationActive;  // the program in use has a tessellation stage
    int32_t patchVertices;
    float defaultInnerLevel[2];
    float defaultOuterLevel[4];
    float defaultLevelCopy[6];  // inner first, kept equal to the two arrays
    uint8_t pipelineControlFlag;
    uint8_t pipelineEvaluationFlag;
    uint32_t allowedModeMask;

    // Modes 0-13 without a tessellation stage, GL_PATCHES only with one
    // (unless the pipeline's evaluation flag is set).
    static uint32_t ComputeAllowedPrimitiveModes(const TessellationState* state);
};

void InitTessellationState(TessellationState* state);

namespace gl {
void glPatchParameteri(GLenum pname, GLint value);
void glPatchParameterfv(GLenum pname, const GLfloat* values);
}  // namespace gl
