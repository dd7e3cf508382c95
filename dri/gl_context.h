// Creation and destruction of GL context records, object sharing between
// contexts, and the GL side of make-current and release.
#pragma once

#include "gl/core/gl_context.h"

struct ContextRequest;
struct ContextWrapper;
struct FramebufferFormat;
struct ScreenHelper;
struct WinsysFramebuffer;

// Who a new context belongs to.
struct GLContextOwner {
    ContextWrapper* wrapper;
    ScreenHelper* screenHelper;
};

// Builds a context for the request (null: the default OpenGL 4.0
// compatibility request). Desktop requests below 3.0 and for 4.1 or 4.2 get
// the default request, keeping their debug and robustness flags. Null when
// the context cannot be built completely. Call under the DriverLock.
GLContext* CreateGLContext(const GLContextOwner& owner, const FramebufferFormat* format,
                           const ContextRequest* request);

// Tears the context down and frees it; returns 1. Call under the DriverLock.
int DestroyGLContext(GLContext* context);

// Makes `context` use the shared objects of `share`. False, changing nothing,
// when the new context has already generated names in a shared namespace.
bool ShareContextObjects(GLContext* share, GLContext* context);

// Makes the context current on the window-system framebuffers of its draw and
// read drawables; the first call sets viewport and scissor to the draw size.
void MakeContextCurrentGL(GLContext* context, WinsysFramebuffer* draw, WinsysFramebuffer* read,
                          bool revalidate);

// Lets the context go of its drawables: false, changing nothing, between
// glBegin and glEnd.
bool ReleaseContextGL(GLContext* context);

// Creation steps, also used by the default context.
void InitContextSubRecords(GLContext* context);
void TearDownContextSubRecords(GLContext* context);
void CreateContextNamespaces(GLContext* context);
bool BindContextDevice(GLContext* context, const FramebufferFormat* format);
void SetDepthScale(GLContext* context, int bits);

// The placeholder context of threads with no bound context: its dispatch is
// the no-op record. Null when it cannot be allocated.
GLContext* CreateDefaultContext();
void DestroyDefaultContext(GLContext* context);

// Clears the framebuffer and renderbuffer bindings.
void ResetContextBindings(GLContext* context);
