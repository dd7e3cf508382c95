#include "dri/startup.h"

#include "dri/driver_global_state.h"
#include "os/libdrm_functions.h"

void RunLibraryLoadSteps() {
    ManageDriverGlobalState(1);
    ManageLibdrmBinding(1);
}

void RunLibraryUnloadSteps() {
    ManageLibdrmBinding(0);
    ManageDriverGlobalState(0);
}

namespace {
struct LibraryLifetime {
    LibraryLifetime() { RunLibraryLoadSteps(); }
    ~LibraryLifetime() { RunLibraryUnloadSteps(); }
};

LibraryLifetime g_libraryLifetime;
}  // namespace
