// Placeholder GL entry points of the dispatch slots a table does not
// implement. Both ignore their arguments; an entry whose GL function returns
// a value answers 0 (null, GL_FALSE).
#pragma once

#include <cstdint>

// Does nothing.
uintptr_t NoopEntry();
// Records GL_INVALID_OPERATION on the calling thread's current context.
uintptr_t InvalidOperationEntry();
