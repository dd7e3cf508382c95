// Subroutine layout of a compiled program: for each function table its
// records (the three constant words a selection writes at each call site)
// and, per interface slot that may select the table, the constant-word
// index of every call site; selections are resolved into a kernel's
// constant words, and layouts travel in program binaries as blobs.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/native/pointer_array.h"
#include "compiler/native/pooled_list.h"

struct SubroutineCallSiteGroup {
    uint32_t slot = 0;
    uint32_t callSiteCount = 0;
    uint32_t* values = nullptr;
};

struct SubroutineTableEntry {
    uint32_t tableId = 0;
    uint32_t recordCount = 0;
    uint32_t* records = nullptr;  // recordCount x 3 words
    PooledList<SubroutineCallSiteGroup*>* groups = nullptr;

    ~SubroutineTableEntry();
};

class SubroutineLayout : public CompilerObject {
  public:
    SubroutineLayout() = default;
    ~SubroutineLayout() override;

    int64_t referenceCount = 1;
    uint32_t tableCount = 0;
    PointerArray<SubroutineTableEntry*> entries;
    uint32_t usedLength = 0;
};

// What the layout builder reads of a program's subroutine declarations.
class SubroutineDeclarations {
  public:
    virtual ~SubroutineDeclarations() = default;
    // The function-table table's id list.
    virtual uint32_t FunctionTableCount() = 0;
    virtual bool FunctionTableId(uint32_t position, uint32_t* id) = 0;
    // The records of a table: recordCount records of three words.
    virtual bool FunctionTable(uint32_t id, uint32_t* recordCount, const uint32_t** records) = 0;
    // The interface table's id list and one declaration by position.
    virtual uint32_t InterfaceCount() = 0;
    virtual bool Interface(uint32_t position, uint32_t* id, uint32_t* firstSlot,
                           uint32_t* arraySize, uint32_t* callSites, uint32_t* tableCount,
                           const uint32_t** tableIds) = 0;
    virtual bool CallSiteValue(uint32_t interfaceId, uint32_t element, uint32_t callSite,
                               uint32_t* value) = 0;
};

// 1 with the layout, 2 for a null program or an unreadable declaration, 4
// out of memory; a failed build leaves no layout.
CompilerStatus CreateSubroutineLayout(SubroutineDeclarations* program, SubroutineLayout** out);
void DropSubroutineLayout(SubroutineLayout** layout);
// Takes one more reference for another holder.
inline void RetainSubroutineLayout(SubroutineLayout* layout) { ++layout->referenceCount; }
uint32_t ReleaseSubroutineLayout(SubroutineLayout** layout);

// Writes the selected tables' records into the kernel's constant words
// (wordCount of them); entries whose words would fall outside are skipped.
void ResolveSubroutineSelections(const SubroutineLayout* layout, uint32_t* words,
                                 uint32_t wordCount, uint32_t selectionCount,
                                 const uint32_t* selections);

uint32_t GetSubroutineLayoutBlobSize(const SubroutineLayout* layout, uint32_t* size);
uint32_t SerializeSubroutineLayout(const SubroutineLayout* layout, uint8_t* buffer,
                                   uint32_t capacity);
// 1 with the layout (null for an empty one) and the bytes consumed; 0 for a
// null blob, a wrong leading code or a bad stream.
uint32_t ReadSubroutineLayout(SubroutineLayout** out, uint32_t* consumed, const uint8_t* blob,
                              uint32_t size);
