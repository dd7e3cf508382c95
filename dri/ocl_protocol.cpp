#include "dri/ocl_protocol.h"

#include <GL/gl.h>

#include <bit>

#include "dri/context.h"
#include "gl/core/buffer_object.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/core/render_surface.h"
#include "gl/core/sync_objects.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/texture/texture_object.h"
#include "hw/surface_format_codes.h"

namespace {

constexpr int kFlushAndWait = 3;

// The common prologue of the sharing slots; false when the context is
// inside glBegin/glEnd (the error is recorded).
bool SharingPrologue(GLContext* context) {
    return StateEntryPrologue(context);
}

int Version() {
    return 0;
}

bool ShareBuffer(void*, void*, void*, OclSharingRecord* record) {
    GLContext* context = GetCurrentContextOrDefault();
    if (context == nullptr || record == nullptr || context->buffers == nullptr) return false;
    RecursiveLockGuard lock(context->buffers->lock);
    if (record->name == 0) return false;
    auto* object =
        static_cast<BufferObject*>(ObjectNamespace::Lookup(context->buffers, record->name));
    if (object == nullptr) return false;
    if (!SharingPrologue(context)) return false;
    const bool exported = BufferStore::ExportSharedHandle(context, &object->store, &record->buffer);
    if (exported && record->bufferFlushRequest == 1) FlushContext(context, kFlushAndWait);
    return exported;
}

Renderbuffer* FindRenderbuffer(GLContext* context, uint32_t name) {
    for (ObjectNamespace* ns : {context->renderbuffers, context->renderbuffersOwned}) {
        if (ns == nullptr) continue;
        auto* renderbuffer = static_cast<Renderbuffer*>(ObjectNamespace::Lookup(ns, name));
        if (renderbuffer != nullptr) return renderbuffer;
    }
    return nullptr;
}

uint32_t RenderbufferFormatCode(const FramebufferAttachment* attachment) {
    if (attachment->formatId == -1) return kOclUnknownFormatCode;
    return HwSurfaceFormatSharingCode(attachment->formatId);
}

bool ShareRenderbuffer(void*, void*, void*, OclSharingRecord* record) {
    GLContext* context = GetCurrentContextOrDefault();
    if (context == nullptr || record == nullptr) return false;
    RecursiveLockGuard first(context->renderbuffers ? context->renderbuffers->lock : nullptr);
    RecursiveLockGuard second(context->renderbuffersOwned ? context->renderbuffersOwned->lock
                                                          : nullptr);
    Renderbuffer* renderbuffer = FindRenderbuffer(context, record->name);
    if (renderbuffer == nullptr || renderbuffer->attachment == nullptr) return false;
    if (!SharingPrologue(context)) return false;
    FramebufferAttachment* attachment = renderbuffer->attachment;
    if (ExportRenderbufferForSharing(attachment, context, &record->renderbuffer) == 0) {
        return false;
    }
    record->formatCode = RenderbufferFormatCode(attachment);
    if (record->imageFlushRequest == 1) FlushContext(context, kFlushAndWait);
    return true;
}

bool FaceHasLevels(const TextureObject* texture, int face, uint32_t levelMask) {
    const uint32_t levels = levelMask & ((1u << kTextureMaxLevels) - 1);
    return (TextureFaceLevelMask(texture, face) & levels) == levels;
}

// Lets every attachment with pending rendering into the texture resolve; a
// texture of fewer than two levels in use then marks itself resolved.
void ResolvePendingRendering(GLContext* context, TextureObject* texture, uint32_t levelMask) {
    if (texture->renderingFlag == 0) return;
    for (AttachmentListNode* node = texture->renderingList; node != nullptr; node = node->next) {
        FramebufferAttachment* attachment = node->attachment;
        if (attachment != nullptr && attachment->surface != nullptr) {
            attachment->surface->ResolveToImage(context);
        }
    }
    texture->renderingFlag = 0;
    if (std::popcount(levelMask) < 2) texture->renderingResolved = 1;
}

bool ShareTexture(void*, void*, void*, OclSharingRecord* record) {
    GLContext* context = GetCurrentContextOrDefault();
    if (context == nullptr || record == nullptr || context->textures == nullptr) return false;
    RecursiveLockGuard lock(context->textures->lock);
    auto* texture =
        static_cast<TextureObject*>(ObjectNamespace::Lookup(context->textures, record->name));
    if (texture == nullptr) return false;
    uint32_t levelMask = 0;
    if (!CheckTextureCompleteness(context, texture, kDefaultTextureSampling, &levelMask)) {
        return false;
    }
    if (texture->kind != GL_TEXTURE_BUFFER && !texture->immutable) {
        const int faces = texture->kind == GL_TEXTURE_CUBE_MAP ? kTextureMaxFaces : 1;
        for (int face = 0; face < faces; ++face) {
            if (FaceHasLevels(texture, face, levelMask)) continue;
            if (!EnsureTextureStorage(context, texture, levelMask)) return false;
            break;
        }
    }
    if (!SharingPrologue(context)) return false;
    ResolvePendingRendering(context, texture, levelMask);
    if (!ExportTextureForSharing(context, texture, &record->texture)) return false;
    if (record->imageFlushRequest == 1) FlushContext(context, kFlushAndWait);
    return true;
}

bool NoWork(void*, void*, void*, OclSharingRecord*) {
    return true;
}

}  // namespace

extern "C" const OclProtocolTable __oclProtocol = {
    Version, ShareBuffer, ShareRenderbuffer, ShareTexture, {NoWork, NoWork, NoWork},
};
