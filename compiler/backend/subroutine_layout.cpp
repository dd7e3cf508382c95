#include "compiler/backend/subroutine_layout.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "compiler/backend/blob_bit_stream.h"

namespace {

// Largest function-table id a layout blob may carry.
constexpr uint32_t kMaxTableId = 0xFFFF;
constexpr uint32_t kMaxSelections = 255;

void FreeGroup(SubroutineCallSiteGroup* group) {
    free(group->values);
    delete group;
}

bool PlaceEntry(SubroutineLayout* layout, uint32_t id, SubroutineTableEntry* entry) {
    if (id >= layout->entries.count) layout->entries.Resize(id + 1);
    if (id >= layout->entries.count) return false;
    layout->entries.data[id] = entry;
    if (layout->usedLength < id + 1) layout->usedLength = id + 1;
    return true;
}

CompilerStatus FillEntry(SubroutineTableEntry* entry, SubroutineDeclarations* program,
                         uint32_t id) {
    uint32_t count = 0;
    const uint32_t* records = nullptr;
    if (!program->FunctionTable(id, &count, &records)) return kStatusFailed;
    entry->tableId = id;
    entry->recordCount = count;
    if (count != 0) {
        entry->records = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * 3 * uint64_t{count}));
        if (entry->records == nullptr) return kStatusOutOfMemory;
        if (records == nullptr) return kStatusFailed;
        memcpy(entry->records, records, sizeof(uint32_t) * 3 * uint64_t{count});
    }
    return kStatusOk;
}

CompilerStatus CollectCallSites(SubroutineTableEntry* entry, SubroutineDeclarations* program) {
    entry->groups = new (std::nothrow) PooledList<SubroutineCallSiteGroup*>();
    if (entry->groups == nullptr) return kStatusOutOfMemory;
    const uint32_t interfaces = program->InterfaceCount();
    for (uint32_t p = 0; p < interfaces;) {
        uint32_t id, first, arraySize, callSites, tableCount;
        const uint32_t* tables = nullptr;
        if (!program->Interface(p, &id, &first, &arraySize, &callSites, &tableCount, &tables))
            return kStatusFailed;
        bool listed = false;
        for (uint32_t k = 0; k < tableCount && tables != nullptr; ++k)
            listed |= tables[k] == entry->tableId;
        for (uint32_t e = 0; listed && e < arraySize; ++e) {
            auto* group = new (std::nothrow) SubroutineCallSiteGroup();
            if (group == nullptr) return kStatusOutOfMemory;
            group->slot = first + e;
            group->callSiteCount = callSites;
            group->values =
                static_cast<uint32_t*>(calloc(callSites == 0 ? 1 : callSites, sizeof(uint32_t)));
            if (group->values == nullptr) {
                FreeGroup(group);
                return kStatusOutOfMemory;
            }
            for (uint32_t c = 0; c < callSites; ++c) {
                if (!program->CallSiteValue(id, e, c, &group->values[c])) {
                    FreeGroup(group);
                    return kStatusFailed;
                }
            }
            if (entry->groups->PushBack(group) == nullptr) {
                FreeGroup(group);
                return kStatusOutOfMemory;
            }
        }
        p += arraySize == 0 ? 1 : arraySize;
    }
    return kStatusOk;
}

}  // namespace

SubroutineTableEntry::~SubroutineTableEntry() {
    free(records);
    if (groups != nullptr) {
        for (auto* node = groups->Begin(); node != groups->End(); node = node->next)
            FreeGroup(node->value);
        delete groups;
    }
}

SubroutineLayout::~SubroutineLayout() {
    for (uint32_t i = 0; i < entries.count; ++i) delete entries.data[i];
}

