#include "gl/draw/tessellation_state.h"

#include <cstring>

#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "hw/hw_context.h"

namespace {
constexpr uint64_t kPatchStateChanged = 0x8020000000000;

// Bitwise difference, so that a NaN on either side counts as a change.
bool Differs(float a, float b) {
    return std::memcmp(&a, &b, sizeof(float)) != 0 || a != b;
}
}  // namespace

uint32_t TessellationState::ComputeAllowedPrimitiveModes(const TessellationState* state) {
    if (state->tessellationActive == 0) return 0x3FFF;
    return state->pipelineEvaluationFlag != 0 ? 0x3FFF : 0x4000;
}

void InitTessellationState(TessellationState* state) {
    *state = TessellationState{};
    state->patchVertices = 3;
    for (float& level : state->defaultOuterLevel) level = 1.0f;
    for (float& level : state->defaultInnerLevel) level = 1.0f;
    for (float& level : state->defaultLevelCopy) level = 1.0f;
    state->allowedModeMask = TessellationState::ComputeAllowedPrimitiveModes(state);
}

namespace gl {

void glPatchParameteri(GLenum pname, GLint value) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    auto* state = static_cast<TessellationState*>(context->tessellationState);
    if ((context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (pname != GL_PATCH_VERTICES) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (value < 1 || value > 32) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (state == nullptr) return;
    if (value != state->patchVertices) {
        state->patchVertices = value;
        context->stateWord |= kPatchStateChanged;
    }
    HwContext::SetPatchVertexCount(&context->device.hw, static_cast<uint32_t>(value));
}

void glPatchParameterfv(GLenum pname, const GLfloat* values) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    auto* state = static_cast<TessellationState*>(context->tessellationState);
    if ((context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    float* levels = nullptr;
    int count = 0;
    int copyAt = 0;
    if (pname == GL_PATCH_DEFAULT_INNER_LEVEL) {
        count = 2;
    } else if (pname == GL_PATCH_DEFAULT_OUTER_LEVEL) {
        count = 4;
        copyAt = 2;
    } else {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (state == nullptr) return;
    levels = count == 2 ? state->defaultInnerLevel : state->defaultOuterLevel;
    for (int i = 0; i < count; ++i) {
        if (!Differs(values[i], levels[i])) continue;
        levels[i] = values[i];
        state->defaultLevelCopy[copyAt + i] = values[i];
        context->stateWord |= kPatchStateChanged;
    }
}

}  // namespace gl
