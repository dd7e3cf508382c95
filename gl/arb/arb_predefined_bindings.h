// The predefined names of ARB programs: the `state` tree both kinds read,
// and the `vertex`, `fragment`, `program` and `result` trees of each kind.
#pragma once

#include <cstddef>

class ArbSymbolTable;
struct GLContext;

// Builds every tree into the table once per context; false on an allocation
// failure (what was linked before it stays in the table).
bool BuildPredefinedBindings(ArbSymbolTable* table, GLContext* context);

// snprintf into a buffer whose last byte is always NUL.
void FormatBoundedName(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
