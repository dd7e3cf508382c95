#include "compiler/native/compaction_tables.h"

namespace {
// Constant-initialised: the hook runs from a static initialiser of another
// unit, whose order against this one is not fixed.
constinit bool g_built = false;
}  // namespace

void ManageCompactionTables(int phase) {
    if (phase == 1) {
        g_built = true;
    } else if (phase == 0) {
        g_built = false;
    }
}

bool CompactionTablesBuilt() {
    return g_built;
}
