#include "compiler/il/decl_table.h"

#include <cstdlib>
#include <cstring>

DeclTable::~DeclTable() {
    if (data == nullptr) return;
    // Byte and half-word slots own nothing; the others own what they point
    // at, when they were ever stored.
    if (form == DeclSlotForm::kListRecord) {
        for (uint32_t i = 0; i < capacity; ++i)
            if (uint32_t* ids = static_cast<DeclListRecord*>(data)[i].ids) free(ids);
    } else if (form != DeclSlotForm::kBytes && form != DeclSlotForm::kHalfWords) {
        for (uint32_t i = 0; i < capacity; ++i)
            if (void* entry = *PointerSlot(i)) free(entry);
    }
    free(data);
    data = nullptr;
}

uint32_t DeclTable::SlotSize() const {
    switch (form) {
        case DeclSlotForm::kListRecord:
            return sizeof(DeclListRecord);
        case DeclSlotForm::kBytes:
            return 1;
        case DeclSlotForm::kHalfWords:
            return 2;
        default:
            return sizeof(void*);
    }
}

bool DeclTable::Cover(uint32_t index) {
    if (capacity != 0 && index < capacity) return true;
    uint64_t grown = 1;
    while (grown <= index) grown <<= 1;
    if (grown > UINT32_MAX) return false;
    void* fresh = calloc(grown, SlotSize());
    if (fresh == nullptr) return false;
    if (data != nullptr) memcpy(fresh, data, uint64_t{capacity} * SlotSize());
    free(data);
    data = fresh;
    capacity = static_cast<uint32_t>(grown);
    return true;
}

void** DeclTable::PointerSlot(uint32_t index) const {
    return static_cast<void**>(data) + index;
}

uint32_t DeclTable::SetListRecord(uint32_t index, uint32_t a, uint32_t b, uint32_t n,
                                  const uint32_t* ids) {
    if (form != DeclSlotForm::kListRecord) return 0;
    uint32_t* copy = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * (uint64_t{n} + 1)));
    if (copy == nullptr) return 0;
    if (!Cover(index)) {
        free(copy);
        return 0;
    }
    if (n != 0 && ids != nullptr) memcpy(copy, ids, sizeof(uint32_t) * n);
    DeclListRecord& slot = static_cast<DeclListRecord*>(data)[index];
    if (slot.ids == nullptr) ++entryCount;
    free(slot.ids);
    slot = DeclListRecord{0, a, b, n, copy};
    Stored(index);
    return 1;
}

uint32_t DeclTable::StoreComponent(DeclSlotForm expected, uint32_t index, uint32_t c,
                                   const DeclComponentRecord& record) {
    if (form != expected || c > 3) return 0;
    // The block is allocated before the table grows so a failure changes nothing.
    const bool fresh = data == nullptr || index >= capacity || *PointerSlot(index) == nullptr;
    void* block = fresh ? calloc(4, sizeof(DeclComponentRecord)) : nullptr;
    if (fresh && block == nullptr) return 0;
    if (!Cover(index)) {
        free(block);
        return 0;
    }
    void** slot = PointerSlot(index);
    if (fresh) {
        *slot = block;
        ++entryCount;
    }
    DeclComponentRecord& stored = static_cast<DeclComponentRecord*>(*slot)[c];
    const uint8_t flag = stored.flag;
    stored = record;
    stored.flag = flag;
    Stored(index);
    return 1;
}

uint32_t DeclTable::SetComponentRecord(uint32_t index, uint32_t c, uint32_t word3, uint32_t word1,
                                       uint32_t word2) {
    return StoreComponent(DeclSlotForm::kComponentRecords, index, c,
                          DeclComponentRecord{1, 0, word1, word2, word3});
}

uint32_t DeclTable::SetComponentPair(uint32_t index, uint32_t c, uint32_t word1, uint32_t word2) {
    return StoreComponent(DeclSlotForm::kComponentPairs, index, c,
                          DeclComponentRecord{1, 0, word1, word2, 0});
}

uint32_t DeclTable::SetComponentFlag(uint32_t index, uint8_t value) {
    if (form != DeclSlotForm::kComponentRecords && form != DeclSlotForm::kComponentPairs) return 0;
    if (data == nullptr || index >= capacity || *PointerSlot(index) == nullptr) return 0;
    static_cast<DeclComponentRecord*>(*PointerSlot(index))[0].flag = value;
    return 1;
}

