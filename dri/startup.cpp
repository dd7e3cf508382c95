#include "dri/startup.h"

#include "OpenGL/source/core/glsl/code_generator_operands.h"
#include "compiler/backend/native_opcode_table_lock.h"
#include "compiler/native/compaction_tables.h"
#include "dri/driver_global_state.h"
#include "gl/core/object_kinds.h"
#include "gl/query/perf/metrics_state.h"
#include "os/libdrm_functions.h"

// The load steps that build something, in load order: the driver-global
// state (locks and the default context) first, then the native compaction
// tables, the free native opcode table lock, the object-kind descriptors, the
// code generator's operand records, the metrics support's state, and the
// libdrm binding last. No setting
// is read and no screen, thread or GPU object is made.
void RunLibraryLoadSteps() {
    ManageDriverGlobalState(1);
    ManageCompactionTables(1);
    ResetNativeOpcodeTableLock();
    ManageObjectKinds(1);
    ManageCodeGeneratorOperands(1);
    InitMetricsState();
    ManageLibdrmBinding(1);
}

// Reverse order: libdrm is closed first, so the release of screens and
// contexts that the loader left behind makes no libdrm call; the driver-global
// state goes last.
void RunLibraryUnloadSteps() {
    ManageLibdrmBinding(0);
    ManageCodeGeneratorOperands(0);
    ManageObjectKinds(0);
    ManageCompactionTables(0);
    ManageDriverGlobalState(0);
}

namespace {
struct LibraryLifetime {
    LibraryLifetime() { RunLibraryLoadSteps(); }
    ~LibraryLifetime() { RunLibraryUnloadSteps(); }
};

LibraryLifetime g_libraryLifetime;
}  // namespace
