// Sparse, growable tables in which a shader container records its
// declarations, indexed by register, resource or id number.
#pragma once

#include <cstdint>

// Slot forms of the tables.
struct DeclListRecord {
    uint32_t reserved;
    uint32_t valueA;
    uint32_t valueB;
    uint32_t count;
    uint32_t* ids;
};

struct DeclComponentRecord {
    uint8_t used;
    // Record of component x only: the register's indexed flag.
    uint8_t flag;
    uint32_t word1;
    uint32_t word2;
    uint32_t word3;
};

struct DeclResourceRecord {
    uint32_t words[8];
};

struct DeclWordPair {
    uint32_t valueA;
    uint32_t valueB;
};

enum class DeclSlotForm : uint8_t {
    kListRecord,
    kComponentRecords,
    kComponentPairs,
    kBytes,
    kHalfWords,
    kResourceRecord,
    kWordRecord,
    kWordPairRecord,
};

class DeclTable {
  public:
    explicit DeclTable(DeclSlotForm form) : form(form) {}
    DeclTable(const DeclTable&) = delete;
    DeclTable& operator=(const DeclTable&) = delete;
    ~DeclTable();

    // Every setter answers 1, or 0 when an allocation failed (the table is
    // then unchanged).
    uint32_t SetListRecord(uint32_t index, uint32_t a, uint32_t b, uint32_t n, const uint32_t* ids);
    uint32_t SetComponentRecord(uint32_t index, uint32_t c, uint32_t word3, uint32_t word1,
                                uint32_t word2);
    uint32_t SetComponentPair(uint32_t index, uint32_t c, uint32_t word1, uint32_t word2);
    // Sets the indexed-flag byte of a declared register's component set; 0
    // when the register has no set.
    uint32_t SetComponentFlag(uint32_t index, uint8_t value);
    uint32_t SetByte(uint32_t index, uint8_t value);
    // SetByte of slots 0 to count - 1 in one step (count 0: nothing).
    uint32_t SetLeadingBytes(uint32_t count, uint8_t value);
    uint32_t SetHalfWord(uint32_t index, uint16_t value);
    uint32_t SetResourceRecordA(uint32_t index, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                uint32_t e, uint32_t f);
    uint32_t SetResourceRecordB(uint32_t index, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                uint32_t e);
    uint32_t SetWordRecord(uint32_t index, uint32_t value);
    uint32_t SetWordPairRecord(uint32_t index, uint32_t a, uint32_t b);

    // Slot readers; null or 0 for a slot never stored.
    const DeclListRecord* ListRecord(uint32_t index) const;
    const DeclComponentRecord* ComponentRecords(uint32_t index) const;
    uint8_t Byte(uint32_t index) const;
    uint16_t HalfWord(uint32_t index) const;
    const DeclResourceRecord* ResourceRecord(uint32_t index) const;
    const uint32_t* WordRecord(uint32_t index) const;
    const DeclWordPair* WordPairRecord(uint32_t index) const;

    const DeclSlotForm form;
    uint32_t entryCount = 0;
    uint32_t capacity = 0;
    uint32_t highestIndex = 0;
    void* data = nullptr;

  private:
    uint32_t SlotSize() const;
    // Grows the slot array to cover index; false when the allocation failed.
    bool Cover(uint32_t index);
    void** PointerSlot(uint32_t index) const;
    void Stored(uint32_t index) {
        if (index > highestIndex) highestIndex = index;
    }
    // Stores component c of the four-record block at index, allocating the
    // block on first use.
    uint32_t StoreComponent(DeclSlotForm expected, uint32_t index, uint32_t c,
                            const DeclComponentRecord& record);
    template <typename T>
    uint32_t StoreBlock(DeclSlotForm expected, uint32_t index, uint32_t records, const T& first);
};
