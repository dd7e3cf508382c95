// Framebuffer completeness, validation before use, and the state derived
// from a framebuffer's attachments.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct Framebuffer;
struct GLContext;
struct WinsysFramebuffer;

GLenum CheckFramebufferStatus(GLContext* context, GLenum target, bool skipBufferChecks);
// 0 or a status.
GLenum CheckFramebufferAttachments(GLContext* context, GLenum target, uint32_t slotMask);
GLenum CheckDrawReadBuffers(GLContext* context, GLenum target, Framebuffer* framebuffer,
                            WinsysFramebuffer* drawable);
// 0 or GL_FRAMEBUFFER_COMPLETE when the framebuffer may be used, else the
// recorded GL error code.
GLenum ValidateFramebufferForUse(GLContext* context, GLenum target, bool syncDepthStencil);
// Success test for ValidateFramebufferForUse results.
inline bool FramebufferUsable(GLenum result) {
    return result == 0 || result == GL_FRAMEBUFFER_COMPLETE;
}
// The framebuffer check of the drawing entry points: when the state word
// meets `dirtyBits` the draw framebuffer is validated and a pending pipeline
// flush run; false, the error recorded, when the draw framebuffer is
// incomplete.
bool DrawFramebufferReady(GLContext* context, uint64_t dirtyBits);
GLenum ValidateDrawFramebufferForClear(GLContext* context, uint32_t slotMask);
// Brings the draw framebuffer's depth and stencil attachments up to date
// from their textures and clears the depth/stencil sync bit.
void SyncDepthStencilViews(GLContext* context);
// 0 or a GL error code (not recorded).
GLenum PrepareFramebuffer(GLContext* context, GLenum target, uint32_t slotMask);
// 1, or 0 when the draw framebuffer has no storage.
int UpdateFramebufferDerivedState(GLContext* context, GLenum target);
// 0 or a status.
GLenum RefreshTextureAttachments(Framebuffer* framebuffer, GLContext* context, GLenum target);
