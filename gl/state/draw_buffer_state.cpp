#include "gl/state/draw_buffer_state.h"

#include <algorithm>

#include "dri/drawable.h"
#include "gl/core/context_state_word.h"
#include "gl/core/framebuffer.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/meta/framebuffer_resolve.h"
#include "gl/state/state_entry.h"
#include "gl/state/state_extensions.h"
#include "hw/hw_draw.h"
#include "hw/shadow_updates.h"

void InitDrawBufferState(DrawBufferState* state, const FramebufferFormat* format) {
    *state = DrawBufferState{};
    const bool doubleBuffered = format != nullptr && format->doubleBuffered != 0;
    for (int i = 0; i < 8; ++i) {
        state->windowBuffers[i] = GL_NONE;
        state->buffers[i] = GL_NONE;
        state->slots[i] = -1;
    }
    state->windowCount = 1;
    state->windowBuffers[0] = doubleBuffered ? GL_BACK_LEFT : GL_FRONT_LEFT;
    state->count = 1;
    state->buffers[0] = state->windowBuffers[0];
    state->slots[0] = doubleBuffered ? 1 : 0;
    state->usedSlots = doubleBuffered ? 2u : 1u;
    state->windowReadSlot = doubleBuffered ? 1 : 0;
    state->windowReadMode = doubleBuffered ? GL_BACK : GL_FRONT;
}

