// Dispatch records: a header word holding the classic slot count, the entry
// point slots in slot order, and a trailer word; with the GL name tables that
// name their slots for the loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr int kClassicSlotCount = 336;
inline constexpr int kDispatchSlotCount = 1554;

using DispatchEntry = void (*)();

struct DispatchRecord {
    uint64_t header;  // kClassicSlotCount
    DispatchEntry slots[kDispatchSlotCount];
    void** trailer;  // loader-table cache cell of a context's copy, or null
};
static_assert(sizeof(DispatchRecord) == 12448);

// Which tables offer a slot.
enum GLSlotTables : uint32_t {
    kInDesktop = 1u,  // exec, compile and compile-and-execute
    kInEs1 = 2u,
    kInEs2 = 4u,     // OpenGL ES 2.0 to 3.1
    kCoreStub = 8u,  // GL_INVALID_OPERATION stub in core and forward-compatible contexts
};

struct GLSlotInfo {
    const char* name;  // null for a slot that no name table names
    const char* signature;
    uint32_t tables;
};

// The slot descriptions, index 0 for slot 1.
const GLSlotInfo* GLSlots();
// Slot number (1 to kDispatchSlotCount) of a GL name, or 0.
int FindGLSlot(std::string_view name);

// One row of a GL name table: the name and a null word form a one-element
// null-terminated name list for _glapi_add_dispatch.
struct GLNameRow {
    const char* name;
    const char* terminator;
    const char* signature;
    int32_t offset;  // byte offset of the slot from the header word; 0 ends the table
};

// The name tables, each ending with an offset-0 row.
const GLNameRow* DesktopNameTable();
const GLNameRow* Es1NameTable();
const GLNameRow* Es2NameTable();
size_t NameTableRowCount(const GLNameRow* table);

// The six static records.
const DispatchRecord& ExecDispatchRecord();
const DispatchRecord& CompileDispatchRecord();
const DispatchRecord& CompileExecDispatchRecord();
const DispatchRecord& Es1DispatchRecord();
const DispatchRecord& Es2DispatchRecord();
const DispatchRecord& NoopDispatchRecord();
// Puts the context-less object deletion into the no-op record's
// glDeleteObjectARB slot (settings post-processing, "ZIV_enableSVP11WA").
void InstallContextlessObjectDeletion();

// The entry of a slot (1 to kDispatchSlotCount) of a record.
inline DispatchEntry SlotEntry(const DispatchRecord& record, int slot) {
    return record.slots[slot - 1];
}

// Writes the GL_INVALID_OPERATION stubs into the removed fixed-function slots
// of a context's exec copy.
void InstallInvalidOperationStubs(DispatchRecord* execCopy);
