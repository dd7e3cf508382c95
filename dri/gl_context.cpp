#include "dri/gl_context.h"

#include <cstring>
#include <new>

#include "dri/dispatch_records.h"
#include "os/allocation.h"

static_assert(sizeof(GLContext) + 64 <= kGLContextBlockSize);

GLContext* CreateDefaultContext() {
    void* block = AllocateMemoryNoThrow(kGLContextBlockSize, kNoThrow);
    if (block == nullptr) return nullptr;
    std::memset(block, 0, kGLContextBlockSize);
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + 63) & ~uintptr_t{63};
    auto* context = new (reinterpret_cast<void*>(aligned)) GLContext{};
    context->block = block;
    context->currentDispatch = &NoopDispatchRecord();
    return context;
}

void DestroyDefaultContext(GLContext* context) {
    if (context == nullptr) return;
    FreeMemory(context->block);
}

void ResetContextBindings(GLContext* context) {
    context->drawFramebuffer = nullptr;
    context->readFramebuffer = nullptr;
    context->renderbufferBound = 0;
    context->boundRenderbuffer = nullptr;
}
