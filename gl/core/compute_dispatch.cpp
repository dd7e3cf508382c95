#include "gl/core/compute_dispatch.h"

#include "OpenGL/source/core/glsl/program_context_records.h"
#include "dri/settings.h"
#include "gl/core/buffer_context_state.h"
#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/state_validation.h"
#include "hw/hw_compute.h"
#include "hw/hw_draw.h"

namespace {

// Flush reasons of the per-dispatch debugging settings.
constexpr int kFlushSubmit = 5;
constexpr int kFlushFinish = 3;

const CurrentProgramState* ProgramState(const GLContext* context) {
    return static_cast<const CurrentProgramState*>(context->currentProgramState);
}

bool HasComputeProgram(const GLContext* context) {
    const CurrentProgramState* state = ProgramState(context);
    return state != nullptr && state->program != nullptr && state->computeStage != nullptr;
}

void RecordIfError(GLContext* context, GLenum code) {
    if (code != 0) RecordGLError(context, code);
}

// The checks both dispatch entries end with: the parameters to fill in, or
// null with the error recorded.
DispatchParameters* DispatchStart(GLContext* context) {
    if (!HasComputeProgram(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    DispatchParameters* parameters = ContextDispatchParameters(context);
    if (parameters == nullptr) RecordGLError(context, GL_OUT_OF_MEMORY);
    return parameters;
}

}  // namespace

static_assert(sizeof(DispatchParameters) <= 64, "fits the context's compute-dispatch block");

DispatchParameters* ContextDispatchParameters(GLContext* context) {
    return static_cast<DispatchParameters*>(context->computeDispatch);
}

GLenum DispatchComputeCore(GLContext* context) {
    DispatchParameters* parameters = ContextDispatchParameters(context);
    if (parameters == nullptr) return GL_OUT_OF_MEMORY;
    const CurrentProgramState* state = ProgramState(context);
    parameters->programFlag = (state != nullptr && state->program != nullptr) ? state->flags : 0;

    ValidateDerivedStateForDispatch(context);

    HwContext* hw = &context->device.hw;
    HwContext::EnterComputePipeline(hw, context, false);
    if (HwContext::PrepareComputeDispatch(hw, context) != 0) {
        HwContext::EmitComputeWalker(hw, context);
    }
    HwContext::EnterRenderPipeline(hw, context);
    ResetCachedDrawState(hw);

    if (GetBoolSetting(Setting::ZIV_flushCommandBufferPerPrimitive)) {
        FlushBatch(context, kFlushSubmit);
    }
    if (GetBoolSetting(Setting::ZIV_finishPerPrimitive)) FlushBatch(context, kFlushFinish);
    return 0;
}

namespace gl {

void glDispatchCompute(GLuint numGroupsX, GLuint numGroupsY, GLuint numGroupsZ) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (numGroupsX == 0 || numGroupsY == 0 || numGroupsZ == 0) return;
    if (numGroupsX > kMaxComputeGroupCount || numGroupsY > kMaxComputeGroupCount ||
        numGroupsZ > kMaxComputeGroupCount) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    DispatchParameters* parameters = DispatchStart(context);
    if (parameters == nullptr) return;
    parameters->indirect = 0;
    parameters->groupsX = numGroupsX;
    parameters->groupsY = numGroupsY;
    parameters->groupsZ = numGroupsZ;
    RecordIfError(context, DispatchComputeCore(context));
}

void glDispatchComputeIndirect(GLintptr offset) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (offset < 0 || (offset & 3) != 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const BufferObject* buffer = context->bufferState.bindings[kDispatchIndirectBufferIndex];
    // Offset and size are compared in 64 bits: offset + 12 cannot wrap.
    if (buffer == nullptr || buffer->name == 0 ||
        buffer->size < static_cast<int64_t>(offset) + 12) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    DispatchParameters* parameters = DispatchStart(context);
    if (parameters == nullptr) return;
    parameters->indirect = 1;
    parameters->indirectOffset = static_cast<int64_t>(offset);
    RecordIfError(context, DispatchComputeCore(context));
}

}  // namespace gl
