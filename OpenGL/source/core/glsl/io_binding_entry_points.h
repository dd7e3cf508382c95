// The vertex attribute and fragment output binding and query entry points
// by GL name, for the dispatch tables.
#pragma once

// The entry point of an attribute or fragment output command, or null.
void (*FindIoBindingEntryPoint(const char* name))();
