#include "gl/draw/immediate_vertex_store.h"
#include "gl/core/framebuffer_entry_points.h"

#include "dri/drawable.h"
#include "dri/settings.h"
#include "gl/core/current_context.h"
#include "gl/core/debug_output.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/framebuffer_completeness.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/internal_format_queries.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_labels.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/core/render_surface.h"
#include "gl/core/state_validation.h"
#include "gl/meta/blit_framebuffer.h"
#include "gl/query/conditional_render.h"
#include "gl/state/draw_buffer_state.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_completeness.h"
#include "hw/framebuffer_hw_state.h"
#include "hw/shadow_updates.h"
#include "hw/hw_context.h"

namespace {

constexpr uint32_t kRedundantBindMessageId = 3;
// Buffer names of glDiscardFramebufferEXT on the window-system framebuffer.
constexpr GLenum kDiscardColor = 0x1800;
constexpr GLenum kDiscardDepth = 0x1801;
constexpr GLenum kDiscardStencil = 0x1802;
constexpr GLint kMaxDefaultWidth = 16384;
constexpr GLint kMaxDefaultHeight = 16384;
constexpr GLint kMaxDefaultLayers = 2048;
constexpr GLint kMaxDefaultSamples = 8;

bool InsideBeginEnd(GLContext* context) {
    if ((context->stateWord & kStateBeginEnd) == 0) return false;
    RecordGLError(context, GL_INVALID_OPERATION);
    return true;
}

bool IsEs20(const GLContext* context) {
    return context->request.es2 != 0 && context->request.es3OrLater == 0;
}

bool IsFramebufferTarget(GLenum target) {
    return target == GL_FRAMEBUFFER || target == GL_DRAW_FRAMEBUFFER ||
           target == GL_READ_FRAMEBUFFER;
}

// Records GL_INVALID_ENUM and answers false for a target that is no
// framebuffer binding.
bool AcceptFramebufferTarget(GLContext* context, GLenum target) {
    if (IsFramebufferTarget(target)) return true;
    RecordGLError(context, GL_INVALID_ENUM);
    return false;
}

// The framebuffer a target selects (null when nothing is bound); records
// GL_INVALID_ENUM and answers false for another target.
bool ResolveTarget(GLContext* context, GLenum target, Framebuffer** framebuffer,
                   bool* windowSystem) {
    if (!AcceptFramebufferTarget(context, target)) return false;
    const bool read = target == GL_READ_FRAMEBUFFER;
    void* bound = read ? context->readFramebuffer : context->drawFramebuffer;
    void* holder = read ? context->readHolder : context->drawHolder;
    *framebuffer = read ? ContextReadFramebuffer(context) : ContextDrawFramebuffer(context);
    *windowSystem = bound == nullptr || bound == holder;
    return true;
}

// The start of the entries on a user framebuffer: the prologue, target
// resolution and the window-system-bound check. The framebuffer, or null
// (also without a current context).
Framebuffer* UserFramebufferEntryStart(GLContext* context, GLenum target) {
    if (context == nullptr || !FramebufferStandardPrologue(context)) return nullptr;
    Framebuffer* framebuffer = nullptr;
    bool windowSystem = false;
    if (!ResolveTarget(context, target, &framebuffer, &windowSystem)) return nullptr;
    if (windowSystem || framebuffer == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    return framebuffer;
}

bool IsAttachPoint(GLenum attachment) {
    return (attachment >= GL_COLOR_ATTACHMENT0 && attachment <= GL_COLOR_ATTACHMENT7) ||
           attachment == GL_DEPTH_ATTACHMENT || attachment == GL_STENCIL_ATTACHMENT ||
           attachment == GL_DEPTH_STENCIL_ATTACHMENT;
}

// The user-framebuffer start and the attachment-point check of the attach
// entries; the framebuffer or null.
Framebuffer* AttachEntryStart(GLContext* context, GLenum target, GLenum attachment) {
    Framebuffer* framebuffer = UserFramebufferEntryStart(context, target);
    if (framebuffer == nullptr) return nullptr;
    if (!IsAttachPoint(attachment)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return nullptr;
    }
    return framebuffer;
}

TextureObject* LookupTexture(GLContext* context, GLuint name) {
    if (name == 0 || context->textures == nullptr) return nullptr;
    RecursiveLockGuard guard(context->textures->lock);
    return static_cast<TextureObject*>(ObjectNamespace::Lookup(context->textures, name));
}

// The texture an attach entry names: null for name 0. Records
// GL_INVALID_OPERATION and answers false for a name without an object.
bool LookupAttachedTexture(GLContext* context, GLuint name, TextureObject** texture) {
    *texture = LookupTexture(context, name);
    if (name == 0 || *texture != nullptr) return true;
    RecordGLError(context, GL_INVALID_OPERATION);
    return false;
}

bool IsCubeFace(GLenum target) {
    return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

bool LevelInRange(const GLContext* context, GLint level) {
    return level >= 0 && level < context->limits.maxTextureLevels;
}

ObjectNamespace* FramebufferNamespace(GLContext* context, bool coreFlag) {
    return coreFlag ? context->framebuffers : context->framebuffersOwned;
}

bool IsUserFramebuffer(const void* bound, const GLContext* context) {
    return bound != nullptr && bound != context->drawHolder && bound != context->readHolder;
}

void AddReferences(void* bound, const GLContext* context, int count) {
    if (IsUserFramebuffer(bound, context)) static_cast<Framebuffer*>(bound)->references += count;
}

void DropReferences(void* bound, const GLContext* context, int count) {
    if (!IsUserFramebuffer(bound, context)) return;
    auto* framebuffer = static_cast<Framebuffer*>(bound);
    for (int i = 0; i < count; ++i) Framebuffer::Release(framebuffer);
}

// A depth or stencil attachment that must be kept in step with its texture.
bool NeedsDepthStencilSync(const Framebuffer* framebuffer) {
    if (framebuffer == nullptr) return false;
    const bool forced = GetIntSetting(Setting::ZIV_forceResolve) != 0;
    for (int slot : {kDepthSlot, kStencilSlot}) {
        const FramebufferAttachment* attachment = framebuffer->attachments[slot];
        if (attachment != nullptr && (forced || attachment->linkedToTexture != 0)) return true;
    }
    return false;
}

void PostRedundantBind(GLContext* context, GLuint name, void* bound) {
    if (context->debugOutput.enabled == 0) return;
    const char* label =
        IsUserFramebuffer(bound, context) ? static_cast<Framebuffer*>(bound)->label : nullptr;
    InsertDebugMessageV(&context->debugOutput, context, kDebugSourceApi, kDebugTypePerformance,
                        kRedundantBindMessageId, kDebugSeverityLow,
                        "Redundant state change in glBindFramebuffer API call, FBO %d, \"%s\", "
                        "already bound.",
                        static_cast<int>(name), LabelForMessage(label));
}

// glFramebufferTexture2D's checks; 0 or the error. `attachTarget` and
// `layer` receive what is attached.
GLenum CheckTexture2D(GLContext* context, GLenum textarget, GLuint name, GLint level,
                      GLenum* attachTarget, GLint* layer, TextureObject** texture) {
    if (level != 0 && textarget == GL_TEXTURE_RECTANGLE) return GL_INVALID_VALUE;
    if (textarget != GL_TEXTURE_2D && textarget != GL_TEXTURE_3D &&
        textarget != GL_TEXTURE_RECTANGLE && !IsCubeFace(textarget) &&
        textarget != GL_TEXTURE_2D_MULTISAMPLE) {
        return GL_INVALID_ENUM;
    }
    *attachTarget = textarget;
    *layer = 0;
    if (name == 0) return 0;
    *texture = LookupTexture(context, name);
    if (*texture == nullptr) return GL_INVALID_OPERATION;
    if (!LevelInRange(context, level)) return GL_INVALID_VALUE;
    if (textarget == GL_TEXTURE_3D) return GL_INVALID_OPERATION;
    const TextureObject* object = *texture;
    const bool cube = object->kind == GL_TEXTURE_CUBE_MAP;
    const bool cubeAsArray =
        object->kind == GL_TEXTURE_2D_ARRAY && object->earlierKind == GL_TEXTURE_CUBE_MAP;
    if (IsCubeFace(textarget) != (cube || cubeAsArray)) return GL_INVALID_OPERATION;
    if (cubeAsArray) {
        *attachTarget = GL_TEXTURE_2D_ARRAY;
        *layer = static_cast<GLint>(textarget - GL_TEXTURE_CUBE_MAP_POSITIVE_X);
    }
    return 0;
}

// glFramebufferTextureLayer's checks by texture kind.
GLenum CheckTextureLayer(GLContext* context, const TextureObject* texture, GLint level, GLint layer,
                         GLenum* attachTarget) {
    const ContextLimits& limits = context->limits;
    GLint levelLimit = limits.maxTextureLevels;
    GLint layerLimit = limits.maxArrayTextureLayers;
    switch (texture->kind) {
        case GL_TEXTURE_3D:
            levelLimit = limits.max3DTextureLevels;
            layerLimit = limits.max3DTextureSize;
            break;
        case GL_TEXTURE_1D_ARRAY:
        case GL_TEXTURE_2D_ARRAY:
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
        case GL_TEXTURE_CUBE_MAP_ARRAY:
            break;
        default:
            return GL_INVALID_OPERATION;
    }
    if (level < 0 || layer < 0 || level >= levelLimit || layer >= layerLimit) {
        return GL_INVALID_VALUE;
    }
    *attachTarget = texture->kind;
    return 0;
}

// glFramebufferTexture's checks by kind; `layered` receives the flag.
GLenum CheckTextureLayered(GLContext* context, const TextureObject* texture, GLint level,
                           bool* layered) {
    switch (texture->kind) {
        case GL_TEXTURE_1D:
        case GL_TEXTURE_2D:
        case GL_TEXTURE_2D_MULTISAMPLE:
            *layered = false;
            break;
        case GL_TEXTURE_RECTANGLE:
            *layered = false;
            return level != 0 ? GL_INVALID_VALUE : 0;
        case GL_TEXTURE_3D:
            if (level >= context->limits.max3DTextureLevels) return GL_INVALID_VALUE;
            *layered = true;
            break;
        // A cube-map array attaches layered too, its layer-faces the layers.
        case GL_TEXTURE_CUBE_MAP:
        case GL_TEXTURE_1D_ARRAY:
        case GL_TEXTURE_2D_ARRAY:
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
        case GL_TEXTURE_CUBE_MAP_ARRAY:
            *layered = true;
            break;
        default:
            return GL_INVALID_OPERATION;
    }
    return LevelInRange(context, level) ? 0 : GL_INVALID_VALUE;
}

// The attachment a query reads; records the error and answers false when
// the attachment point is not accepted.
bool QuerySlot(GLContext* context, const Framebuffer* framebuffer, GLenum attachment, GLenum pname,
               int* slot) {
    const bool accepted =
        IsAttachPoint(attachment) || attachment == GL_FRONT_LEFT || attachment == GL_FRONT_RIGHT ||
        attachment == GL_BACK_LEFT || attachment == GL_BACK_RIGHT || attachment == GL_FRONT ||
        attachment == GL_BACK || (attachment >= GL_AUX0 && attachment <= GL_AUX3) ||
        attachment == GL_DEPTH || attachment == GL_STENCIL;
    if (!accepted) {
        RecordGLError(context, GL_INVALID_ENUM);
        return false;
    }
    *slot = SlotForBuffer(attachment);
    if (attachment == GL_DEPTH_STENCIL_ATTACHMENT && framebuffer != nullptr) {
        const FramebufferAttachment* depth = framebuffer->attachments[kDepthSlot];
        const FramebufferAttachment* stencil = framebuffer->attachments[kStencilSlot];
        if (depth != nullptr && stencil != nullptr &&
            depth->renderbuffer != stencil->renderbuffer) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return false;
        }
        if (pname == GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE) *slot = kStencilSlot;
    }
    return true;
}

GLenum SizeParameter(GLenum pname) {
    switch (pname) {
        case GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE:
            return GL_RENDERBUFFER_RED_SIZE;
        case GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE:
            return GL_RENDERBUFFER_GREEN_SIZE;
        case GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE:
            return GL_RENDERBUFFER_BLUE_SIZE;
        case GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE:
            return GL_RENDERBUFFER_ALPHA_SIZE;
        case GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE:
            return GL_RENDERBUFFER_DEPTH_SIZE;
        case GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE:
            return GL_RENDERBUFFER_STENCIL_SIZE;
        default:
            return 0;
    }
}

bool IsInvalidateAttachment(GLenum attachment) {
    return (attachment >= GL_COLOR_ATTACHMENT0 && attachment <= GL_COLOR_ATTACHMENT7) ||
           attachment == GL_DEPTH_ATTACHMENT || attachment == GL_STENCIL_ATTACHMENT ||
           attachment == GL_COLOR || attachment == GL_DEPTH || attachment == GL_STENCIL;
}

// An incomplete framebuffer used by a blit: the window-system one reports
// GL_OUT_OF_MEMORY. False when the blit stops.
bool BlitFramebufferComplete(GLContext* context, const Framebuffer* framebuffer, bool draw) {
    if (framebuffer != nullptr && framebuffer->complete != 0) return true;
    const Framebuffer* winsys =
        draw ? DrawDrawableFramebuffer(context) : ReadDrawableFramebuffer(context);
    RecordGLError(context, framebuffer != nullptr && framebuffer == winsys
                               ? GL_OUT_OF_MEMORY
                               : GL_INVALID_FRAMEBUFFER_OPERATION);
    return false;
}

// The queries of an attached image's properties.
bool IsAttachmentImagePname(GLenum pname) {
    switch (pname) {
        case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL:
        case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE:
        case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER:
        case GL_FRAMEBUFFER_ATTACHMENT_LAYERED:
        case GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING:
        case GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE:
            return true;
        default:
            return SizeParameter(pname) != 0;
    }
}

// The component type of an attachment's values: its format's (float,
// integer or normalized); stencil values are unsigned integers, also in a
// packed depth-stencil surface; 0 for an empty slot.
GLenum AttachmentComponentType(const FramebufferAttachment* entry, int slot) {
    if (entry == nullptr) return 0;
    return slot == kStencilSlot ? GL_UNSIGNED_INT : SurfaceComponentType(entry->surface);
}

}  // namespace


void ReleaseFramebufferBindings(GLContext* context) {
    DropReferences(context->drawFramebuffer, context, 1);
    DropReferences(context->readFramebuffer, context, 1);
    context->drawFramebuffer = nullptr;
    context->readFramebuffer = nullptr;
    ForgetQuietDraw(context->draw);
}

bool FramebufferStandardPrologue(GLContext* context) {
    return StateEntryPrologue(context);
}

void GenFramebuffersImpl(GLContext* context, GLsizei n, GLuint* names) {
    if (InsideBeginEnd(context)) return;
    if (n < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (n == 0 || context->framebuffers == nullptr) return;
    uint32_t first = 0;
    {
        RecursiveLockGuard guard(context->framebuffers->lock);
        first = ObjectNamespace::GenNames(context->framebuffers, static_cast<uint32_t>(n));
    }
    if (first == 0) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    for (GLsizei i = 0; i < n; ++i) names[i] = first + static_cast<uint32_t>(i);
}

void BindFramebufferEntry(GLContext* context, GLenum target, GLuint name, bool coreFlag) {
    if (!FramebufferStandardPrologue(context)) return;
    if (!AcceptFramebufferTarget(context, target)) return;
    ObjectNamespace* ns = FramebufferNamespace(context, coreFlag);
    if (ns == nullptr) return;
    RecursiveLockGuard guard(ns->lock);
    if (coreFlag && context->request.es == 0 && name != 0 &&
        ObjectNamespace::Lookup(ns, name) == nullptr && !ObjectNamespace::IsGenerated(ns, name)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    BindFramebuffer(context, target, name, coreFlag);
}

void BindFramebuffer(GLContext* context, GLenum target, GLuint name, bool coreFlag) {
    ObjectNamespace* ns = FramebufferNamespace(context, coreFlag);
    // One object for both targets unless they differ, or unless the draw and
    // read drawables have different window-system framebuffers.
    if (target == GL_FRAMEBUFFER && (context->drawFramebuffer != context->readFramebuffer ||
                                     (name == 0 && context->drawHolder != context->readHolder))) {
        BindFramebuffer(context, GL_DRAW_FRAMEBUFFER, name, coreFlag);
        BindFramebuffer(context, GL_READ_FRAMEBUFFER, name, coreFlag);
        return;
    }
    const bool drawBinding = target != GL_READ_FRAMEBUFFER;
    const bool readBinding = target != GL_DRAW_FRAMEBUFFER;
    const int shares = (drawBinding && readBinding) ? 2 : 1;
    void* old = drawBinding ? context->drawFramebuffer : context->readFramebuffer;

    // The new binding: found or created before anything changes.
    void* bound = nullptr;
    if (name == 0) {
        bound = drawBinding ? static_cast<void*>(context->drawHolder)
                            : static_cast<void*>(context->readHolder);
    } else if (ns != nullptr) {
        bound = ObjectNamespace::Lookup(ns, name);
    }
    if (bound != nullptr && bound == old) {
        PostRedundantBind(context, name, bound);
        return;
    }
    if (bound == nullptr && name != 0) {
        if (ns == nullptr || !ObjectNamespace::InsertNew(ns, context, GetFramebufferKind(), name) ||
            (bound = ObjectNamespace::Lookup(ns, name)) == nullptr) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            return;
        }
        static_cast<Framebuffer*>(bound)->coreCreated = coreFlag ? 1 : 0;
    }

    // Draw bindings, and read bindings of the current draw framebuffer,
    // reload the draw-buffer state at the end.
    const bool reload = drawBinding || bound == context->drawFramebuffer;
    if (reload) context->validation.pipelineFlushPending = 1;
    DropReferences(old, context, shares);
    AddReferences(bound, context, shares);
    if (IsUserFramebuffer(bound, context)) static_cast<Framebuffer*>(bound)->complete = 0;

    if (drawBinding) context->drawFramebuffer = bound;
    ForgetQuietDraw(context->draw);
    if (readBinding) context->readFramebuffer = bound;
    MarkFramebufferTargetDirty(context, target);
    if (drawBinding && NeedsDepthStencilSync(ContextDrawFramebuffer(context))) {
        context->stateWord |= kDirtyDepthStencilSync;
    }
    context->stateWord |= kStateFramebufferBindingChanged;
    if (reload) {
        LoadDrawBuffersFromFramebuffer(context);
        if (ContextDrawFramebuffer(context) != nullptr) {
            UpdateFramebufferDerivedState(context, GL_DRAW_FRAMEBUFFER);
        }
        ResetViewportToDrawFramebuffer(context);
        if (IsEnabled(context->glState, kEnablePolygonStipple)) {
            UpdateHwPolygonStipple(context);
        }
        UpdateHwCullState(context);
    }
}

void DeleteFramebuffersImpl(GLContext* context, GLsizei n, const GLuint* names) {
    if (n < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (n == 0 || !FramebufferStandardPrologue(context)) return;
    ObjectNamespace* ns = context->framebuffers;
    if (ns == nullptr) return;
    RecursiveLockGuard guard(ns->lock);
    const Framebuffer* draw = IsUserFramebuffer(context->drawFramebuffer, context)
                                  ? static_cast<Framebuffer*>(context->drawFramebuffer)
                                  : nullptr;
    const Framebuffer* read = IsUserFramebuffer(context->readFramebuffer, context)
                                  ? static_cast<Framebuffer*>(context->readFramebuffer)
                                  : nullptr;
    const GLuint drawName = draw != nullptr ? draw->name : 0;
    const GLuint readName = read != nullptr ? read->name : 0;
    for (GLsizei i = 0; i < n; ++i) {
        const GLuint name = names[i];
        if (name == 0) continue;
        if (name == drawName) BindFramebuffer(context, GL_DRAW_FRAMEBUFFER, 0, true);
        if (name == readName) BindFramebuffer(context, GL_READ_FRAMEBUFFER, 0, true);
        ObjectNamespace::RemoveName(ns, context, name);
    }
}

GLboolean IsFramebufferName(GLContext* context, GLuint name) {
    if (InsideBeginEnd(context)) return GL_FALSE;
    if (name == 0 || context->framebuffers == nullptr) return GL_FALSE;
    RecursiveLockGuard guard(context->framebuffers->lock);
    return ObjectNamespace::Lookup(context->framebuffers, name) != nullptr ? GL_TRUE : GL_FALSE;
}

namespace gl {

void glGenFramebuffers(GLsizei n, GLuint* framebuffers) {
    if (GLContext* context = GetCurrentContext()) GenFramebuffersImpl(context, n, framebuffers);
}

void glBindFramebuffer(GLenum target, GLuint framebuffer) {
    if (GLContext* context = GetCurrentContext()) {
        BindFramebufferEntry(context, target, framebuffer, true);
    }
}

void glBindFramebufferEXT(GLenum target, GLuint framebuffer) {
    if (GLContext* context = GetCurrentContext()) {
        BindFramebufferEntry(context, target, framebuffer, false);
    }
}

void glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers) {
    if (GLContext* context = GetCurrentContext()) DeleteFramebuffersImpl(context, n, framebuffers);
}

GLboolean glIsFramebuffer(GLuint framebuffer) {
    GLContext* context = GetCurrentContext();
    return context != nullptr ? IsFramebufferName(context, framebuffer) : GL_FALSE;
}

GLenum glCheckFramebufferStatus(GLenum target) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return 0;
    if (!AcceptFramebufferTarget(context, target)) return 0;
    return CheckFramebufferStatus(context, target == GL_FRAMEBUFFER ? GL_DRAW_FRAMEBUFFER : target,
                                  true);
}

void glGenerateMipmap(GLenum target) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    bool accepted =
        target == GL_TEXTURE_2D || target == GL_TEXTURE_3D || target == GL_TEXTURE_CUBE_MAP;
    if (!accepted && context->request.es2OrLater == 0) {
        accepted =
            target == GL_TEXTURE_1D || target == GL_TEXTURE_1D_ARRAY ||
            target == GL_TEXTURE_2D_ARRAY ||
            (target == GL_TEXTURE_CUBE_MAP_ARRAY && TextureTargetKind(context, target) == 11);
    }
    if (!accepted) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    RecursiveLockGuard guard(context->textures != nullptr ? context->textures->lock : nullptr);
    GenerateMipmapForTarget(context, TextureTargetKind(context, target));
}

void glFramebufferTexture1D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                            GLint level) {
    GLContext* context = GetCurrentContext();
    Framebuffer* framebuffer = AttachEntryStart(context, target, attachment);
    if (framebuffer == nullptr) return;
    TextureObject* object = nullptr;
    if (!LookupAttachedTexture(context, texture, &object)) return;
    if (object != nullptr && (!LevelInRange(context, level) || textarget != GL_TEXTURE_1D)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    Framebuffer::AttachTexture(framebuffer, context, target, texture != 0 ? textarget : GLenum(-1),
                               texture, object, attachment, level, 0, false);
}

void glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                            GLint level) {
    GLContext* context = GetCurrentContext();
    Framebuffer* framebuffer = AttachEntryStart(context, target, attachment);
    if (framebuffer == nullptr) return;
    TextureObject* object = nullptr;
    GLenum attachTarget = textarget;
    GLint layer = 0;
    const GLenum error =
        CheckTexture2D(context, textarget, texture, level, &attachTarget, &layer, &object);
    if (error != 0) {
        RecordGLError(context, error);
        return;
    }
    Framebuffer::AttachTexture(framebuffer, context, target, attachTarget, texture, object,
                               attachment, level, layer, false);
}

