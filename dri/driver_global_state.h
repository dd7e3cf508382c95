// Driver-wide bookkeeping of live screens and bound contexts.
#pragma once

#include <map>
#include <memory>

struct ContextWrapper;
struct GLContext;
struct ScreenRecord;

struct DriverGlobalState {
    GLContext* defaultContext = nullptr;
    std::map<ScreenRecord*, std::shared_ptr<ScreenRecord>> screens;
    std::map<ContextWrapper*, std::shared_ptr<ContextWrapper>> boundContexts;
};

// The one instance; touch its maps only under the DriverLock.
DriverGlobalState& GetDriverGlobalState();

// 1 builds the state (driver globals and the default context), 0 tears it
// down at unload without destroying any device or GL context; other values do
// nothing.
void ManageDriverGlobalState(int phase);
