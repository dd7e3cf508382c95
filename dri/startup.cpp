#include "dri/startup.h"

#include "dri/driver_global_state.h"
#include "gl/core/object_kinds.h"
#include "os/libdrm_functions.h"

// The load steps that build something, in load order: the driver-global
// state (locks and the default context) first, the object-kind descriptors,
// and the libdrm binding last. The units of the subsystems not built yet have
// nothing to build.
void RunLibraryLoadSteps() {
    ManageDriverGlobalState(1);
    ManageObjectKinds(1);
    ManageLibdrmBinding(1);
}

// Reverse order: libdrm is closed first, so the release of screens and
// contexts that the loader left behind makes no libdrm call; the driver-global
// state goes last.
void RunLibraryUnloadSteps() {
    ManageLibdrmBinding(0);
    ManageObjectKinds(0);
    ManageDriverGlobalState(0);
}

namespace {
struct LibraryLifetime {
    LibraryLifetime() { RunLibraryLoadSteps(); }
    ~LibraryLifetime() { RunLibraryUnloadSteps(); }
};

LibraryLifetime g_libraryLifetime;
}  // namespace
