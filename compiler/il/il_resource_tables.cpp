#include "compiler/il/il_resource_tables.h"

#include <cstdlib>
#include <cstring>

namespace {

uint32_t LoadWord(const uint8_t* e, int word) {
    uint32_t v;
    memcpy(&v, e + 4 * word, 4);
    return v;
}

void StoreWord(uint8_t* e, int word, uint32_t v) {
    memcpy(e + 4 * word, &v, 4);
}

}  // namespace

// Resource table.

void ILResourceTable::SetWord0Field(uint32_t r, int low, int width, uint32_t v) {
    const uint32_t mask = ((1u << width) - 1) << low;
    ModifyEntry(
        r, [&](uint8_t* e) { StoreWord(e, 0, (LoadWord(e, 0) & ~mask) | ((v << low) & mask)); });
}

void ILResourceTable::SetWord(uint32_t r, int word, uint32_t v) {
    ModifyEntry(r, [&](uint8_t* e) { StoreWord(e, word, v); });
}

void ILResourceTable::SetEntryWord2(uint32_t r, uint32_t v) {
    ModifyEntry(r, [&](uint8_t* e) {
        StoreWord(e, 2, v);
        StoreWord(e, 0, LoadWord(e, 0) & ~(1u << 18));
    });
}

uint32_t ILResourceTable::Word0Field(uint32_t r, int low, int width) const {
    const uint8_t* e = PresentEntry(r);
    return e != nullptr ? (LoadWord(e, 0) >> low) & ((1u << width) - 1) : 0;
}

uint32_t ILResourceTable::Word(uint32_t r, int word) const {
    const uint8_t* e = PresentEntry(r);
    return e != nullptr ? LoadWord(e, word) : 0;
}

uint32_t ILResourceTable::GetEntryKind(uint32_t r) const {
    const uint8_t* e = PresentEntry(r);
    return e != nullptr ? (LoadWord(e, 0) >> 14) & 7 : 1;
}

uint32_t ILResourceTable::IsEntryFlagB2Clear(uint32_t r) const {
    const uint8_t* e = PresentEntry(r);
    return e != nullptr ? ((LoadWord(e, 0) >> 18) & 1) == 0 : 0;
}

// Sampler table.

void ILSamplerTable::SetSamplerEntryBits(uint32_t r, uint32_t v) {
    ModifyEntry(r, [&](uint8_t* e) { StoreWord(e, 0, (LoadWord(e, 0) & ~7u) | (v & 7)); });
}

uint32_t ILSamplerTable::GetSamplerEntryBits(uint32_t r) const {
    const uint8_t* e = PresentEntry(r);
    return e != nullptr ? LoadWord(e, 0) & 7 : 0;
}

// Indexed-temporary table.

void ILIndexedTempTable::DeclareTempArray(uint32_t r, uint32_t length) {
    ModifyEntry(r, [&](uint8_t* e) {
        memset(e, 0, kEntrySize);
        StoreWord(e, 0, length);
    });
}

uint8_t* ILIndexedTempTable::DeclaredEntry(uint32_t r) const {
    return r < capacity ? ExistingEntry(r) : nullptr;
}

void ILIndexedTempTable::SetTempArrayWord(uint32_t r, uint32_t v) {
    if (uint8_t* e = DeclaredEntry(r)) StoreWord(e, 0, v);
}

void ILIndexedTempTable::SetTempArrayByte(uint32_t r, uint32_t c) {
    if (c > 3) return;
    if (uint8_t* e = DeclaredEntry(r)) {
        e[4 + c] = 1;
        indexable = 1;
    }
}

void ILIndexedTempTable::AddTempArrayMask(uint32_t r, uint32_t bits) {
    if (uint8_t* e = DeclaredEntry(r)) e[8] = static_cast<uint8_t>(e[8] | (bits & 0xF));
}

void ILIndexedTempTable::SetTempArrayFlag9(uint32_t r) {
    if (uint8_t* e = DeclaredEntry(r)) e[9] = 1;
}

uint32_t ILIndexedTempTable::GetTempArrayWord(uint32_t r) const {
    const uint8_t* e = PresentEntry(r);
    return e != nullptr ? LoadWord(e, 0) : 0;
}
uint32_t ILIndexedTempTable::GetTempArrayByte(uint32_t r, uint32_t c) const {
    const uint8_t* e = PresentEntry(r);
    return e != nullptr && c < 4 ? e[4 + c] : 0;
}
uint32_t ILIndexedTempTable::GetTempArrayMaskByte(uint32_t r) const {
    const uint8_t* e = PresentEntry(r);
    return e != nullptr ? e[8] : 0;
}
uint32_t ILIndexedTempTable::CountTempArrayComponents(uint32_t r) const {
    const uint32_t mask = GetTempArrayMaskByte(r) & 0xF;
    return (mask & 1) + ((mask >> 1) & 1) + ((mask >> 2) & 1) + ((mask >> 3) & 1);
}
uint32_t ILIndexedTempTable::GetTempArrayFirstComponent(uint32_t r) const {
    const uint32_t mask = GetTempArrayMaskByte(r) & 0xF;
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> c) & 1) return c;
    return 0;
}
uint32_t ILIndexedTempTable::GetTempArrayFlag9(uint32_t r) const {
    const uint8_t* e = PresentEntry(r);
    return e != nullptr ? e[9] : 0;
}