namespace {

// Without a bound framebuffer the context's window-system lists apply.
bool DrawIsWindowSystem(const GLContext* context) {
    return context->drawFramebuffer == nullptr || context->drawFramebuffer == context->drawHolder;
}

bool ReadIsWindowSystem(const GLContext* context) {
    return context->readFramebuffer == nullptr || context->readFramebuffer == context->readHolder;
}

// Render-target slot of a window-system buffer or colour attachment.
int32_t BufferSlot(GLenum buffer, bool windowSystem) {
    if (buffer == GL_NONE) return -1;
    if (windowSystem) {
        switch (buffer) {
            case GL_FRONT_LEFT:
                return 0;
            case GL_BACK_LEFT:
                return 1;
            case GL_FRONT_RIGHT:
                return 3;
            case GL_BACK_RIGHT:
                return 4;
            default:
                return buffer >= GL_AUX0 && buffer <= GL_AUX3 ? 7 + static_cast<int32_t>(buffer - GL_AUX0)
                                                              : -1;
        }
    }
    const uint32_t attachment = buffer - GL_COLOR_ATTACHMENT0;
    return attachment <= 7 ? static_cast<int32_t>(attachment) : -1;
}

struct DrawList {
    int32_t count;
    GLenum buffers[8];
};

struct WindowFacts {
    bool stereo;
    bool doubleBuffered;
    int32_t auxBuffers;
};

WindowFacts Facts(const Framebuffer* framebuffer) {
    if (framebuffer == nullptr) return {false, false, 0};
    return {framebuffer->format.stereo != 0, framebuffer->format.doubleBuffered != 0,
            framebuffer->format.auxBuffers};
}

// The list glDrawBuffer builds for a mode; the error, or 0.
GLenum BuildDrawList(GLenum mode, bool windowSystem, const WindowFacts& w, DrawList* list,
                     GLenum* storedMode) {
    list->count = 0;
    *storedMode = mode;
    const auto add = [&](GLenum buffer) { list->buffers[list->count++] = buffer; };
    if (!windowSystem) {
        if (mode == GL_NONE) return 0;
        if (mode >= GL_COLOR_ATTACHMENT0 && mode <= GL_COLOR_ATTACHMENT7) {
            add(mode);
            return 0;
        }
        return mode == GL_COLOR_ATTACHMENT8 ? GL_INVALID_OPERATION : GL_INVALID_ENUM;
    }
    switch (mode) {
        case GL_NONE:
            return 0;
        case GL_FRONT_LEFT:
            add(GL_FRONT_LEFT);
            return 0;
        case GL_FRONT:
            add(GL_FRONT_LEFT);
            if (w.stereo) add(GL_FRONT_RIGHT);
            return 0;
        case GL_LEFT:
            add(GL_FRONT_LEFT);
            if (w.doubleBuffered) add(GL_BACK_LEFT);
            return 0;
        case GL_FRONT_RIGHT:
        case GL_RIGHT:
            if (!w.stereo) return GL_INVALID_OPERATION;
            add(GL_FRONT_RIGHT);
            if (mode == GL_RIGHT && w.doubleBuffered) add(GL_BACK_RIGHT);
            return 0;
        case GL_BACK_LEFT:
        case GL_BACK:
            if (!w.doubleBuffered) return GL_INVALID_OPERATION;
            add(GL_BACK_LEFT);
            if (mode == GL_BACK && w.stereo) add(GL_BACK_RIGHT);
            return 0;
        case GL_BACK_RIGHT:
            if (!w.doubleBuffered || !w.stereo) return GL_INVALID_OPERATION;
            add(GL_BACK_RIGHT);
            return 0;
        case GL_FRONT_AND_BACK:
            if (!w.doubleBuffered) {
                *storedMode = GL_FRONT;
                add(GL_FRONT_LEFT);
                if (w.stereo) add(GL_FRONT_RIGHT);
                return 0;
            }
            add(GL_FRONT_LEFT);
            if (w.stereo) add(GL_FRONT_RIGHT);
            add(GL_BACK_LEFT);
            if (w.stereo) add(GL_BACK_RIGHT);
            return 0;
        default:
            if (mode >= GL_AUX0 && mode <= GL_AUX3) {
                if (static_cast<int32_t>(mode - GL_AUX0) >= w.auxBuffers) return GL_INVALID_OPERATION;
                add(mode);
                return 0;
            }
            return GL_INVALID_ENUM;
    }
}

// The list of the draw framebuffer: the context's for the window system.
void CurrentList(GLContext* context, int32_t** count, GLenum** buffers) {
    DrawBufferState& state = context->drawBufferState;
    Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    if (DrawIsWindowSystem(context) || framebuffer == nullptr) {
        *count = &state.windowCount;
        *buffers = state.windowBuffers;
        return;
    }
    *count = &framebuffer->drawBufferCount;
    *buffers = reinterpret_cast<GLenum*>(framebuffer->drawBuffers);
}

bool SameList(GLContext* context, const DrawList& list) {
    int32_t* count = nullptr;
    GLenum* buffers = nullptr;
    CurrentList(context, &count, &buffers);
    if (*count != list.count) return false;
    for (int i = 0; i < 8; ++i) {
        const GLenum expected = i < list.count ? list.buffers[i] : GL_NONE;
        if (buffers[i] != expected) return false;
    }
    return true;
}

void StoreList(GLContext* context, const DrawList& list) {
    const bool windowSystem = DrawIsWindowSystem(context);
    Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    if (windowSystem) {
        // What was drawn into the old buffers reaches them before they change.
        context->stripJoinMarker = 0;
        if (context->concatenated.entryCount > 1) FlushImmediateVertexStore(context);
        if ((context->stateWord & kStatePrimitivesPending) != 0) FlushImmediatePrimitives(context);
        ResolveFramebufferSurfaces(context, framebuffer, kAllColorBuffersMask, 1);
    }
    int32_t* count = nullptr;
    GLenum* buffers = nullptr;
    CurrentList(context, &count, &buffers);
    *count = list.count;
    for (int i = 0; i < 8; ++i) buffers[i] = i < list.count ? list.buffers[i] : GL_NONE;
    // The window-system framebuffer record carries the same list.
    if (windowSystem && framebuffer != nullptr) {
        framebuffer->drawBufferCount = list.count;
        for (int i = 0; i < kMaxDrawBuffers; ++i) {
            framebuffer->drawBuffers[i] = i < list.count ? list.buffers[i] : GL_NONE;
        }
    }
    ResolveDrawBuffers(context);
    if (windowSystem) SyncFramebufferSurfaces(context, framebuffer, kAllColorBuffersMask);
}

// A glDrawBuffers entry: the error, or 0.
GLenum CheckListEntry(GLContext* context, GLenum buffer, bool windowSystem, const WindowFacts& w) {
    const bool es = context->request.es != 0;
    if (buffer == GL_NONE) return 0;
    const bool named = buffer == GL_FRONT || buffer == GL_BACK || buffer == GL_LEFT ||
                       buffer == GL_RIGHT || buffer == GL_FRONT_AND_BACK;
    if (named) return es ? GL_INVALID_OPERATION : GL_INVALID_ENUM;
    if (windowSystem) {
        switch (buffer) {
            case GL_FRONT_LEFT:
                return 0;
            case GL_FRONT_RIGHT:
                return w.stereo ? 0 : GL_INVALID_OPERATION;
            case GL_BACK_LEFT:
                return w.doubleBuffered ? 0 : GL_INVALID_OPERATION;
            case GL_BACK_RIGHT:
                return w.doubleBuffered && w.stereo ? 0 : GL_INVALID_OPERATION;
            default:
                break;
        }
        if (buffer >= GL_AUX0 && buffer <= GL_AUX3) {
            return static_cast<int32_t>(buffer - GL_AUX0) < w.auxBuffers ? 0 : GL_INVALID_OPERATION;
        }
        if (buffer >= GL_COLOR_ATTACHMENT0 && buffer <= GL_COLOR_ATTACHMENT8) {
            return GL_INVALID_OPERATION;
        }
        return GL_INVALID_ENUM;
    }
    if (buffer >= GL_COLOR_ATTACHMENT0 && buffer <= GL_COLOR_ATTACHMENT7) return 0;
    if ((buffer >= GL_COLOR_ATTACHMENT8 && buffer <= GL_COLOR_ATTACHMENT15) ||
        (buffer >= GL_FRONT_LEFT && buffer <= GL_BACK_RIGHT) ||
        (buffer >= GL_AUX0 && buffer <= GL_AUX3)) {
        return GL_INVALID_OPERATION;
    }
    return GL_INVALID_ENUM;
}

}  // namespace

