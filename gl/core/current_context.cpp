#include "gl/core/current_context.h"

namespace {
thread_local GLContext* t_currentContext = nullptr;
}  // namespace

GLContext* GetCurrentContext() { return t_currentContext; }

void SetCurrentContext(GLContext* context) {
    if (context != nullptr) t_currentContext = context;
}
