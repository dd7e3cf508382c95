// Sets of register indices: a plain range, a sparse set over a bounded index
// space with one word per index, and the pool that hands out free indices.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_status.h"

class ILIndexRange {
  public:
    ILIndexRange() = default;
    ILIndexRange(const ILIndexRange&) = delete;
    ILIndexRange& operator=(const ILIndexRange&) = delete;

    virtual void Add(uint32_t index);
    virtual bool Contains(uint32_t index) const;
    virtual void Remove(uint32_t index);
    virtual uint32_t GetCount() const;
    virtual void Finalize() {}
    virtual ~ILIndexRange() = default;
    virtual CompilerStatus Initialize() { return kStatusOk; }

    // The larger of index and the highest member, plus one.
    uint32_t NextIndex(uint32_t index) const { return (index > highest ? index : highest) + 1; }

    uint32_t highest = 0;
    uint32_t lowest = 0xFFFFFFFFu;
};

class ILIndexSet : public ILIndexRange {
  public:
    static constexpr int32_t kNotMember = -1;

    ILIndexSet() = default;
    ~ILIndexSet() override;

    void Add(uint32_t index) override;
    bool Contains(uint32_t index) const override;
    void Remove(uint32_t index) override;
    uint32_t GetCount() const override { return count; }
    void Finalize() override;
    CompilerStatus Initialize() override;
    // Enlarges the index space to the smallest power of two above index.
    virtual bool Grow(uint32_t index);

    bool FindFreeIndex(uint32_t start, uint32_t* out);
    void GetIdList(const uint32_t** list, uint32_t* n) const {
        *list = ordinals;
        *n = count;
    }
    uint32_t GetIndexLimit() const { return capacity; }

    // Makes the index map hold at least words entries, new ones non-members.
    bool ReserveMap(uint32_t words);
    uint32_t MapSize() const { return mapSize; }

    uint8_t growable = 0;
    int32_t* map = nullptr;
    uint32_t* ordinals = nullptr;
    uint32_t capacity = 0;
    uint32_t count = 0;

  protected:
    // The index-set step of finalisation shared by the tables.
    void FinalizeIndexSet();
    void ReleaseMap();

  private:
    // Allocated words of the map; never below the capacity while a map exists.
    uint32_t mapSize = 0;
};

class ILIndexPool : public ILIndexSet {};

CompilerStatus CreateIndexRange(ILIndexRange** out);
CompilerStatus CreateIndexSet(uint32_t capacity, ILIndexSet** out);
CompilerStatus CreateIndexPool(uint32_t capacity, ILIndexPool** out);

// Deletes the object of any class of the family and clears the holder.
template <typename T>
void ReleaseIndexSet(T** holder) {
    delete *holder;
    *holder = nullptr;
}