CompilerStatus CreateSubroutineLayout(SubroutineDeclarations* program, SubroutineLayout** out) {
    *out = nullptr;
    if (program == nullptr) return kStatusFailed;
    auto* layout = new (std::nothrow) SubroutineLayout();
    if (layout == nullptr) return kStatusOutOfMemory;
    layout->tableCount = program->FunctionTableCount();
    CompilerStatus status = kStatusOk;
    for (uint32_t position = 0; position < layout->tableCount && status == kStatusOk; ++position) {
        uint32_t id = 0;
        if (!program->FunctionTableId(position, &id)) {
            status = kStatusFailed;
            break;
        }
        auto* entry = new (std::nothrow) SubroutineTableEntry();
        if (entry == nullptr) {
            status = kStatusOutOfMemory;
            break;
        }
        status = FillEntry(entry, program, id);
        if (status == kStatusOk) status = CollectCallSites(entry, program);
        // A repeated table id would leave two entries for one table.
        if (status == kStatusOk && id < layout->entries.count &&
            layout->entries.data[id] != nullptr) {
            status = kStatusFailed;
        }
        if (status == kStatusOk && !PlaceEntry(layout, id, entry)) status = kStatusOutOfMemory;
        if (status != kStatusOk) delete entry;
    }
    if (status != kStatusOk) {
        DropSubroutineLayout(&layout);
        return status;
    }
    *out = layout;
    return kStatusOk;
}

void DropSubroutineLayout(SubroutineLayout** layout) {
    SubroutineLayout* held = *layout;
    *layout = nullptr;
    if (held != nullptr && --held->referenceCount == 0) delete held;
}

uint32_t ReleaseSubroutineLayout(SubroutineLayout** layout) {
    if (*layout == nullptr) return 0;
    DropSubroutineLayout(layout);
    return 1;
}

void ResolveSubroutineSelections(const SubroutineLayout* layout, uint32_t* words,
                                 uint32_t wordCount, uint32_t selectionCount,
                                 const uint32_t* selections) {
    if (layout == nullptr || words == nullptr || selections == nullptr || selectionCount == 0)
        return;
    if (selectionCount > kMaxSelections) selectionCount = kMaxSelections;
    bool ok = true;
    for (uint32_t u = 0; u < selectionCount; ++u) {
        const SubroutineTableEntry* entry = nullptr;
        for (uint32_t i = 0; i < layout->usedLength && entry == nullptr; ++i) {
            const SubroutineTableEntry* candidate = layout->entries.data[i];
            if (candidate != nullptr && candidate->tableId == selections[u]) entry = candidate;
        }
        if (entry == nullptr) continue;
        if (!ok || entry->groups == nullptr || entry->groups->count == 0) {
            ok = false;
            continue;
        }
        const SubroutineCallSiteGroup* group = nullptr;
        for (auto* node = entry->groups->Begin(); node != entry->groups->End() && group == nullptr;
             node = node->next) {
            if (node->value->slot == u) group = node->value;
        }
        if (group == nullptr) {
            ok = false;
            continue;
        }
        for (uint32_t v = 0; v < group->callSiteCount; ++v) {
            if (v >= entry->recordCount) {
                ok = false;
                break;
            }
            const uint32_t p = group->values[v];
            // Words beyond the kernel's constants are not written.
            if (uint64_t{p} + 3 > wordCount) continue;
            memcpy(words + p, entry->records + 3 * uint64_t{v}, sizeof(uint32_t) * 3);
        }
    }
}

namespace {

bool WriteLayout(BlobBitWriter* w, const SubroutineLayout* layout) {
    w->Int(0);
    uint32_t present = 0;
    for (uint32_t i = 0; layout != nullptr && i < layout->usedLength; ++i)
        present += layout->entries.data[i] != nullptr;
    w->Int(present);
    for (uint32_t i = 0; layout != nullptr && i < layout->usedLength; ++i) {
        const SubroutineTableEntry* entry = layout->entries.data[i];
        if (entry == nullptr) continue;
        w->Int(entry->tableId);
        w->Int(entry->recordCount);
        for (uint64_t k = 0; k < 3 * uint64_t{entry->recordCount}; ++k) w->Int(entry->records[k]);
        if (entry->groups != nullptr) {
            for (auto* node = entry->groups->Begin(); node != entry->groups->End();
                 node = node->next) {
                const SubroutineCallSiteGroup* group = node->value;
                w->Flag(true);
                w->Int(group->slot);
                w->Int(group->callSiteCount);
                for (uint32_t c = 0; c < group->callSiteCount; ++c) w->Int(group->values[c]);
            }
        }
        w->Flag(false);
    }
    w->Close();
    return w->good;
}

}  // namespace

