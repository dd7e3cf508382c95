#include "dri/driver_global_state.h"

#include <new>

#include "dri/context.h"
#include "dri/drawable.h"
#include "dri/gl_context.h"
#include "dri/screen.h"
#include "gl/core/driver_lock.h"

namespace {
// Built and torn down by the start-up hook, not by static construction, so
// that its life follows the library's load steps.
alignas(DriverGlobalState) unsigned char g_storage[sizeof(DriverGlobalState)];
DriverGlobalState* g_state = nullptr;

void ForgetContext(ContextWrapper* wrapper) {
    wrapper->context = nullptr;
    if (wrapper->draw) wrapper->draw->bound = 0;
    if (wrapper->read) wrapper->read->bound = 0;
}

void BuildState() {
    if (g_state == nullptr) g_state = new (g_storage) DriverGlobalState();
    g_state->screens.clear();
    g_state->boundContexts.clear();
    g_state->defaultContext = nullptr;
    if (!InitDriverGlobals()) return;
    GLContext* context = CreateDefaultContext();
    if (context == nullptr) {
        ShutdownDriverGlobals();
        return;
    }
    ResetContextBindings(context);
    g_state->defaultContext = context;
}

void TearDownState() {
    if (g_state == nullptr) return;
    // Only the driver's bookkeeping goes: no device and no GL context is
    // destroyed at unload.
    for (auto& [address, screen] : g_state->screens) {
        screen->ready = 0;
        screen->deviceBound = 0;
        for (auto& [key, wrapper] : screen->contexts) ForgetContext(wrapper.get());
        for (auto& [key, drawable] : screen->drawables) drawable->bound = 0;
    }
    for (auto& [key, wrapper] : g_state->boundContexts) ForgetContext(wrapper.get());
    ShutdownDriverGlobals();
    DestroyDefaultContext(g_state->defaultContext);
    g_state->defaultContext = nullptr;
    g_state->boundContexts.clear();
    g_state->screens.clear();
    g_state->~DriverGlobalState();
    g_state = nullptr;
}
}  // namespace

DriverGlobalState& GetDriverGlobalState() {
    if (g_state == nullptr) g_state = new (g_storage) DriverGlobalState();
    return *g_state;
}

void ManageDriverGlobalState(int phase) {
    if (phase == 1) {
        BuildState();
    } else if (phase == 0) {
        TearDownState();
    }
}
