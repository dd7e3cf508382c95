#include "OpenGL/source/core/glsl/stage_kernel_unbinding.h"

#include "gl/core/gl_context.h"
#include "hw/hw_context.h"

void UnbindTessControlKernel(GLContext* context) {
    HwContext::BindTessControlKernel(&context->device.hw, context, nullptr);
}

void UnbindTessEvalKernel(GLContext* context) {
    HwContext::BindTessEvalKernel(&context->device.hw, context, nullptr);
}

void UnbindGeometryKernel(GLContext* context) {
    HwContext::BindGeometryKernel(&context->device.hw, context, nullptr);
}
