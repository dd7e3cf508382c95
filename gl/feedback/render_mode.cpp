#include "gl/feedback/render_mode.h"

#include <cstring>

#include "gl/core/current_context.h"
#include "gl/core/framebuffer_completeness.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/state_validation.h"
#include "gl/state/state_entry.h"

namespace {

constexpr uint32_t kMaxSelectionNames = kSelectionBufferBytes / 4;

RenderModeBuffers& Buffers(GLContext* context) {
    return context->glState.renderBuffers;
}

uint32_t* NameBase(GLContext* context) {
    return reinterpret_cast<uint32_t*>(context->glState.selection.names);
}

uint32_t* NameTop(GLContext* context) {
    return reinterpret_cast<uint32_t*>(context->glState.selection.current);
}

void SetNameTop(GLContext* context, uint32_t* top) {
    context->glState.selection.current = reinterpret_cast<uint8_t*>(top);
}

// The feedback type, mirrored where the vertex stage's texture-coordinate
// outputs are chosen.
void SetFeedbackType(GLContext* context, GLenum type) {
    context->glState.renderBuffers.feedbackType = type;
    context->fixedState.feedbackType = type;
}

void ActivateCallbacks(GLContext* context, const FeedbackPrimitiveHandler* set) {
    std::memcpy(context->immediate.feedbackHandlers, set,
                sizeof(context->immediate.feedbackHandlers));
}

void BeginCapture(GLContext* context) {
    FeedbackCapture& capture = context->feedbackCapture;
    if (capture.operations.begin != nullptr) capture.operations.begin(&capture, context);
}

void EndCapture(GLContext* context) {
    FeedbackCapture& capture = context->feedbackCapture;
    if (capture.operations.end != nullptr) capture.operations.end(&capture, context);
}

// The selection-mode prologue of the name-stack commands: the context when
// the command applies (GL_SELECT), else null.
GLContext* NameStackEntry() {
    GLContext* context = BeginStateEntry();
    if (context == nullptr || context->glState.renderMode != GL_SELECT) return nullptr;
    return context;
}

}  // namespace

void AppendFeedbackValue(GLContext* context, uint32_t value) {
    RenderModeBuffers& b = Buffers(context);
    if (b.feedbackWrite != nullptr && b.feedbackWrite < b.feedbackEnd) {
        *b.feedbackWrite++ = value;
    } else {
        b.feedbackOverflow = 1;
    }
}

GLenum FeedbackType(const GLContext* context) {
    const uint32_t type = context->glState.renderBuffers.feedbackType;
    return type == 0 ? GL_2D : type;
}

uint32_t SelectionNameCount(const GLContext* context) {
    const SelectionNameBuffer& s = context->glState.selection;
    return s.names == nullptr ? 0 : static_cast<uint32_t>((s.current - s.names) / 4);
}

namespace gl {

GLint glRenderMode(GLenum mode) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr ||
        !DrawFramebufferReady(context, kDirtyDrawFramebuffer | kDirtyReadFramebuffer) ||
        !EnterState(context))
        return 0;
    RenderModeBuffers& b = Buffers(context);
    switch (mode) {
        case GL_RENDER:
            break;
        case GL_FEEDBACK:
            if (b.feedbackStart == nullptr) {
                RecordGLError(context, GL_INVALID_OPERATION);
                return 0;
            }
            break;
        case GL_SELECT:
            if (b.selectStart == nullptr) {
                RecordGLError(context, GL_INVALID_OPERATION);
                return 0;
            }
            break;
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return 0;
    }
    GLint result = 0;
    switch (context->glState.renderMode) {
        case GL_FEEDBACK:
            result = b.feedbackOverflow != 0
                         ? -1
                         : static_cast<GLint>(b.feedbackWrite - b.feedbackStart);
            SetFeedbackType(context, GL_2D);
            break;
        case GL_SELECT:
            result = b.selectOverflow != 0 ? -1 : static_cast<GLint>(b.hitCount);
            break;
        default:
            break;
    }
    context->glState.renderMode = mode;
    context->validation.inputs.renderMode = mode;
    if (mode == GL_FEEDBACK) {
        b.feedbackOverflow = 0;
        ActivateCallbacks(context, b.feedbackSet);
        b.feedbackWrite = b.feedbackStart;
        BeginCapture(context);
    } else if (mode == GL_SELECT) {
        b.selectOverflow = 0;
        b.hitOpen = 0;
        b.hitCount = 0;
        b.hitMinDepth = nullptr;
        ActivateCallbacks(context, b.selectSet);
        b.selectWrite = b.selectStart;
        SetNameTop(context, NameBase(context));
        BeginCapture(context);
    } else {
        EndCapture(context);
    }
    UpdateFixedFunctionMode(context);
    context->stateWord |= kFixedFunctionChanged | kRasterModeChanged | kVertexOutputsChanged;
    context->fixedState.textureUnitChangeMask |= kAllTextureUnitsChanged;
    return result;
}

