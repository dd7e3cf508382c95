#include "dri/loader_dispatch.h"

#include <dlfcn.h>

#include <cstring>

#include "dri/dispatch_records.h"
#include "os/allocation.h"

namespace {
void SetDispatchStub(void*) {}
unsigned GetDispatchTableSizeStub() {
    return 0;
}
int AddDispatchStub(const char* const*, const char*) {
    return -1;
}

LoaderDispatch g_dispatch = {SetDispatchStub, GetDispatchTableSizeStub, AddDispatchStub};

template <typename Fn>
bool Lookup(void* handle, const char* name, Fn* slot, Fn stub) {
    void* symbol = dlsym(handle, name);
    if (dlerror() != nullptr) {
        *slot = stub;
        return false;
    }
    *slot = reinterpret_cast<Fn>(symbol);
    return true;
}
}  // namespace

LoaderDispatch& GetLoaderDispatch() {
    return g_dispatch;
}

bool ResolveLoaderDispatch() {
    // The handle of the main program's scope stays open for the life of the
    // process.
    void* handle = dlopen(nullptr, RTLD_NOW);
    if (handle == nullptr) {
        g_dispatch.setDispatch = SetDispatchStub;
        return false;
    }
    dlerror();
    bool found = Lookup(handle, "_glapi_set_dispatch", &g_dispatch.setDispatch, SetDispatchStub);
    found &= Lookup(handle, "_glapi_get_dispatch_table_size", &g_dispatch.getDispatchTableSize,
                    GetDispatchTableSizeStub);
    found &= Lookup(handle, "_glapi_add_dispatch", &g_dispatch.addDispatch, AddDispatchStub);
    return found;
}

void** BuildLoaderTable(const DispatchRecord& source, const GLNameRow* names) {
    const unsigned size = g_dispatch.getDispatchTableSize();
    if (size == 0) return nullptr;
    const size_t bytes = (size_t{size} + kDispatchSlotCount) * sizeof(void*);
    auto** table = static_cast<void**>(AllocateArrayNoThrow(bytes, kNoThrow));
    if (table == nullptr) return nullptr;
    std::memset(table, 0, bytes);
    for (const GLNameRow* row = names; row->offset != 0; ++row) {
        const int index = g_dispatch.addDispatch(&row->name, row->signature);
        if (index < 0 || static_cast<unsigned>(index) >= size) continue;
        const int slot = row->offset / 8;
        table[index] = reinterpret_cast<void*>(source.slots[slot - 1]);
    }
    std::memcpy(table + size, source.slots, sizeof(source.slots));
    return table;
}

void FreeLoaderTable(void* table) {
    FreeArray(table);
}

bool LoaderTableMatches(const void* table, const DispatchRecord& source) {
    if (table == nullptr) return false;
    const unsigned size = g_dispatch.getDispatchTableSize();
    const auto* copy = static_cast<void* const*>(table) + size;
    return std::memcmp(copy, source.slots, sizeof(source.slots)) == 0;
}
