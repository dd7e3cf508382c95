#include "dri/context.h"

#include <algorithm>

#include "dri/driver_global_state.h"
#include "dri/gl_context.h"
#include "dri/loader_dispatch.h"
#include "dri/screen.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"

namespace {
void MakeDefaultContextCurrent() {
    SetCurrentContext(GetDriverGlobalState().defaultContext);
    GetLoaderDispatch().setDispatch(nullptr);
}
}  // namespace

ContextWrapper* GetCurrentContextWrapper() {
    GLContext* current = GetCurrentContext();
    return current == nullptr ? nullptr : current->wrapper;
}

GLContext* GetCurrentContextOrDefault() {
    if (GetCurrentContext() == nullptr) MakeDefaultContextCurrent();
    return GetCurrentContext();
}

int ContextWrapper::Unbind(ContextWrapper* wrapper) {
    auto& threads = wrapper->boundThreads;
    auto it = std::find(threads.begin(), threads.end(), pthread_self());
    if (it == threads.end()) return 1;
    threads.erase(it);
    if (wrapper->context != nullptr && wrapper->context == GetCurrentContext()) {
        MakeDefaultContextCurrent();
    }
    if (threads.empty()) {
        wrapper->draw.reset();
        wrapper->read.reset();
        GetDriverGlobalState().boundContexts.erase(wrapper);
    }
    return 1;
}

ContextWrapper* createContextAttribs(ScreenRecord* screen, int api, const ScreenConfig*,
                                     ContextWrapper*, unsigned, const uint32_t*, unsigned* error,
                                     void*) {
    DriverLockGuard lock;
    unsigned code = kContextSuccess;
    if (!FindScreen(screen)) {
        code = kContextSuccess;
    } else if (api < 0 || api > 4 || ((kApiMask >> api) & 1u) == 0) {
        code = kContextBadApi;
    } else {
        // GL contexts cannot be made yet: report the creation failure.
        code = kContextNoMemory;
    }
    if (error != nullptr) *error = code;
    return nullptr;
}

ContextWrapper* createNewContextForAPI(ScreenRecord* screen, int api, const ScreenConfig* config,
                                       ContextWrapper* shared, void* loaderData) {
    unsigned error = 0;
    return createContextAttribs(screen, api, config, shared, 0, nullptr, &error, loaderData);
}

ContextWrapper* createNewContext(ScreenRecord* screen, const ScreenConfig* config,
                                 ContextWrapper* shared, void* loaderData) {
    return createNewContextForAPI(screen, 0, config, shared, loaderData);
}

unsigned getAPIMask(ScreenRecord*) {
    return kApiMask;
}

void destroyContext(ContextWrapper* context) {
    DriverLockGuard lock;
    if (context == nullptr || !context->screen) return;
    context->screen->contexts.erase(context);
}

int bindContext(ContextWrapper* context, Drawable*, Drawable*) {
    DriverLockGuard lock;
    if (context == nullptr) return 0;
    return 0;
}

int unbindContext(ContextWrapper* context) {
    DriverLockGuard lock;
    if (context == nullptr) return 0;
    return ContextWrapper::Unbind(context);
}
