#include "dri/loader_dispatch.h"

#include <dlfcn.h>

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
