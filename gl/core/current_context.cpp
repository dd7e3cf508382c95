#include "gl/core/current_context.h"

namespace current_context_detail {
constinit thread_local GLContext* current = nullptr;
}  // namespace current_context_detail

void SetCurrentContext(GLContext* context) {
    if (context != nullptr) current_context_detail::current = context;
}
