// Creation and destruction of GL context records.
#pragma once

#include "gl/core/gl_context.h"

// The placeholder context of threads with no bound context: its dispatch is
// the no-op record. Null when it cannot be allocated.
GLContext* CreateDefaultContext();
void DestroyDefaultContext(GLContext* context);

// Clears the framebuffer and renderbuffer bindings.
void ResetContextBindings(GLContext* context);
