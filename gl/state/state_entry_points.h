// The state entry points by GL name, for the dispatch tables.
#pragma once

// The entry point of a GL state command, or null.
void (*FindStateEntryPoint(const char* name))();
