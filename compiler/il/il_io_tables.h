// Input and output declaration tables: per register and component the mask,
// usage code and usage index, plus the stage-level usage facts.
#pragma once

#include <cstdint>

#include "compiler/il/il_register_table.h"

// Whether a usage code names a colour (front and back, primary and
// secondary).
inline constexpr bool ILUsageIsColour(uint32_t usage) {
    return usage == 13 || usage == 14 || usage == 18 || usage == 19;
}

class ILInputTable : public ILRegisterTable {
  public:
    static constexpr uint32_t kEntrySize = 16;
    ILInputTable() : ILRegisterTable(kEntrySize) {}

    void SetComponentMask(uint32_t r, uint32_t bits);
    void SetComponentUsage(uint32_t r, uint32_t c, uint32_t code);
    void SetComponentUsageIndex(uint32_t r, uint32_t c, uint32_t index);
    void SetEntryBits4to7(uint32_t r, uint32_t mode);
    void SetIndexedFlag(uint32_t r, uint32_t on);
    void SetIndexedRangeHigh(uint32_t v) { indexedRangeHigh = v; }
    void SetIndexedRangeLow(uint32_t v) { indexedRangeLow = v; }
    void SetIndexedCount(uint32_t v) { indexedCount = v; }

    uint32_t GetComponentMask(uint32_t r) const;
    uint32_t GetComponentUsage(uint32_t r, uint32_t c) const;
    uint32_t GetComponentUsageIndex(uint32_t r, uint32_t c) const;
    uint32_t GetEntryBits4to7(uint32_t r) const;
    bool IsIndexedRegister(uint32_t r) const;
    // Components whose usage code was ever set to 26.
    uint32_t GetUsage26Mask(uint32_t r) const;
    const uint8_t* GetEntryRef(uint32_t r) const { return EntryRef(r); }
    void CopyEntry16(void* out, uint32_t r) const { CopyEntry(out, r); }

    bool IsIndexable() const { return indexable != 0; }
    uint32_t GetIndexedRangeLow() const { return indexedRangeLow; }
    uint32_t GetIndexedRangeHigh() const { return indexedRangeHigh; }
    uint32_t GetIndexedCount() const { return indexedCount; }
    bool HasUsage15Or16() const { return usage15Or16 != 0; }
    uint32_t GetUsage27Register() const { return usage27Register; }
    uint32_t GetUsage25Register() const { return usage25Register; }

    uint8_t indexable = 0;
    uint8_t usage15Or16 = 0;
    uint32_t usage27Register = 0xFFFFFFFFu;
    uint32_t usage25Register = 0xFFFFFFFFu;
    uint32_t indexedRangeHigh = 0;
    uint32_t indexedRangeLow = 0xFFFFFFFFu;
    uint32_t indexedCount = 0;
};

class ILOutputTable : public ILRegisterTable {
  public:
    static constexpr uint32_t kEntrySize = 12;
    static constexpr uint32_t kOutputListSize = 10;
    static constexpr uint32_t kSpareListSize = 8;
    static constexpr uint32_t kUsage9Slots = 16;

    ILOutputTable();

    void SetComponentMask12(uint32_t r, uint32_t bits);
    void SetComponentUsage12(uint32_t r, uint32_t c, uint32_t code, uint32_t index);
    void SetIndexedFlag12(uint32_t r, uint32_t on);
    void SetEntryFlag5_12(uint32_t r, uint32_t on);
    void SetIndexedRangeHigh12(uint32_t v) { indexedRangeHigh = v; }
    void SetIndexedRangeLow12(uint32_t v) { indexedRangeLow = v; }
    void SetIndexedSpan12(uint32_t v) { indexedSpan = v; }
    void SetOutputListEntry(uint32_t i, uint32_t r) {
        if (i < kOutputListSize) outputList[i] = r;
    }
    void SetOutputListCount(uint32_t n) { outputListCount = n; }
    void SetSpareOutputListEntry(uint32_t i, uint32_t r) {
        if (i < kSpareListSize) spareList[i] = r;
    }
    void SetSpareOutputListCount(uint32_t n) { spareListCount = n; }

    uint32_t GetComponentMask12(uint32_t r) const;
    uint32_t GetComponentUsage12(uint32_t r, uint32_t c) const;
    uint32_t GetComponentUsageIndex12(uint32_t r, uint32_t c) const;
    bool IsIndexedRegister12(uint32_t r) const;
    uint32_t GetEntryFlag5_12(uint32_t r) const;
    const uint8_t* GetEntryRef12(uint32_t r) const { return EntryRef(r); }
    void CopyEntry12(void* out, uint32_t r) const { CopyEntry(out, r); }

    bool IsIndexable12() const { return indexable != 0; }
    uint32_t GetIndexedRangeHigh12() const { return indexedRangeHigh; }
    uint32_t GetIndexedRangeLow12() const { return indexedRangeLow; }
    uint32_t GetIndexedSpan12() const { return indexedSpan; }
    // The counts, clamped to the lists' sizes.
    uint32_t GetOutputListCount() const {
        return outputListCount < kOutputListSize ? outputListCount : kOutputListSize;
    }
    uint32_t GetSpareOutputListCount() const {
        return spareListCount < kSpareListSize ? spareListCount : kSpareListSize;
    }
    bool HasUsage8() const { return pointSize != 0; }
    const uint32_t* GetUsage9Registers() const { return usage9Registers; }
    uint32_t GetUsage15Register() const { return firstUsage15Or16Register; }
    uint32_t GetUsage14Register() const { return firstUsage14Register; }

    // Mode 2: a new list (caller frees it with free) of the output register
    // list followed by the mask's registers 0-7 not yet in it; other modes:
    // the ordinal list, owned by the table.
    void GetIdListWithExtra(uint32_t** list, uint32_t* n, uint32_t mode, uint32_t mask) const;

    uint8_t indexable = 0;
    uint32_t indexedRangeHigh = 0;
    uint32_t indexedRangeLow = 0xFFFFFFFFu;
    uint32_t indexedSpan = 0;
    uint32_t outputList[kOutputListSize] = {};
    uint32_t outputListCount = 0;
    uint32_t spareList[kSpareListSize] = {};
    uint32_t spareListCount = 0;
    uint8_t pointSize = 0;
    uint32_t usage9Registers[kUsage9Slots];
    uint32_t firstUsage15Or16Register = 0xFFFFFFFFu;
    uint32_t firstUsage14Register = 0xFFFFFFFFu;
};

inline CompilerStatus CreateInputTable(uint32_t capacity, ILInputTable** out) {
    return CreateRegisterTable(capacity, out);
}
inline CompilerStatus CreateOutputTable(uint32_t capacity, ILOutputTable** out) {
    return CreateRegisterTable(capacity, out);
}
