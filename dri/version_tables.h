// The extension table and the three per-API enable tables that screen set-up
// narrows.
#pragma once

#include <cstdint>

struct ScreenHelper;

inline constexpr int kExtensionCount = 236;

enum class ExtensionApi : int { kDesktop = 0, kEs1 = 1, kEs2 = 2 };

// The name of extension index, or null outside the table.
const char* GetExtensionName(int index);

// The process-wide enable bytes (0 or 1) of one API, indexed like the table.
const uint8_t* GetApiExtensionTable(ExtensionApi api);

// Clears, in each API table, the extensions that the screen's hardware or the
// settings rule out; entries are never set again.
void FillExtensionTables(const ScreenHelper* helper);
