// The three dispatch functions of the loader, found in the main program's
// symbol scope; each falls back to a driver stub when the loader lacks it.
// Also the building of loader-order tables from a dispatch record.
#pragma once

struct DispatchRecord;
struct GLNameRow;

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

// A loader-order table block: the loader's slots, then a copy of the source
// record's slots so that a cached table can be matched against a context's
// copy. Free with FreeLoaderTable.
void** BuildLoaderTable(const DispatchRecord& source, const GLNameRow* names);
void FreeLoaderTable(void* table);
// True when the table was built from a record with the same slots.
bool LoaderTableMatches(const void* table, const DispatchRecord& source);
