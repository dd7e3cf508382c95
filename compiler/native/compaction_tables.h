// The lookup tables of native instruction compaction, built when the library
// is loaded and reset when it is unloaded.
#pragma once

// 1 builds the tables, 0 resets them; any other value does nothing.
void ManageCompactionTables(int phase);

// True from the build until the reset.
bool CompactionTablesBuilt();
