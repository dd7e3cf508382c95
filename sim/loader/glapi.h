// The loader's dispatch services, exported from the executable so that the
// driver finds them in the main program's symbol scope: a per-thread current
// table and a name-to-slot map.
#pragma once

#include <cstddef>
#include <string>

extern "C" {
void _glapi_set_dispatch(void* table);
unsigned _glapi_get_dispatch_table_size(void);
int _glapi_add_dispatch(const char* const* names, const char* signature);
}

namespace glapi {

inline constexpr unsigned kTableSize = 4096;

// The calling thread's current table (null when none is installed).
void* CurrentTable();

// How many times _glapi_set_dispatch was called with null, on any thread.
size_t NullSetCount();

// The slot given to a name, or -1; and the signature it was added with.
int SlotOf(const std::string& name);
std::string SignatureOf(const std::string& name);

// Names that _glapi_add_dispatch refuses (answers -1) from now on.
void RejectName(const std::string& name);

// Forgets the map, the refusals and the counters.
void Reset();

}  // namespace glapi
