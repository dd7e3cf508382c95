// The three dispatch functions of the loader, found in the main program's
// symbol scope; each falls back to a driver stub when the loader lacks it.
#pragma once

using SetDispatchFn = void (*)(void* table);
using GetDispatchTableSizeFn = unsigned (*)();
using AddDispatchFn = int (*)(const char* const* names, const char* signature);

struct LoaderDispatch {
    SetDispatchFn setDispatch;
    GetDispatchTableSizeFn getDispatchTableSize;
    AddDispatchFn addDispatch;
};

// The driver-wide pointers (stubs until the first successful resolve).
LoaderDispatch& GetLoaderDispatch();

// Looks the three functions up again; true only when all were found.
bool ResolveLoaderDispatch();