// Range table.

ILRangeTable::~ILRangeTable() {
    if (entries == nullptr || entries->data == nullptr || count == 0) return;
    for (uint64_t i = lowest; i <= highest && i < entries->size; ++i) {
        if (!Contains(static_cast<uint32_t>(i))) continue;
        ILRangeEntry e;
        memcpy(&e, entries->Entry(static_cast<uint32_t>(i)), sizeof e);
        if (e.firstRegister == i) free(e.block);
    }
}

void ILRangeTable::Replace(uint32_t r, const ILRangeEntry& entry) {
    if (r < capacity) {
        if (uint8_t* old = ExistingEntry(r)) {
            ILRangeEntry previous;
            memcpy(&previous, old, sizeof previous);
            if (previous.firstRegister == r && previous.block != nullptr &&
                previous.block != entry.block)
                free(previous.block);
        }
    }
    StoreEntry(r, &entry);
}

bool ILRangeTable::SetRangeEntry(uint32_t first, uint32_t runLength, uint32_t rows,
                                 uint32_t elements, const uint32_t* elementList, uint32_t baseValue,
                                 ILRangeEntry* descriptor) {
    if (!Contains(first)) return false;
    const uint64_t words = uint64_t{elements} + rows + uint64_t{rows} * elements;
    uint32_t* block = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * (words != 0 ? words : 1)));
    if (block == nullptr) return false;
    descriptor->firstRegister = static_cast<uint8_t>(first);
    descriptor->runLength = static_cast<uint8_t>(runLength);
    descriptor->rowCount = static_cast<uint16_t>(rows);
    descriptor->elementCount = elements;
    descriptor->elements = block;
    descriptor->matrix = block + elements;
    descriptor->rowWords = block + elements + uint64_t{rows} * elements;
    descriptor->baseValue = baseValue;
    descriptor->block = block;
    if (elements != 0 && elementList != nullptr)
        memcpy(descriptor->elements, elementList, sizeof(uint32_t) * elements);
    for (uint64_t k = 0; k < uint64_t{rows} * elements; ++k) descriptor->matrix[k] = 0xFFFFFFFFu;
    for (uint32_t k = 0; k < rows; ++k) descriptor->rowWords[k] = 0;
    Replace(first, *descriptor);
    for (uint32_t k = 1; k < runLength; ++k) {
        Add(first + k);
        Replace(first + k, *descriptor);
    }
    return true;
}

bool ILRangeTable::GetEntry48(uint32_t r, ILRangeEntry* out) const {
    return CopyMemberEntry(out, r);
}

// List table.

ILListTable::~ILListTable() {
    if (entries == nullptr || entries->data == nullptr) return;
    for (uint32_t i = 0; i < entries->size; ++i) {
        if (!Contains(i)) continue;
        ILListEntry e;
        memcpy(&e, entries->Entry(i), sizeof e);
        free(e.block);
    }
}

bool ILListTable::Grow(uint32_t index) {
    if (!ILIndexSet::Grow(index)) return false;
    if (entries == nullptr) return false;
    return entries->Reallocate(capacity);
}

bool ILListTable::SetListEntry(uint32_t r, uint32_t n, const uint32_t* words) {
    if (!Contains(r)) return false;
    uint32_t* block = static_cast<uint32_t*>(calloc(uint64_t{n} * 5 + 1, sizeof(uint32_t)));
    if (block == nullptr) return false;
    if (n != 0 && words != nullptr) memcpy(block, words, sizeof(uint32_t) * n);
    ILListEntry entry{n, block, block + n, block};
    ILListEntry previous{};
    CopyEntry(&previous, r);
    if (StoreEntry(r, &entry)) {
        free(previous.block);
    } else {
        free(block);
    }
    return true;
}

bool ILListTable::GetEntry32(uint32_t r, ILListEntry* out) const {
    return CopyMemberEntry(out, r);
}

bool ILListTable::GetListRecord(uint32_t r, uint32_t i, uint32_t out[3]) const {
    if (!Contains(r)) return false;
    ILListEntry e{};
    CopyEntry(&e, r);
    if (e.records == nullptr || i >= e.elementCount) return false;
    memcpy(out, e.records + 4 * uint64_t{i}, sizeof(uint32_t) * 3);
    return true;
}