void glFramebufferTexture3D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                            GLint level, GLint zoffset) {
    GLContext* context = GetCurrentContext();
    Framebuffer* framebuffer = AttachEntryStart(context, target, attachment);
    if (framebuffer == nullptr) return;
    TextureObject* object = nullptr;
    if (!LookupAttachedTexture(context, texture, &object)) return;
    if (object != nullptr) {
        const ContextLimits& limits = context->limits;
        if (!LevelInRange(context, level) || level >= limits.max3DTextureLevels || zoffset < 0 ||
            zoffset >= limits.max3DTextureSize || textarget != GL_TEXTURE_3D) {
            RecordGLError(context, GL_INVALID_VALUE);
            return;
        }
    }
    Framebuffer::AttachTexture(framebuffer, context, target,
                               texture != 0 ? GLenum(GL_TEXTURE_3D) : GLenum(-1), texture, object,
                               attachment, level, zoffset, false);
}

void glFramebufferTextureLayer(GLenum target, GLenum attachment, GLuint texture, GLint level,
                               GLint layer) {
    GLContext* context = GetCurrentContext();
    Framebuffer* framebuffer = AttachEntryStart(context, target, attachment);
    if (framebuffer == nullptr) return;
    TextureObject* object = nullptr;
    if (!LookupAttachedTexture(context, texture, &object)) return;
    GLenum attachTarget = GLenum(-1);
    if (object != nullptr) {
        const GLenum error = CheckTextureLayer(context, object, level, layer, &attachTarget);
        if (error != 0) {
            RecordGLError(context, error);
            return;
        }
    }
    Framebuffer::AttachTexture(framebuffer, context, target, attachTarget, texture, object,
                               attachment, level, layer, false);
}

