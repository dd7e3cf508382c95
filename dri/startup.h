// Library start-up and shut-down: what the static initialisers build when the
// loader opens the driver, torn down in reverse order when it is closed.
#pragma once

// Runs the load steps in order (driver-global state first, libdrm binding
// last) / the unload steps in reverse order (libdrm closed first).
void RunLibraryLoadSteps();
void RunLibraryUnloadSteps();
