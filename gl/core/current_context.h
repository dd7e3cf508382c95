// The calling thread's current GL context. Only the context pointer is kept
// per thread; the per-thread dispatch table is the loader's.
#pragma once

struct GLContext;

namespace current_context_detail {
// Read inline by every entry point: a call per GL call costs more than the
// load itself.
extern constinit thread_local GLContext* current;
}  // namespace current_context_detail

// The current context (null on a thread that never bound one).
inline GLContext* GetCurrentContext() {
    return current_context_detail::current;
}
// Stores a non-null context; null is ignored.
void SetCurrentContext(GLContext* context);