void glFramebufferTexture(GLenum target, GLenum attachment, GLuint texture, GLint level) {
    GLContext* context = GetCurrentContext();
    Framebuffer* framebuffer = AttachEntryStart(context, target, attachment);
    if (framebuffer == nullptr) return;
    TextureObject* object = nullptr;
    if (!LookupAttachedTexture(context, texture, &object)) return;
    bool layered = false;
    GLenum attachTarget = GLenum(-1);
    if (object != nullptr) {
        const GLenum error = CheckTextureLayered(context, object, level, &layered);
        if (error != 0) {
            RecordGLError(context, error);
            return;
        }
        attachTarget = object->kind;
    }
    Framebuffer::AttachTexture(framebuffer, context, target, attachTarget, texture, object,
                               attachment, level, 0, layered);
}

void glFramebufferTextureFaceARB(GLenum target, GLenum attachment, GLuint texture, GLint level,
                                 GLenum face) {
    GLContext* context = GetCurrentContext();
    Framebuffer* framebuffer = AttachEntryStart(context, target, attachment);
    if (framebuffer == nullptr) return;
    TextureObject* object = nullptr;
    if (texture != 0) {
        object = LookupTexture(context, texture);
        if (object == nullptr || object->kind != GL_TEXTURE_CUBE_MAP) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return;
        }
        if (!LevelInRange(context, level)) {
            RecordGLError(context, GL_INVALID_VALUE);
            return;
        }
    }
    if (!IsCubeFace(face)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    Framebuffer::AttachTexture(framebuffer, context, target, face, texture, object, attachment,
                               level, 0, false);
}

void glFramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbuffertarget,
                               GLuint renderbuffer) {
    GLContext* context = GetCurrentContext();
    Framebuffer* framebuffer = UserFramebufferEntryStart(context, target);
    if (framebuffer == nullptr) return;
    if (renderbuffertarget != GL_RENDERBUFFER) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    ObjectNamespace* ns = context->renderbuffers;
    if (ns == nullptr) return;
    RecursiveLockGuard guard(ns->lock);
    // Only an existing renderbuffer attaches: a name generated but never
    // bound has no object yet.
    if (renderbuffer != 0 && ObjectNamespace::Lookup(ns, renderbuffer) == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (!IsAttachPoint(attachment)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    Framebuffer::Detach(framebuffer, context, target, renderbuffer, attachment, true);
}

void glGetFramebufferAttachmentParameteriv(GLenum target, GLenum attachment, GLenum pname,
                                           GLint* params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    Framebuffer* framebuffer = nullptr;
    bool windowSystem = false;
    if (!ResolveTarget(context, target, &framebuffer, &windowSystem)) return;
    if (windowSystem && IsEs20(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    int slot = -1;
    if (!QuerySlot(context, framebuffer, attachment, pname, &slot)) return;
    const FramebufferAttachment* entry =
        (framebuffer != nullptr && slot >= 0) ? framebuffer->attachments[slot] : nullptr;
    const bool texture = entry != nullptr && entry->isTexture != 0 && entry->imageRef != nullptr;
    // Of an attachment point without an image GL answers the object type
    // and name only; any other known query is GL_INVALID_OPERATION (OpenGL
    // ES 2.0 keeps its own errors below).
    if (entry == nullptr && !IsEs20(context) && pname != GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE &&
        pname != GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME && IsAttachmentImagePname(pname)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    switch (pname) {
        case GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE:
            // The default framebuffer's colour points are its own whether
            // or not the window (or a context without one) has that buffer;
            // only its depth and stencil points without bits are GL_NONE.
            if (windowSystem && attachment != GL_DEPTH && attachment != GL_STENCIL) {
                *params = GL_FRAMEBUFFER_DEFAULT;
                return;
            }
            *params = entry == nullptr ? GL_NONE
                      : windowSystem   ? GL_FRAMEBUFFER_DEFAULT
                      : texture        ? GL_TEXTURE
                                       : GL_RENDERBUFFER;
            return;
        case GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME:
            if (entry == nullptr) {
                if (IsEs20(context)) {
                    RecordGLError(context, GL_INVALID_ENUM);
                } else {
                    *params = 0;
                }
                return;
            }
            *params = static_cast<GLint>(texture ? entry->imageRef->textureName
                                                 : entry->renderbufferName);
            return;
        case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL:
        case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE:
        case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER:
            if (entry == nullptr) *params = 0;
            if (!texture) {
                RecordGLError(context, GL_INVALID_ENUM);
                return;
            }
            if (pname == GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL) {
                *params = static_cast<GLint>(entry->imageRef->level);
            } else if (pname == GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER) {
                *params = entry->imageRef->layer;
            } else {
                const TextureObject* object = entry->imageRef->texture;
                *params =
                    (object != nullptr && object->kind == GL_TEXTURE_CUBE_MAP)
                        ? static_cast<GLint>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + entry->imageRef->face)
                        : 0;
            }
            return;
        case GL_FRAMEBUFFER_ATTACHMENT_LAYERED:
            *params = texture ? entry->imageRef->layered : 0;
            return;
        case GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING:
            *params = entry == nullptr ? 0
                      : (entry->surface != nullptr && entry->surface->srgbSwitchable != 0)
                          ? GL_SRGB
                          : GL_LINEAR;
            return;
        case GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE:
            if (attachment == GL_DEPTH_STENCIL_ATTACHMENT) {
                RecordGLError(context, GL_INVALID_OPERATION);
                return;
            }
            *params = static_cast<GLint>(AttachmentComponentType(entry, slot));
            return;
        default:
            break;
    }
    const GLenum surfacePname = SizeParameter(pname);
    if (surfacePname == 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (entry == nullptr || entry->surface == nullptr) {
        *params = 0;
        return;
    }
    const GLenum error = RenderSurface::GetParameter(entry->surface, surfacePname, params);
    if (error != 0) RecordGLError(context, error);
}

void glFramebufferParameteri(GLenum target, GLenum pname, GLint param) {
    GLContext* context = GetCurrentContext();
    Framebuffer* framebuffer = UserFramebufferEntryStart(context, target);
    if (framebuffer == nullptr) return;
    if (param < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    int32_t* field = nullptr;
    GLint limit = 0;
    switch (pname) {
        case GL_FRAMEBUFFER_DEFAULT_WIDTH:
            field = &framebuffer->defaultWidth;
            limit = kMaxDefaultWidth;
            break;
        case GL_FRAMEBUFFER_DEFAULT_HEIGHT:
            field = &framebuffer->defaultHeight;
            limit = kMaxDefaultHeight;
            break;
        case GL_FRAMEBUFFER_DEFAULT_LAYERS:
            field = &framebuffer->defaultLayers;
            limit = kMaxDefaultLayers;
            break;
        case GL_FRAMEBUFFER_DEFAULT_SAMPLES:
            field = &framebuffer->defaultSamples;
            limit = kMaxDefaultSamples;
            break;
        case GL_FRAMEBUFFER_DEFAULT_FIXED_SAMPLE_LOCATIONS:
            framebuffer->defaultFixedSampleLocations = param != 0 ? 1 : 0;
            return;
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
    if (param > limit) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    *field = param;
}

void glGetFramebufferParameteriv(GLenum target, GLenum pname, GLint* params) {
    GLContext* context = GetCurrentContext();
    const Framebuffer* framebuffer = UserFramebufferEntryStart(context, target);
    if (framebuffer == nullptr) return;
    switch (pname) {
        case GL_FRAMEBUFFER_DEFAULT_WIDTH:
            *params = framebuffer->defaultWidth;
            return;
        case GL_FRAMEBUFFER_DEFAULT_HEIGHT:
            *params = framebuffer->defaultHeight;
            return;
        case GL_FRAMEBUFFER_DEFAULT_LAYERS:
            *params = framebuffer->defaultLayers;
            return;
        case GL_FRAMEBUFFER_DEFAULT_SAMPLES:
            *params = framebuffer->defaultSamples;
            return;
        case GL_FRAMEBUFFER_DEFAULT_FIXED_SAMPLE_LOCATIONS:
            *params = framebuffer->defaultFixedSampleLocations;
            return;
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
}

void glInvalidateFramebuffer(GLenum target, GLsizei numAttachments, const GLenum* attachments) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !AcceptFramebufferTarget(context, target)) return;
    // GL_DEPTH_STENCIL_ATTACHMENT is refused like any unlisted value.
    for (GLsizei i = numAttachments - 1; i >= 0; --i) {
        if (!IsInvalidateAttachment(attachments[i])) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return;
        }
    }
}

void glInvalidateSubFramebuffer(GLenum target, GLsizei /*numAttachments*/,
                                const GLenum* /*attachments*/, GLint /*x*/, GLint /*y*/,
                                GLsizei /*width*/, GLsizei /*height*/) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (!IsFramebufferTarget(target)) RecordGLError(context, GL_INVALID_ENUM);
}

void glDiscardFramebufferEXT(GLenum target, GLsizei numAttachments, const GLenum* attachments) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (target != GL_FRAMEBUFFER) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (numAttachments < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const bool windowSystem =
        context->drawFramebuffer == nullptr || context->drawFramebuffer == context->drawHolder;
    for (GLsizei i = 0; i < numAttachments; ++i) {
        const GLenum a = attachments[i];
        const bool ok = windowSystem
                            ? (a == kDiscardColor || a == kDiscardDepth || a == kDiscardStencil)
                            : (a == GL_COLOR_ATTACHMENT0 || a == GL_DEPTH_ATTACHMENT ||
                               a == GL_STENCIL_ATTACHMENT);
        if (!ok) {
            RecordGLError(context, GL_INVALID_ENUM);
            return;
        }
    }
}

void glBlitFramebuffer(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0,
                       GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if ((context->stateWord & kStateFramebufferBindingChanged) != 0) {
        RefreshWindowFramebuffer(context);
    }
    if ((context->stateWord & (kDirtyDrawFramebuffer | kDirtyDepthStencilSync)) != 0) {
        const GLenum result = ValidateFramebufferForUse(context, GL_DRAW_FRAMEBUFFER, false);
        if (context->validation.pipelineFlushPending != 0) {
            HwContext::FlushPipelineCaches(&context->device.hw, context);
            context->validation.pipelineFlushPending = 0;
        }
        if (!FramebufferUsable(result)) return;
    }
    if (!BlitFramebufferComplete(context, ContextDrawFramebuffer(context), true)) return;
    if ((context->stateWord & kDirtyReadFramebuffer) != 0 &&
        !FramebufferUsable(ValidateFramebufferForUse(context, GL_READ_FRAMEBUFFER, false))) {
        return;
    }
    if (!BlitFramebufferComplete(context, ContextReadFramebuffer(context), false)) return;
    if (!FramebufferStandardPrologue(context)) return;
    if (!ConditionalRenderAllows(context)) return;
    // Blits write only inside the scissor box when the scissor test is on.
    CheckBlitFramebuffer(context, srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask,
                         filter, 1);
}

}  // namespace gl
