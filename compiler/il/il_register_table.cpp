#include "compiler/il/il_register_table.h"

#include <cstdlib>
#include <new>

ILEntryArray::~ILEntryArray() {
    free(data);
    data = nullptr;
    size = 0;
    capacity = 0;
}

void ILEntryArray::Resize(uint32_t n) {
    if (n == 0) return;
    if (capacity < n) {
        uint64_t grown = uint64_t{capacity} * 2;
        if (grown < n) grown = n < 32 ? 32 : (uint64_t{n} + 31) / 32 * 32;
        uint8_t* fresh = static_cast<uint8_t*>(calloc(grown, entrySize));
        if (fresh == nullptr) return;
        if (data != nullptr && size != 0) memcpy(fresh, data, uint64_t{size} * entrySize);
        free(data);
        data = fresh;
        capacity = static_cast<uint32_t>(grown);
    }
    size = n;
}

bool ILEntryArray::Reallocate(uint32_t n) {
    uint8_t* fresh = static_cast<uint8_t*>(calloc(n != 0 ? n : 1, entrySize));
    if (fresh == nullptr) return false;
    const uint32_t keep = n < capacity ? n : capacity;
    if (data != nullptr && keep != 0) memcpy(fresh, data, uint64_t{keep} * entrySize);
    free(data);
    data = fresh;
    size = capacity = n;
    return true;
}

ILRegisterTable::~ILRegisterTable() {
    delete entries;
    entries = nullptr;
}

CompilerStatus ILRegisterTable::Initialize() {
    if (!StatusSucceeded(ILIndexSet::Initialize())) return kStatusOutOfMemory;
    entries = new (std::nothrow) ILEntryArray(entrySize_);
    if (entries == nullptr) return kStatusOutOfMemory;
    if (capacity > 0) entries->Resize(capacity);
    return entries->size == capacity ? kStatusOk : kStatusOutOfMemory;
}

void ILRegisterTable::TrimEntries() {
    const uint32_t n = GetCount() != 0 ? highest + 1 : 0;
    if (entries == nullptr) return;
    if (n == 0) {
        delete entries;
        entries = nullptr;
        return;
    }
    entries->Reallocate(n);
}

void ILRegisterTable::Finalize() {
    FinalizeIndexSet();
    TrimEntries();
}

const uint8_t* ILRegisterTable::EntryRef(uint32_t r) const {
    if (entries == nullptr) return nullptr;
    if (r >= entries->size || entries->data == nullptr) return entries->defaultEntry;
    return entries->Entry(r);
}

const uint8_t* ILRegisterTable::PresentEntry(uint32_t r) const {
    if (entries == nullptr || r >= entries->size) return nullptr;
    return entries->data != nullptr ? entries->Entry(r) : entries->defaultEntry;
}

uint8_t* ILRegisterTable::ExistingEntry(uint32_t r) const {
    if (entries == nullptr || r >= entries->size || entries->data == nullptr) return nullptr;
    return entries->Entry(r);
}

void ILRegisterTable::StoreIndexedFlag(uint32_t r, uint32_t b, uint8_t mask, uint32_t on,
                                       uint8_t& indexable) {
    bool wasSet = false;
    const bool stored = ModifyEntry(r, [&](uint8_t* e) {
        wasSet = (e[b] & mask) != 0;
        e[b] = static_cast<uint8_t>((e[b] & ~mask) | ((on & 1) != 0 ? mask : 0));
    });
    if (entries == nullptr || r >= capacity) return;
    if (on != 0) {
        indexable = 1;
        return;
    }
    if (!stored || !wasSet) return;
    // The cleared flag may have been the last one.
    indexable = 0;
    for (uint32_t i = 0; i < entries->size; ++i) {
        if (Contains(i) && (PresentEntry(i)[b] & mask) != 0) {
            indexable = 1;
            break;
        }
    }
}

bool ILRegisterTable::CopyMemberEntry(void* out, uint32_t r) const {
    if (!Contains(r)) {
        memset(out, 0, entrySize_);
        return false;
    }
    CopyEntry(out, r);
    return true;
}

void ILRegisterTable::CopyEntry(void* out, uint32_t r) const {
    const uint8_t* entry = PresentEntry(r);
    if (entry != nullptr) {
        memcpy(out, entry, entrySize_);
    } else {
        memset(out, 0, entrySize_);
    }
}

bool ILRegisterTable::StoreEntry(uint32_t r, const void* entry) {
    return ModifyEntry(r, [&](uint8_t* e) { memcpy(e, entry, entrySize_); });
}

void ILRegisterTable::StoreEntryForRead(uint32_t r, const void* entry) {
    if (entries == nullptr) return;
    if (r >= entries->size) entries->Resize(r + 1);
    if (entries->data == nullptr || r >= entries->size) return;
    memcpy(entries->Entry(r), entry, entrySize_);
}

void ILRegisterTable::SetEntryCountForRead(uint32_t n) {
    if (entries == nullptr) return;
    if (n > entries->capacity) {
        entries->Resize(n);
        if (entries->size != n) return;
    }
    entries->size = n;
}