void ResolveDrawBuffers(GLContext* context) {
    DrawBufferState& state = context->drawBufferState;
    int32_t* countPointer = nullptr;
    GLenum* buffers = nullptr;
    CurrentList(context, &countPointer, &buffers);
    const bool windowSystem = DrawIsWindowSystem(context) || ContextDrawFramebuffer(context) == nullptr;
    const int32_t count = std::clamp(*countPointer, 0, kMaxDrawBuffers);
    context->stateWord |= kDrawBuffersChanged;
    if (count != state.count) {
        state.count = count;
        context->stateWord |= kProgramKeyChanged;
        // An ARB fragment program writes as many outputs as there are draw
        // buffers.
        if (context->validation.inputs.programHasFragmentStage == 0 &&
            (context->glState.enables.arbProgram & kArbFragmentProgram) != 0) {
            context->fixedState.textureUnitChangeMask |= kAllTextureUnitsChanged;
            context->glState.fixedFragmentParamDirty |= kAllFragmentParams;
            context->stateWord |= kFragmentProgramChanged | kFragmentParamsChanged;
        }
    }
    uint32_t used = 0;
    bool front = false;
    for (int i = 0; i < 8; ++i) {
        const GLenum buffer = i < count ? buffers[i] : GL_NONE;
        const int32_t slot = BufferSlot(buffer, windowSystem);
        state.buffers[i] = slot < 0 ? GL_NONE : buffer;
        state.slots[i] = slot;
        if (slot >= 0) used |= 1u << slot;
        if (windowSystem && (buffer == GL_FRONT_LEFT || buffer == GL_FRONT_RIGHT)) front = true;
    }
    if (count == 0) {
        state.buffers[0] = GL_NONE;
        state.slots[0] = -1;
    }
    state.usedSlots = used;
    if (front && context->drawHolder != nullptr) context->drawHolder->frontWritten = 1;
    ApplyDrawBufferMapping(context);
}

void ApplyDrawBufferMapping(GLContext* context) {
    LoadHwRenderTargetMap(context);
    UpdateHwColorMaskState(context);
    UpdateHwLogicOpEnable(context, IsEnabled(context->glState, kEnableColorLogicOp));
    UpdateHwBlendState(context);
}

void LoadDrawBuffersFromFramebuffer(GLContext* context) {
    DrawBufferState& state = context->drawBufferState;
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    const int32_t oldCount = state.count;
    if (!DrawIsWindowSystem(context) && framebuffer != nullptr) {
        state.fromList = framebuffer->drawBuffersFromList;
    }

    ResolveDrawBuffers(context);
    context->stateWord |= kDirtyDrawFramebuffer;
    if (state.count != oldCount) context->stateWord |= StateBit(41) | StateBit(51);
}

