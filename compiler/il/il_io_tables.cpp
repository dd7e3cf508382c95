#include "compiler/il/il_io_tables.h"

#include <cstdlib>

namespace {

uint32_t MergeMask(uint32_t old, uint32_t bits) {
    return bits == 0 ? 0 : (old | bits) & 0xF;
}

}  // namespace

// Input table: byte 0 mask (bits 0-3) and interpolation mode (bits 4-7), byte
// 1 bit 0 indexed, byte 4 usage-26 components, bytes 8-11 usage codes, bytes
// 12-15 usage indices.

void ILInputTable::SetComponentMask(uint32_t r, uint32_t bits) {
    ModifyEntry(r, [&](uint8_t* e) {
        e[0] = static_cast<uint8_t>((e[0] & 0xF0) | MergeMask(e[0] & 0xF, bits));
    });
}

void ILInputTable::SetComponentUsage(uint32_t r, uint32_t c, uint32_t code) {
    if (c > 3) return;
    if (entries == nullptr || r >= capacity) return;
    if (code == 15 || code == 16) usage15Or16 = 1;
    if (code == 27) usage27Register = r;
    if (code == 25) usage25Register = r;
    ModifyEntry(r, [&](uint8_t* e) {
        e[8 + c] = static_cast<uint8_t>(code);
        if (code == 26) e[4] = static_cast<uint8_t>(e[4] | (1u << c));
    });
}

void ILInputTable::SetComponentUsageIndex(uint32_t r, uint32_t c, uint32_t index) {
    if (c > 3) return;
    ModifyEntry(r, [&](uint8_t* e) { e[12 + c] = static_cast<uint8_t>(index); });
}

void ILInputTable::SetEntryBits4to7(uint32_t r, uint32_t mode) {
    ModifyEntry(r,
                [&](uint8_t* e) { e[0] = static_cast<uint8_t>((e[0] & 0xF) | (mode & 0xF) << 4); });
}

void ILInputTable::SetIndexedFlag(uint32_t r, uint32_t on) {
    StoreIndexedFlag(r, 1, 0x01, on, indexable);
}

uint32_t ILInputTable::GetComponentMask(uint32_t r) const {
    const uint8_t* e = PresentEntry(r);
    return e != nullptr ? e[0] & 0xF : 0;
}
uint32_t ILInputTable::GetComponentUsage(uint32_t r, uint32_t c) const {
    const uint8_t* e = PresentEntry(r);
    return e != nullptr && c < 4 ? e[8 + c] : 0;
}
uint32_t ILInputTable::GetComponentUsageIndex(uint32_t r, uint32_t c) const {
    const uint8_t* e = PresentEntry(r);
    return e != nullptr && c < 4 ? e[12 + c] : 0;
}
uint32_t ILInputTable::GetEntryBits4to7(uint32_t r) const {
    const uint8_t* e = PresentEntry(r);
    return e != nullptr ? e[0] >> 4 : 0;
}
bool ILInputTable::IsIndexedRegister(uint32_t r) const {
    const uint8_t* e = PresentEntry(r);
    return e != nullptr && (e[1] & 1) != 0;
}
uint32_t ILInputTable::GetUsage26Mask(uint32_t r) const {
    const uint8_t* e = PresentEntry(r);
    return e != nullptr ? e[4] & 0xF : 0;
}

// Output table: byte 0 mask (bits 0-3), indexed (bit 4), output flag (bit 5);
// bytes 1-4 usage codes; bytes 5-8 usage indices.

ILOutputTable::ILOutputTable() : ILRegisterTable(kEntrySize) {
    for (uint32_t& r : usage9Registers) r = 0xFFFFFFFFu;
}

void ILOutputTable::SetComponentMask12(uint32_t r, uint32_t bits) {
    ModifyEntry(r, [&](uint8_t* e) {
        e[0] = static_cast<uint8_t>((e[0] & 0xF0) | MergeMask(e[0] & 0xF, bits));
    });
}

void ILOutputTable::SetComponentUsage12(uint32_t r, uint32_t c, uint32_t code, uint32_t index) {
    if (c > 3) return;
    if (entries == nullptr || r >= capacity) return;
    ModifyEntry(r, [&](uint8_t* e) {
        e[1 + c] = static_cast<uint8_t>(code);
        e[5 + c] = static_cast<uint8_t>(index);
    });
    if (code == 8) {
        pointSize = 1;
    } else if (index <= 15 && code == 9) {
        usage9Registers[index] = r;
    } else if (code == 15 || code == 16) {
        if (firstUsage15Or16Register == 0xFFFFFFFFu) firstUsage15Or16Register = r;
    } else if (code == 14) {
        if (firstUsage14Register == 0xFFFFFFFFu) firstUsage14Register = r;
    }
}

void ILOutputTable::SetIndexedFlag12(uint32_t r, uint32_t on) {
    StoreIndexedFlag(r, 0, 0x10, on, indexable);
}

void ILOutputTable::SetEntryFlag5_12(uint32_t r, uint32_t on) {
    if (r >= capacity) return;
    if (uint8_t* e = ExistingEntry(r)) e[0] = static_cast<uint8_t>((e[0] & ~0x20u) | (on & 1) << 5);
}

uint32_t ILOutputTable::GetComponentMask12(uint32_t r) const {
    const uint8_t* e = PresentEntry(r);
    return e != nullptr ? e[0] & 0xF : 0;
}
uint32_t ILOutputTable::GetComponentUsage12(uint32_t r, uint32_t c) const {
    const uint8_t* e = PresentEntry(r);
    return e != nullptr && c < 4 ? e[1 + c] : 0;
}
uint32_t ILOutputTable::GetComponentUsageIndex12(uint32_t r, uint32_t c) const {
    const uint8_t* e = PresentEntry(r);
    return e != nullptr && c < 4 ? e[5 + c] : 0;
}
bool ILOutputTable::IsIndexedRegister12(uint32_t r) const {
    const uint8_t* e = PresentEntry(r);
    return e != nullptr && (e[0] & 0x10) != 0;
}
uint32_t ILOutputTable::GetEntryFlag5_12(uint32_t r) const {
    const uint8_t* e = PresentEntry(r);
    return e != nullptr ? (e[0] >> 5) & 1 : 0;
}

void ILOutputTable::GetIdListWithExtra(uint32_t** list, uint32_t* n, uint32_t mode,
                                       uint32_t mask) const {
    if (mode != 2) {
        *list = ordinals;
        *n = count;
        return;
    }
    *list = nullptr;
    *n = 0;
    const uint32_t listed = GetOutputListCount();
    uint32_t total = listed;
    for (uint32_t j = 0; j < 8; ++j) total += (mask >> j) & 1;
    if (total == 0) return;
    uint32_t* words = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * total));
    if (words == nullptr) return;
    uint32_t filled = 0;
    for (uint32_t i = 0; i < listed; ++i) words[filled++] = outputList[i];
    for (uint32_t j = 0; j < 8; ++j) {
        if (((mask >> j) & 1) == 0) continue;
        bool present = false;
        for (uint32_t k = 0; k < filled; ++k) present = present || words[k] == j;
        if (!present) words[filled++] = j;
    }
    *list = words;
    *n = filled;
}
