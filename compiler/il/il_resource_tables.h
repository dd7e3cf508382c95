// Resource, sampler, indexed-temporary, range and list declaration tables.
#pragma once

#include <cstdint>

#include "compiler/il/il_register_table.h"

// Five 32-bit words: word 0 holds field A (bits 0-3), field B (4-11), field C
// (12-13), the kind (14-16), a flag (17) and a second flag (18, always 0).
class ILResourceTable : public ILRegisterTable {
  public:
    static constexpr uint32_t kEntrySize = 20;
    ILResourceTable() : ILRegisterTable(kEntrySize) {}

    void SetEntryMaskNibble(uint32_t r, uint32_t v) { SetWord0Field(r, 0, 4, v); }
    void SetEntryBits4to11(uint32_t r, uint32_t v) { SetWord0Field(r, 4, 8, v); }
    void SetEntryBits12to13(uint32_t r, uint32_t v) { SetWord0Field(r, 12, 2, v); }
    void SetEntryKind(uint32_t r, uint32_t v) { SetWord0Field(r, 14, 3, v); }
    void SetEntryFlagB1(uint32_t r, uint32_t v) { SetWord0Field(r, 17, 1, v); }
    void SetEntryWord1(uint32_t r, uint32_t v) { SetWord(r, 1, v); }
    void SetEntryWord2(uint32_t r, uint32_t v);
    void SetEntryWord3(uint32_t r, uint32_t v) { SetWord(r, 3, v); }
    void SetEntryWord4(uint32_t r, uint32_t v) { SetWord(r, 4, v); }

    uint32_t GetEntryMaskNibble(uint32_t r) const { return Word0Field(r, 0, 4); }
    uint32_t GetEntryBits4to11(uint32_t r) const { return Word0Field(r, 4, 8); }
    uint32_t GetEntryBits12to13(uint32_t r) const { return Word0Field(r, 12, 2); }
    // 1 when the register lies beyond the entries.
    uint32_t GetEntryKind(uint32_t r) const;
    uint32_t GetEntryFlagB1(uint32_t r) const { return Word0Field(r, 17, 1); }
    // 1 when bit 18 is clear, 0 when the register lies beyond the entries.
    uint32_t IsEntryFlagB2Clear(uint32_t r) const;
    uint32_t GetEntryWord1(uint32_t r) const { return Word(r, 1); }
    uint32_t GetEntryWord2(uint32_t r) const { return Word(r, 2); }
    uint32_t GetEntryWord3(uint32_t r) const { return Word(r, 3); }
    uint32_t GetEntryWord4(uint32_t r) const { return Word(r, 4); }
    void CopyEntry20(void* out, uint32_t r) const { CopyEntry(out, r); }

  private:
    void SetWord0Field(uint32_t r, int low, int width, uint32_t v);
    void SetWord(uint32_t r, int word, uint32_t v);
    uint32_t Word0Field(uint32_t r, int low, int width) const;
    uint32_t Word(uint32_t r, int word) const;
};

// One 32-bit word per entry; bits 0-2 a value. Finalisation keeps the entries.
class ILSamplerTable : public ILRegisterTable {
  public:
    static constexpr uint32_t kEntrySize = 4;
    ILSamplerTable() : ILRegisterTable(kEntrySize) {}
    void Finalize() override { FinalizeIndexSet(); }

    void SetSamplerEntryBits(uint32_t r, uint32_t v);
    uint32_t GetSamplerEntryBits(uint32_t r) const;
};

// Word 0 the array length, bytes 4-7 per-component flags, byte 8 a component
// mask, byte 9 a flag.
class ILIndexedTempTable : public ILRegisterTable {
  public:
    static constexpr uint32_t kEntrySize = 12;
    ILIndexedTempTable() : ILRegisterTable(kEntrySize) { growable = 1; }

    void DeclareTempArray(uint32_t r, uint32_t length);
    void SetTempArrayWord(uint32_t r, uint32_t v);
    void SetTempArrayByte(uint32_t r, uint32_t c);
    void AddTempArrayMask(uint32_t r, uint32_t bits);
    void SetTempArrayFlag9(uint32_t r);

    uint32_t GetTempArrayWord(uint32_t r) const;
    uint32_t GetTempArrayByte(uint32_t r, uint32_t c) const;
    uint32_t GetTempArrayMaskByte(uint32_t r) const;
    uint32_t CountTempArrayComponents(uint32_t r) const;
    uint32_t GetTempArrayFirstComponent(uint32_t r) const;
    uint32_t GetTempArrayFlag9(uint32_t r) const;
    bool IsIndexableTempArrays() const { return indexable != 0; }
    void CopyEntry12(void* out, uint32_t r) const { CopyEntry(out, r); }

    uint8_t indexable = 0;

  private:
    uint8_t* DeclaredEntry(uint32_t r) const;
};

// A run of registers sharing one descriptor with three arrays in one block.
struct ILRangeEntry {
    uint8_t firstRegister;
    uint8_t runLength;
    uint16_t rowCount;
    uint32_t elementCount;
    uint32_t* elements;
    uint32_t* matrix;
    uint32_t* rowWords;
    uint32_t baseValue;
    uint32_t* block;
};
static_assert(sizeof(ILRangeEntry) == 48);

class ILRangeTable : public ILRegisterTable {
  public:
    ILRangeTable() : ILRegisterTable(sizeof(ILRangeEntry)) {}
    ~ILRangeTable() override;

    bool SetRangeEntry(uint32_t first, uint32_t runLength, uint32_t rows, uint32_t elements,
                       const uint32_t* elementList, uint32_t baseValue, ILRangeEntry* descriptor);
    bool GetEntry48(uint32_t r, ILRangeEntry* out) const;
    void CopyEntry48(ILRangeEntry* out, uint32_t r) const { CopyEntry(out, r); }

  private:
    // Stores entry at r, releasing the block that the replaced entry owned.
    void Replace(uint32_t r, const ILRangeEntry& entry);
};

// A list of n words per register with n zeroed four-word records after them.
struct ILListEntry {
    uint32_t elementCount;
    uint32_t* elements;
    uint32_t* records;
    uint32_t* block;
};
static_assert(sizeof(ILListEntry) == 32);

class ILListTable : public ILRegisterTable {
  public:
    ILListTable() : ILRegisterTable(sizeof(ILListEntry)) { growable = 1; }
    ~ILListTable() override;
    bool Grow(uint32_t index) override;

    bool SetListEntry(uint32_t r, uint32_t n, const uint32_t* words);
    bool GetEntry32(uint32_t r, ILListEntry* out) const;
    // The first three words of record i of register r.
    bool GetListRecord(uint32_t r, uint32_t i, uint32_t out[3]) const;
};

inline CompilerStatus CreateResourceTable(uint32_t capacity, ILResourceTable** out) {
    return CreateRegisterTable(capacity, out);
}
inline CompilerStatus CreateSamplerTable(uint32_t capacity, ILSamplerTable** out) {
    return CreateRegisterTable(capacity, out);
}
inline CompilerStatus CreateIndexedTempTable(uint32_t capacity, ILIndexedTempTable** out) {
    return CreateRegisterTable(capacity, out);
}
inline CompilerStatus CreateRangeTable(uint32_t capacity, ILRangeTable** out) {
    return CreateRegisterTable(capacity, out);
}
inline CompilerStatus CreateListTable(uint32_t capacity, ILListTable** out) {
    return CreateRegisterTable(capacity, out);
}
