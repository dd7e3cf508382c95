#include "gl/state/context_gl_state.h"

#include <GL/glext.h>

#include "gl/core/context_state_word.h"
#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/state_validation.h"
#include "hw/hw_draw.h"

void InitContextGLState(GLContext* context, const FramebufferFormat* format) {
    ContextGLState& s = context->glState;
    s = ContextGLState{};
    s.cullFace = 1;
    s.frontFace = 1;
    s.depthFunction = 1;  // GL_LESS
    s.depthWriteMask = 1;
    for (StencilFaceState& face : s.stencil) face = {-1, 7, 0, 0xFF, 1, 1, 1};
    for (StencilFaceState& face : s.stencilTwoSide) face = {-1, 7, 0, 0xFF, 1, 1, 1};
    s.stencilMax = 0xFF;
    for (auto& range : s.depthRange) range[1] = 1.0;
    s.depthMode = 0x20BE;
    s.enables = kEnableDither;
    s.alphaFunction = 7;  // GL_ALWAYS
    for (int i = 0; i < 8; ++i) {
        s.blendSourceRgb[i] = s.blendSourceAlpha[i] = 1;  // GL_ONE
        for (uint8_t& channel : s.colorMask[i]) channel = 1;
    }
    s.logicOp = 3;  // GL_COPY
    s.drawBufferCount = 1;
    s.vertexColorClamp = 1;
    s.fragmentColorClamp = GL_FIXED_ONLY;
    s.readColorClamp = GL_FIXED_ONLY;
    s.fogMode = 1;  // GL_EXP
    s.fogCoordinateSource = GL_FRAGMENT_DEPTH;
    s.fogDensity = 1.0f;
    s.fogEnd = 1.0f;
    s.fogScale = 1.0f;
    InitFixedFunctionState(&context->fixedState);
    InitDrawBufferState(&context->drawBufferState, format);
    context->framebufferState.multisampleEnabled = 1;  // GL_MULTISAMPLE starts on
}

GLContext* BeginStateEntry() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return nullptr;
    context->stripJoinMarker = 0;
    if ((context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    if ((context->stateWord & kStatePrimitivesPending) != 0) FlushImmediatePrimitives(context);
    return context;
}

void FreeContextGLState(GLContext*) {}

namespace {

// Sets or clears one of the enables this subsystem holds so far; false for
// any other capability.
bool SetCapability(GLContext* context, GLenum cap, uint8_t value) {
    switch (cap) {
        case GL_DEBUG_OUTPUT:
            context->debugOutput.enabled = value;
            return true;
        case GL_DEBUG_OUTPUT_SYNCHRONOUS:
            context->debugOutput.synchronous = value;
            return true;
        default:
            return false;
    }
}

bool StoreBox(GLContext* context, GLint* box, GLint x, GLint y, GLsizei width, GLsizei height) {
    if (width < 0 || height < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return false;
    }
    box[0] = x;
    box[1] = y;
    box[2] = width;
    box[3] = height;
    return true;
}

}  // namespace

namespace gl {

void glEnable(GLenum cap) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (!SetCapability(context, cap, 1)) RecordGLError(context, GL_INVALID_ENUM);
}

void glDisable(GLenum cap) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (!SetCapability(context, cap, 0)) RecordGLError(context, GL_INVALID_ENUM);
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (!StoreBox(context, context->glState.viewport, x, y, width, height)) return;
    // Viewport 0 of the viewport array follows; the hardware viewports and
    // the lighting that depends on them are derived again.
    float* viewport = context->fixedState.viewports[0];
    viewport[0] = static_cast<float>(x);
    viewport[1] = static_cast<float>(y);
    viewport[2] = static_cast<float>(width);
    viewport[3] = static_cast<float>(height);
    context->stateWord |= kDirtyViewportLighting;
    UpdateViewportState(context);
}

void glScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    StoreBox(context, context->glState.scissorBox, x, y, width, height);
}

}  // namespace gl
