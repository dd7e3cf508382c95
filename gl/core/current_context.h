// The calling thread's current GL context. Only the context pointer is kept
// per thread; the per-thread dispatch table is the loader's.
#pragma once

struct GLContext;

// The current context (null on a thread that never bound one).
GLContext* GetCurrentContext();
// Stores a non-null context; null is ignored.
void SetCurrentContext(GLContext* context);