uint32_t GetSubroutineLayoutBlobSize(const SubroutineLayout* layout, uint32_t* size) {
    BlobBitWriter w;
    if (!WriteLayout(&w, layout)) return 0;
    *size = w.length;
    return 1;
}

uint32_t SerializeSubroutineLayout(const SubroutineLayout* layout, uint8_t* buffer,
                                   uint32_t capacity) {
    BlobBitWriter w;
    if (!WriteLayout(&w, layout) || w.length > capacity) return 0;
    memcpy(buffer, w.buffer, w.length);
    return 1;
}

uint32_t ReadSubroutineLayout(SubroutineLayout** out, uint32_t* consumed, const uint8_t* blob,
                              uint32_t size) {
    *out = nullptr;
    if (blob == nullptr) return 0;
    BlobBitReader r(blob, size);
    if (r.Int() != 0 || !r.good) return 0;
    // Each entry takes at least its id, count and closing flag.
    const uint32_t tables = r.Count(kMaxTableId + 1, 3);
    if (!r.good) return 0;
    if (tables == 0) {
        r.SkipClosing();
        if (!r.good) return 0;
        *consumed = r.consumed;
        return 1;
    }
    auto* layout = new (std::nothrow) SubroutineLayout();
    if (layout == nullptr) return 0;
    layout->tableCount = tables;
    for (uint32_t t = 0; t < tables && r.good; ++t) {
        const uint32_t id = r.IntBelow(kMaxTableId + 1);
        const uint32_t records = r.Count(UINT32_MAX / 3, 3);
        if (!r.good) break;
        if (id < layout->entries.count && layout->entries.data[id] != nullptr) {
            r.good = false;  // a table id read twice
            break;
        }
        auto* entry = new (std::nothrow) SubroutineTableEntry();
        if (entry == nullptr) {
            r.good = false;
            break;
        }
        entry->tableId = id;
        entry->recordCount = records;
        if (!PlaceEntry(layout, id, entry)) {
            delete entry;
            r.good = false;
            break;
        }
        entry->groups = new (std::nothrow) PooledList<SubroutineCallSiteGroup*>();
        if (records != 0)
            entry->records =
                static_cast<uint32_t*>(malloc(sizeof(uint32_t) * 3 * uint64_t{records}));
        if (entry->groups == nullptr || (records != 0 && entry->records == nullptr)) {
            r.good = false;
            break;
        }
        for (uint64_t k = 0; k < 3 * uint64_t{records} && r.good; ++k) entry->records[k] = r.Int();
        while (r.good && r.Flag()) {
            const uint32_t slot = r.Int();
            const uint32_t sites = r.Count(UINT32_MAX);
            if (!r.good) break;
            auto* group = new (std::nothrow) SubroutineCallSiteGroup();
            if (group != nullptr)
                group->values = static_cast<uint32_t*>(calloc(sites == 0 ? 1 : sites, 4));
            if (group == nullptr || group->values == nullptr) {
                if (group != nullptr) FreeGroup(group);
                r.good = false;
                break;
            }
            group->slot = slot;
            group->callSiteCount = sites;
            for (uint32_t c = 0; c < sites && r.good; ++c) group->values[c] = r.Int();
            if (entry->groups->PushBack(group) == nullptr) {
                FreeGroup(group);
                r.good = false;
            }
        }
    }
    r.SkipClosing();
    if (!r.good) {
        DropSubroutineLayout(&layout);
        return 0;
    }
    *consumed = r.consumed;
    *out = layout;
    return 1;
}
