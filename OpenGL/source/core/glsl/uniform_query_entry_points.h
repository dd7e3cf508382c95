// The uniform, uniform block and uniform value query entry points by GL
// name, for the dispatch tables.
#pragma once

// The entry point of a uniform query command, or null.
void (*FindUniformQueryEntryPoint(const char* name))();