namespace gl {

void glDrawBuffer(GLenum mode) {
    GLContext* context = BeginStateEntry();
    if (context == nullptr) return;
    const bool windowSystem = DrawIsWindowSystem(context);
    Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    DrawList list{};
    GLenum storedMode = mode;
    const GLenum error = BuildDrawList(mode, windowSystem, Facts(framebuffer), &list, &storedMode);
    if (error != 0) {
        RecordGLError(context, error);
        return;
    }
    context->drawBufferState.fromList = 0;
    if (!SameList(context, list)) StoreList(context, list);
    if (framebuffer != nullptr) framebuffer->lastSingleDrawBuffer = storedMode;
}

void glDrawBuffers(GLsizei n, const GLenum* bufs) {
    GLContext* context = BeginStateEntry();
    if (context == nullptr) return;
    if (n < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (n > 8) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const bool windowSystem = DrawIsWindowSystem(context);
    const WindowFacts facts = Facts(ContextDrawFramebuffer(context));
    DrawList list{};
    if (context->request.es != 0 && context->request.es3OrLater != 0 && windowSystem) {
        if (n != 1 || (bufs[0] != GL_NONE && bufs[0] != GL_BACK)) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return;
        }
        if (bufs[0] == GL_BACK) {
            list.buffers[0] = facts.doubleBuffered ? GL_BACK_LEFT : GL_FRONT_LEFT;
            list.count = 1;
        }
    } else {
        int32_t count = n;
        while (count > 0 && bufs[count - 1] == GL_NONE) --count;
        for (int32_t i = 0; i < count; ++i) {
            for (int32_t j = 0; j < i; ++j) {
                if (bufs[i] != GL_NONE && bufs[i] == bufs[j]) {
                    RecordGLError(context, GL_INVALID_OPERATION);
                    return;
                }
            }
        }
        for (int32_t i = 0; i < count; ++i) {
            const GLenum error = CheckListEntry(context, bufs[i], windowSystem, facts);
            if (error != 0) {
                RecordGLError(context, error);
                return;
            }
            list.buffers[i] = bufs[i];
        }
        list.count = count;
    }
    context->drawBufferState.fromList = 1;
    if (!SameList(context, list)) StoreList(context, list);
}

void glReadBuffer(GLenum mode) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    const bool es = context->request.es != 0;
    const bool desktopOnly = (mode >= GL_FRONT_LEFT && mode <= GL_FRONT) || mode == GL_LEFT ||
                             mode == GL_RIGHT || mode == GL_FRONT_AND_BACK;
    const bool aux = mode >= GL_AUX0 && mode <= GL_AUX3;
    const bool attachment = mode >= GL_COLOR_ATTACHMENT0 && mode <= GL_COLOR_ATTACHMENT15;
    const bool accepted = mode == GL_NONE || mode == GL_BACK || attachment ||
                          (desktopOnly && !es) || (aux && HasExtension(context, kExtArbCompatibility));
    if (!accepted) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    int32_t slot = -1;
    if (ReadIsWindowSystem(context) || ContextReadFramebuffer(context) == nullptr) {
        const WindowFacts w = Facts(ContextReadFramebuffer(context));
        bool ok = true;
        switch (mode) {
            case GL_NONE:
                slot = -1;
                break;
            case GL_FRONT_LEFT:
            case GL_FRONT:
            case GL_LEFT:
                slot = 0;
                break;
            case GL_FRONT_RIGHT:
            case GL_RIGHT:
                slot = 3, ok = w.stereo;
                break;
            case GL_BACK_LEFT:
            case GL_BACK:
                slot = 1, ok = w.doubleBuffered;
                break;
            case GL_BACK_RIGHT:
                slot = 4, ok = w.doubleBuffered && w.stereo;
                break;
            default:
                ok = aux && static_cast<int32_t>(mode - GL_AUX0) < w.auxBuffers;
                slot = aux ? 7 + static_cast<int32_t>(mode - GL_AUX0) : -1;
                break;
        }
        if (!ok) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return;
        }
        context->drawBufferState.windowReadSlot = slot;
        context->drawBufferState.windowReadMode = mode;
    } else {
        if (mode != GL_NONE && !(mode >= GL_COLOR_ATTACHMENT0 && mode <= GL_COLOR_ATTACHMENT7)) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return;
        }
        slot = mode == GL_NONE ? -1 : static_cast<int32_t>(mode - GL_COLOR_ATTACHMENT0);
        Framebuffer* framebuffer = ContextReadFramebuffer(context);
        framebuffer->readBufferSlot = slot;
        framebuffer->readBuffer = mode;
    }
    context->drawBufferState.readBufferChanged = 1;
    context->pixelStore.pathChangeWord |= kPixelPathReadBufferChanged;
    context->stateWord |= kReadBufferChanged;
}

}  // namespace gl
