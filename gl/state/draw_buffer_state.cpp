#include "gl/state/draw_buffer_state.h"

#include <algorithm>

#include "gl/core/context_state_word.h"
#include "gl/core/framebuffer.h"
#include "gl/core/gl_context.h"

void InitDrawBufferState(DrawBufferState* state, const FramebufferFormat* format) {
    *state = DrawBufferState{};
    state->windowCount = 1;
    state->windowBuffers[0] = format != nullptr && format->doubleBuffered != 0 ? GL_BACK : GL_FRONT;
    state->count = 1;
    state->slots[0] = SlotForBuffer(state->windowBuffers[0]);
    for (int i = 1; i < 8; ++i) state->slots[i] = -1;
}

void LoadDrawBuffersFromFramebuffer(GLContext* context) {
    DrawBufferState& state = context->drawBufferState;
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    const int32_t oldCount = state.count;
    int32_t count = 0;
    const GLenum* buffers = nullptr;
    if (context->drawFramebuffer != nullptr && context->drawFramebuffer == context->drawHolder) {
        count = state.windowCount;
        buffers = state.windowBuffers;
    } else if (framebuffer != nullptr) {
        count = framebuffer->drawBufferCount;
        buffers = framebuffer->drawBuffers;
        state.fromList = framebuffer->drawBuffersFromList;
    }
    count = std::clamp(count, 0, kMaxDrawBuffers);
    for (int i = 0; i < kMaxDrawBuffers; ++i) {
        state.slots[i] = i < count ? SlotForBuffer(buffers[i]) : -1;
    }
    state.count = count;
    context->stateWord |= kDirtyDrawFramebuffer;
    if (count != oldCount) context->stateWord |= StateBit(41) | StateBit(51);
}
