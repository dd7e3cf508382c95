// The program interface query entry points by GL name, for the dispatch
// tables.
#pragma once

// The entry point of a program interface command, or null.
void (*FindResourceQueryEntryPoint(const char* name))();