uint32_t DeclTable::SetByte(uint32_t index, uint8_t value) {
    if (form != DeclSlotForm::kBytes || !Cover(index)) return 0;
    static_cast<uint8_t*>(data)[index] = value;
    ++entryCount;
    Stored(index);
    return 1;
}

uint32_t DeclTable::SetLeadingBytes(uint32_t count, uint8_t value) {
    if (form != DeclSlotForm::kBytes) return 0;
    if (count == 0) return 1;
    if (!Cover(count - 1)) return 0;
    memset(data, value, count);
    entryCount += count;
    Stored(count - 1);
    return 1;
}

uint32_t DeclTable::SetHalfWord(uint32_t index, uint16_t value) {
    if (form != DeclSlotForm::kHalfWords || !Cover(index)) return 0;
    static_cast<uint16_t*>(data)[index] = value;
    ++entryCount;
    Stored(index);
    return 1;
}

template <typename T>
uint32_t DeclTable::StoreBlock(DeclSlotForm expected, uint32_t index, uint32_t records,
                               const T& first) {
    if (form != expected) return 0;
    T* block = static_cast<T*>(calloc(records, sizeof(T)));
    if (block == nullptr) return 0;
    if (!Cover(index)) {
        free(block);
        return 0;
    }
    block[0] = first;
    void** slot = PointerSlot(index);
    // The block of an earlier store at the same index is released.
    free(*slot);
    *slot = block;
    ++entryCount;
    Stored(index);
    return 1;
}

uint32_t DeclTable::SetResourceRecordA(uint32_t index, uint32_t a, uint32_t b, uint32_t c,
                                       uint32_t d, uint32_t e, uint32_t f) {
    return StoreBlock(DeclSlotForm::kResourceRecord, index, 4,
                      DeclResourceRecord{{a, b, 0, 0, c, d, e, f}});
}

uint32_t DeclTable::SetResourceRecordB(uint32_t index, uint32_t a, uint32_t b, uint32_t c,
                                       uint32_t d, uint32_t e) {
    return StoreBlock(DeclSlotForm::kResourceRecord, index, 4,
                      DeclResourceRecord{{a, d, b, c, 0, 0, 0, e}});
}

uint32_t DeclTable::SetWordRecord(uint32_t index, uint32_t value) {
    return StoreBlock(DeclSlotForm::kWordRecord, index, 4, value);
}

uint32_t DeclTable::SetWordPairRecord(uint32_t index, uint32_t a, uint32_t b) {
    return StoreBlock(DeclSlotForm::kWordPairRecord, index, 4, DeclWordPair{a, b});
}

const DeclListRecord* DeclTable::ListRecord(uint32_t index) const {
    if (data == nullptr || index >= capacity || form != DeclSlotForm::kListRecord) return nullptr;
    const DeclListRecord* slot = &static_cast<const DeclListRecord*>(data)[index];
    return slot->ids != nullptr ? slot : nullptr;
}

const DeclComponentRecord* DeclTable::ComponentRecords(uint32_t index) const {
    if (data == nullptr || index >= capacity) return nullptr;
    if (form != DeclSlotForm::kComponentRecords && form != DeclSlotForm::kComponentPairs)
        return nullptr;
    return static_cast<const DeclComponentRecord*>(*PointerSlot(index));
}

uint8_t DeclTable::Byte(uint32_t index) const {
    if (data == nullptr || index >= capacity || form != DeclSlotForm::kBytes) return 0;
    return static_cast<const uint8_t*>(data)[index];
}

uint16_t DeclTable::HalfWord(uint32_t index) const {
    if (data == nullptr || index >= capacity || form != DeclSlotForm::kHalfWords) return 0;
    return static_cast<const uint16_t*>(data)[index];
}

const DeclResourceRecord* DeclTable::ResourceRecord(uint32_t index) const {
    if (data == nullptr || index >= capacity || form != DeclSlotForm::kResourceRecord)
        return nullptr;
    return static_cast<const DeclResourceRecord*>(*PointerSlot(index));
}

const uint32_t* DeclTable::WordRecord(uint32_t index) const {
    if (data == nullptr || index >= capacity || form != DeclSlotForm::kWordRecord) return nullptr;
    return static_cast<const uint32_t*>(*PointerSlot(index));
}

const DeclWordPair* DeclTable::WordPairRecord(uint32_t index) const {
    if (data == nullptr || index >= capacity || form != DeclSlotForm::kWordPairRecord)
        return nullptr;
    return static_cast<const DeclWordPair*>(*PointerSlot(index));
}
