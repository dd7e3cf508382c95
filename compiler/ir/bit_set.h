// Bit set whose bits stay inline while it has at most 64 of them and live in
// a heap array of 32-bit words beyond that.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_object.h"

class BitSet : public CompilerObject {
  public:
    static constexpr uint32_t kInlineBits = 64;

    BitSet() = default;
    ~BitSet() override;

    // Makes the set n bits long, keeping the old bits below n.
    void Resize(uint32_t n);
    // Sets or clears bit i, first growing the set to i + 1 bits when needed.
    void SetBit(uint32_t i);
    void ClearBit(uint32_t i);
    // False for bits at or beyond the size.
    bool TestBit(uint32_t i) const;

    // Set operations of the data-flow analyses. Union and intersection first
    // grow this set to the other's size when it is smaller; copy takes the
    // other's size; equality needs equal sizes and bits.
    void ClearAll();
    void SetAll();
    void UnionWith(const BitSet& other);
    void IntersectWith(const BitSet& other);
    // Clears the other's bits, first growing to its size when smaller.
    void Subtract(const BitSet& other);
    void CopyFrom(const BitSet& other);
    bool Equals(const BitSet& other) const;
    // The first set bit at or after i; the size when there is none.
    uint32_t FindNextSetBit(uint32_t i) const;
    // The number of set bits.
    uint32_t CountSetBits() const;
    // True when no bit of [first, first + count) is set.
    bool IsRangeClear(uint32_t first, uint32_t count) const {
        if (count == 0) return true;
        const uint32_t next = FindNextSetBit(first);
        return next >= size || next - first >= count;
    }

    uint32_t Size() const { return size; }
    bool IsInline() const { return size <= kInlineBits; }

    uint64_t reserved = 0;
    union {
        uint64_t inlineBits = 0;
        uint32_t* words;
    };
    uint32_t size = 0;

  private:
    void GrowFor(uint32_t i);
    uint32_t WordAt(uint32_t k) const {
        if (size > kInlineBits) return words[k];
        return static_cast<uint32_t>(inlineBits >> (32 * k));
    }
};
