#include "gl/core/renderbuffer_entry_points.h"

#include <GL/glext.h>

#include "gl/core/current_context.h"
#include "gl/core/debug_output.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_labels.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/core/render_surface.h"
#include "gl/core/renderbuffer.h"

namespace {
constexpr uint32_t kRedundantBindMessageId = 4;

ObjectNamespace* NamespaceFor(GLContext* context, bool coreFlag) {
    return coreFlag ? context->renderbuffers : context->renderbuffersOwned;
}

// The state-changing prologue: refused inside glBegin/glEnd.
bool Prologue(GLContext* context) {
    if ((context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return false;
    }
    return true;
}

void StorageEntry(GLenum target, GLsizei samples, GLenum internalFormat, GLsizei width,
                  GLsizei height, bool coreFlag) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !Prologue(context)) return;
    if (target != GL_RENDERBUFFER) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (context->framebufferState.boundRenderbufferName == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    RenderbufferStorageImpl(context, target, samples, internalFormat, width, height, coreFlag, 0,
                            0);
}
}  // namespace

void GenRenderbuffersImpl(GLContext* context, GLsizei n, GLuint* names, bool coreFlag) {
    if ((context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    GenerateNamesForEntry(context, NamespaceFor(context, coreFlag), n, names);
}

void BindRenderbuffer(GLContext* context, GLenum, GLuint name, bool coreFlag) {
    FramebufferContextState& state = context->framebufferState;
    ObjectNamespace* ns = NamespaceFor(context, coreFlag);
    auto* bound = static_cast<Renderbuffer*>(context->boundRenderbuffer);
    if (bound != nullptr) {
        if (name != 0 && ObjectNamespace::Lookup(ns, name) == bound) {
            if (context->debugOutput.enabled) {
                InsertDebugMessageV(
                    &context->debugOutput, context, kDebugSourceApi, kDebugTypePerformance,
                    kRedundantBindMessageId, kDebugSeverityLow,
                    "Redundant state change in glBindRenderbuffer API call, RBO %d, \"%s\", "
                    "already bound.",
                    static_cast<int>(name), LabelForMessage(bound->label));
            }
            return;
        }
        context->boundRenderbuffer = nullptr;
        context->renderbufferBound = 0;
        state.boundRenderbufferName = 0;
        Renderbuffer::Release(bound, context);
    }
    if (name == 0) return;
    auto* renderbuffer = static_cast<Renderbuffer*>(ObjectNamespace::Lookup(ns, name));
    if (renderbuffer == nullptr) {
        if (!ObjectNamespace::InsertNew(ns, context, GetRenderbufferKind(), name)) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            return;
        }
        renderbuffer = static_cast<Renderbuffer*>(ObjectNamespace::Lookup(ns, name));
    }
    ++renderbuffer->references;
    context->boundRenderbuffer = renderbuffer;
    context->renderbufferBound = 1;
    state.boundRenderbufferName = name;
}

void BindRenderbufferEntry(GLContext* context, GLenum target, GLuint name, bool coreFlag) {
    if (target != GL_RENDERBUFFER) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (!Prologue(context)) return;
    ObjectNamespace* ns = NamespaceFor(context, coreFlag);
    if (ns == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    RecursiveLockGuard guard(ns->lock);
    if (coreFlag && !context->request.es && name != 0 &&
        ObjectNamespace::Lookup(ns, name) == nullptr && !ObjectNamespace::IsGenerated(ns, name)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    BindRenderbuffer(context, target, name, coreFlag);
}

void DeleteRenderbuffersImpl(GLContext* context, GLsizei n, const GLuint* names, bool coreFlag) {
    if (n < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (n == 0) return;
    if (!Prologue(context)) return;
    ObjectNamespace* ns = NamespaceFor(context, coreFlag);
    if (ns == nullptr) return;
    RecursiveLockGuard guard(ns->lock);
    Framebuffer* draw = ContextDrawFramebuffer(context);
    Framebuffer* read = ContextReadFramebuffer(context);
    if (draw != nullptr && draw != DrawDrawableFramebuffer(context) &&
        !IsWindowSystemFramebuffer(draw) &&
        DetachRenderbuffersFromFramebuffer(draw, context, n, names)) {
        context->stateWord |= kDirtyDrawFramebuffer;
        if (read == draw) context->stateWord |= kDirtyReadFramebuffer;
    }
    if (read != nullptr && read != draw && read != ReadDrawableFramebuffer(context) &&
        !IsWindowSystemFramebuffer(read) &&
        DetachRenderbuffersFromFramebuffer(read, context, n, names)) {
        context->stateWord |= kDirtyReadFramebuffer;
    }
    for (GLsizei i = 0; i < n; ++i) {
        if (names[i] != 0 && names[i] == context->framebufferState.boundRenderbufferName) {
            BindRenderbuffer(context, GL_RENDERBUFFER, 0, coreFlag);
        }
    }
    for (GLsizei i = 0; i < n; ++i) {
        if (names[i] != 0) ObjectNamespace::DeleteNames(ns, context, names[i], 1);
    }
}

GLboolean IsRenderbufferName(GLContext* context, GLuint name, bool coreFlag) {
    if ((context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return GL_FALSE;
    }
    ObjectNamespace* ns = NamespaceFor(context, coreFlag);
    if (ns == nullptr || name == 0) return GL_FALSE;
    RecursiveLockGuard guard(ns->lock);
    return ObjectNamespace::Lookup(ns, name) != nullptr ? GL_TRUE : GL_FALSE;
}

void GetRenderbufferParameterImpl(GLContext* context, GLenum target, GLenum pname, GLint* params) {
    if (target != GL_RENDERBUFFER) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    auto* renderbuffer = static_cast<Renderbuffer*>(context->boundRenderbuffer);
    if (context->framebufferState.boundRenderbufferName == 0 || renderbuffer == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (renderbuffer->attachment != nullptr && renderbuffer->attachment->surface != nullptr) {
        const GLenum error =
            RenderSurface::GetParameter(renderbuffer->attachment->surface, pname, params);
        if (error != 0) RecordGLError(context, error);
        return;
    }
    switch (pname) {
        case GL_RENDERBUFFER_SAMPLES:
        case GL_RENDERBUFFER_WIDTH:
        case GL_RENDERBUFFER_HEIGHT:
        case GL_RENDERBUFFER_RED_SIZE:
        case GL_RENDERBUFFER_GREEN_SIZE:
        case GL_RENDERBUFFER_BLUE_SIZE:
        case GL_RENDERBUFFER_ALPHA_SIZE:
        case GL_RENDERBUFFER_DEPTH_SIZE:
        case GL_RENDERBUFFER_STENCIL_SIZE:
            *params = 0;
            return;
        case GL_RENDERBUFFER_INTERNAL_FORMAT:
            *params = GL_RGBA;
            return;
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
}

namespace gl {
void glGenRenderbuffers(GLsizei n, GLuint* renderbuffers) {
    if (GLContext* context = GetCurrentContext())
        GenRenderbuffersImpl(context, n, renderbuffers, true);
}
void glGenRenderbuffersEXT(GLsizei n, GLuint* renderbuffers) {
    if (GLContext* context = GetCurrentContext())
        GenRenderbuffersImpl(context, n, renderbuffers, true);
}
void glBindRenderbuffer(GLenum target, GLuint renderbuffer) {
    if (GLContext* context = GetCurrentContext()) {
        BindRenderbufferEntry(context, target, renderbuffer, true);
    }
}
void glBindRenderbufferEXT(GLenum target, GLuint renderbuffer) {
    if (GLContext* context = GetCurrentContext()) {
        BindRenderbufferEntry(context, target, renderbuffer, false);
    }
}
void glDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers) {
    if (GLContext* context = GetCurrentContext()) {
        DeleteRenderbuffersImpl(context, n, renderbuffers, true);
    }
}
void glDeleteRenderbuffersEXT(GLsizei n, const GLuint* renderbuffers) {
    if (GLContext* context = GetCurrentContext()) {
        DeleteRenderbuffersImpl(context, n, renderbuffers, true);
    }
}
GLboolean glIsRenderbuffer(GLuint renderbuffer) {
    GLContext* context = GetCurrentContext();
    return context != nullptr ? IsRenderbufferName(context, renderbuffer, true) : GL_FALSE;
}
GLboolean glIsRenderbufferEXT(GLuint renderbuffer) {
    GLContext* context = GetCurrentContext();
    return context != nullptr ? IsRenderbufferName(context, renderbuffer, true) : GL_FALSE;
}
void glRenderbufferStorage(GLenum target, GLenum internalformat, GLsizei width, GLsizei height) {
    StorageEntry(target, 0, internalformat, width, height, true);
}
void glRenderbufferStorageEXT(GLenum target, GLenum internalformat, GLsizei width, GLsizei height) {
    StorageEntry(target, 0, internalformat, width, height, true);
}
void glRenderbufferStorageMultisample(GLenum target, GLsizei samples, GLenum internalformat,
                                      GLsizei width, GLsizei height) {
    StorageEntry(target, samples, internalformat, width, height, true);
}
void glRenderbufferStorageMultisampleEXT(GLenum target, GLsizei samples, GLenum internalformat,
                                         GLsizei width, GLsizei height) {
    StorageEntry(target, samples, internalformat, width, height, false);
}
void glGetRenderbufferParameteriv(GLenum target, GLenum pname, GLint* params) {
    if (GLContext* context = GetCurrentContext()) {
        GetRenderbufferParameterImpl(context, target, pname, params);
    }
}
}  // namespace gl
