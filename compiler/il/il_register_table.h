// Declaration tables of the IL register files: an index set of the declared
// registers plus an array of fixed-size entries addressed by register.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "compiler/il/il_index_set.h"
#include "compiler/ir/compiler_status.h"

// Growable array of entries of one fixed size.
class ILEntryArray {
  public:
    static constexpr uint32_t kMaxEntrySize = 48;

    explicit ILEntryArray(uint32_t entrySize) : entrySize(entrySize) {}
    ILEntryArray(const ILEntryArray&) = delete;
    ILEntryArray& operator=(const ILEntryArray&) = delete;
    virtual ~ILEntryArray();
    // Makes n entries valid, growing the buffer (doubling, else 32, else n
    // rounded up to 32); a failed growth leaves the array unchanged.
    virtual void Resize(uint32_t n);
    // Replaces the buffer by one of exactly n zero-filled entries keeping the
    // first min(n, capacity) entries; size and capacity become n.
    bool Reallocate(uint32_t n);

    uint8_t* Entry(uint32_t r) const { return data + uint64_t{r} * entrySize; }

    const uint32_t entrySize;
    uint8_t defaultEntry[kMaxEntrySize] = {};
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;
};

class ILRegisterTable : public ILIndexSet {
  public:
    ~ILRegisterTable() override;
    CompilerStatus Initialize() override;
    void Finalize() override;

    bool HasEntries() const { return entries != nullptr; }
    uint32_t EntrySize() const { return entrySize_; }
    // Entries valid in the array (0 without an array).
    uint32_t EntryCount() const { return entries != nullptr ? entries->size : 0; }
    // Entry r, or the all-zero default when r lies beyond the array; null
    // without an array.
    const uint8_t* EntryRef(uint32_t r) const;
    // Copies entry r or zeros (EntrySize() bytes).
    void CopyEntry(void* out, uint32_t r) const;
    // Copies entry r of a member register, or zeros for a non-member, and
    // answers whether r is a member.
    bool CopyMemberEntry(void* out, uint32_t r) const;
    // Stores a whole entry at register r under the setter rules; false when
    // the store was lost.
    bool StoreEntry(uint32_t r, const void* entry);
    // Stores a whole entry at r, growing the array even beyond the capacity
    // (used by the table readers).
    void StoreEntryForRead(uint32_t r, const void* entry);
    // Makes exactly n entries valid (entries beyond stay in the buffer).
    void SetEntryCountForRead(uint32_t n);

    ILEntryArray* entries = nullptr;

  protected:
    explicit ILRegisterTable(uint32_t entrySize) : entrySize_(entrySize) {}

    // The setter rules: copy entry r (or zeros), let change edit it, grow the
    // array when needed and store it. False when nothing was stored.
    template <typename Change>
    bool ModifyEntry(uint32_t r, Change change) {
        if (entries == nullptr || r >= capacity) return false;
        uint8_t entry[ILEntryArray::kMaxEntrySize] = {};
        if (r < entries->size && entries->data != nullptr)
            memcpy(entry, entries->Entry(r), entrySize_);
        change(entry);
        if (r >= entries->size) entries->Resize(r + 1);
        if (entries->data == nullptr || r >= entries->size) return false;
        memcpy(entries->Entry(r), entry, entrySize_);
        return true;
    }
    // Sets (on != 0) or clears the flag bits mask of entry byte b at register
    // r and keeps indexable equal to whether a present entry has the flag.
    void StoreIndexedFlag(uint32_t r, uint32_t b, uint8_t mask, uint32_t on, uint8_t& indexable);
    // Writable entry r only when it already lies inside the array.
    uint8_t* ExistingEntry(uint32_t r) const;
    // Readable entry r: null when absent (no array or r beyond it), the zero
    // default when the buffer is missing.
    const uint8_t* PresentEntry(uint32_t r) const;

    // The table step of finalisation after the index-set step.
    void TrimEntries();

  private:
    const uint32_t entrySize_;
};

// Creates a table of class T with the given capacity; 1, or 4 with *out null.
template <typename T>
CompilerStatus CreateRegisterTable(uint32_t capacity, T** out) {
    *out = nullptr;
    T* table = new (std::nothrow) T();
    if (table == nullptr) return kStatusOutOfMemory;
    table->capacity = capacity;
    const CompilerStatus status = table->Initialize();
    if (!StatusSucceeded(status)) {
        delete table;
        return status;
    }
    *out = table;
    return kStatusOk;
}
