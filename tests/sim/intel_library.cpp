#include "tests/sim/intel_library.h"

#include <dlfcn.h>

const IntelLibrary& intel_library() {
    static const IntelLibrary lib = [] {
        IntelLibrary l;
        l.handle = dlopen("libdrm_intel.so.1", RTLD_LAZY);
        if (!l.handle) return l;
        l.complete = true;
#define PELO7_INTEL_LOOKUP(name)                                          \
    l.name = reinterpret_cast<decltype(&::name)>(dlsym(l.handle, #name)); \
    l.complete = l.complete && l.name != nullptr;
        PELO7_INTEL_FUNCTIONS(PELO7_INTEL_LOOKUP)
#undef PELO7_INTEL_LOOKUP
        return l;
    }();
    return lib;
}