void glFeedbackBuffer(GLsizei size, GLenum type, GLfloat* buffer) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    if (type < GL_2D || type > GL_4D_COLOR_TEXTURE) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (size < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (context->glState.renderMode == GL_FEEDBACK) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    RenderModeBuffers& b = Buffers(context);
    b.feedbackStart = b.feedbackWrite = reinterpret_cast<uint32_t*>(buffer);
    b.feedbackEnd = buffer != nullptr ? b.feedbackStart + size : nullptr;
    b.feedbackSize = size;
    SetFeedbackType(context, type);
    b.feedbackOverflow = 0;
}

void glSelectBuffer(GLsizei size, GLuint* buffer) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    if (size < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (context->glState.renderMode == GL_SELECT) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    RenderModeBuffers& b = Buffers(context);
    b.selectOverflow = 0;
    b.selectStart = b.selectWrite = buffer;
    b.selectSize = size;
}

void glInitNames() {
    GLContext* context = NameStackEntry();
    if (context == nullptr) return;
    SetNameTop(context, NameBase(context));
    Buffers(context).hitOpen = 0;
}

void glLoadName(GLuint name) {
    GLContext* context = NameStackEntry();
    if (context == nullptr) return;
    if (SelectionNameCount(context) == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    NameTop(context)[-1] = name;
    Buffers(context).hitOpen = 0;
}

void glPushName(GLuint name) {
    GLContext* context = NameStackEntry();
    if (context == nullptr) return;
    // Without name-stack storage the stack holds no name.
    if (NameBase(context) == nullptr || SelectionNameCount(context) >= kMaxSelectionNames) {
        RecordGLError(context, GL_STACK_OVERFLOW);
        return;
    }
    *NameTop(context) = name;
    SetNameTop(context, NameTop(context) + 1);
    Buffers(context).hitOpen = 0;
}

void glPopName() {
    GLContext* context = NameStackEntry();
    if (context == nullptr) return;
    if (SelectionNameCount(context) == 0) {
        RecordGLError(context, GL_STACK_UNDERFLOW);
        return;
    }
    SetNameTop(context, NameTop(context) - 1);
    Buffers(context).hitOpen = 0;
}

void glPassThrough(GLfloat token) {
    GLContext* context = BeginStateEntry();
    if (context == nullptr || context->glState.renderMode != GL_FEEDBACK) return;
    AppendFeedbackFloat(context, static_cast<float>(GL_PASS_THROUGH_TOKEN));
    AppendFeedbackFloat(context, token);
}

}  // namespace gl

void (*FindRenderModeEntryPoint(const char* name))() {
    using Entry = void (*)();
    static const struct {
        const char* name;
        Entry entry;
    } kEntries[] = {
        {"glRenderMode", reinterpret_cast<Entry>(&gl::glRenderMode)},
        {"glFeedbackBuffer", reinterpret_cast<Entry>(&gl::glFeedbackBuffer)},
        {"glSelectBuffer", reinterpret_cast<Entry>(&gl::glSelectBuffer)},
        {"glInitNames", reinterpret_cast<Entry>(&gl::glInitNames)},
        {"glLoadName", reinterpret_cast<Entry>(&gl::glLoadName)},
        {"glPushName", reinterpret_cast<Entry>(&gl::glPushName)},
        {"glPopName", reinterpret_cast<Entry>(&gl::glPopName)},
        {"glPassThrough", reinterpret_cast<Entry>(&gl::glPassThrough)},
    };
    for (const auto& e : kEntries) {
        if (std::strcmp(e.name, name) == 0) return e.entry;
    }
    return nullptr;
}
