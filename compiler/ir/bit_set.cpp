#include "compiler/ir/bit_set.h"

#include <cstdlib>
#include <cstring>

namespace {

uint32_t WordCount(uint32_t bits) {
    return (bits + 31) / 32;
}

uint64_t LowMask(uint32_t n) {
    return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

}  // namespace

BitSet::~BitSet() {
    if (size > kInlineBits) free(words);
    inlineBits = 0;
    size = 0;
}

void BitSet::Resize(uint32_t n) {
    if (n <= kInlineBits) {
        uint64_t bits = inlineBits;
        if (size > kInlineBits) {
            bits = uint64_t{words[0]} | (uint64_t{words[1]} << 32);
            free(words);
        }
        inlineBits = bits & LowMask(n);
        size = n;
        return;
    }
    const uint32_t newCount = WordCount(n);
    const uint32_t oldCount = size > kInlineBits ? WordCount(size) : 2;
    const uint32_t rest = n % 32;
    if (size > kInlineBits && newCount == oldCount) {
        size = n;
        if (rest != 0) words[newCount - 1] &= (1u << rest) - 1;
        return;
    }
    uint32_t* fresh = static_cast<uint32_t*>(calloc(newCount, sizeof(uint32_t)));
    if (fresh == nullptr) return;
    if (size > kInlineBits) {
        memcpy(fresh, words, sizeof(uint32_t) * (newCount < oldCount ? newCount : oldCount));
        free(words);
    } else {
        fresh[0] = static_cast<uint32_t>(inlineBits);
        fresh[1] = static_cast<uint32_t>(inlineBits >> 32);
    }
    if (rest != 0) fresh[newCount - 1] &= (1u << rest) - 1;
    words = fresh;
    size = n;
}

void BitSet::GrowFor(uint32_t i) {
    if (i < size || i == UINT32_MAX) return;
    if (i + 1 > kInlineBits) {
        Resize(i + 1);
    } else {
        size = i + 1;
    }
}

void BitSet::SetBit(uint32_t i) {
    GrowFor(i);
    if (i >= size) return;
    if (size <= kInlineBits) {
        inlineBits |= uint64_t{1} << i;
    } else {
        words[i / 32] |= 1u << (i % 32);
    }
}

void BitSet::ClearBit(uint32_t i) {
    GrowFor(i);
    if (i >= size) return;
    if (size <= kInlineBits) {
        inlineBits &= ~(uint64_t{1} << i);
    } else {
        words[i / 32] &= ~(1u << (i % 32));
    }
}

bool BitSet::TestBit(uint32_t i) const {
    if (i >= size) return false;
    if (size <= kInlineBits) return ((inlineBits >> i) & 1) != 0;
    return ((words[i / 32] >> (i % 32)) & 1) != 0;
}

void BitSet::ClearAll() {
    if (size > kInlineBits)
        memset(words, 0, sizeof(uint32_t) * WordCount(size));
    else
        inlineBits = 0;
}

void BitSet::SetAll() {
    if (size <= kInlineBits) {
        inlineBits = LowMask(size);
        return;
    }
    const uint32_t count = WordCount(size);
    memset(words, 0xFF, sizeof(uint32_t) * count);
    if (size % 32 != 0) words[count - 1] = (1u << (size % 32)) - 1;
}

void BitSet::UnionWith(const BitSet& other) {
    if (size < other.size) Resize(other.size);
    if (size <= kInlineBits) {
        inlineBits |= other.inlineBits & LowMask(size);
        return;
    }
    const uint32_t count = WordCount(size < other.size ? size : other.size);
    for (uint32_t k = 0; k < count; ++k) words[k] |= other.WordAt(k);
}

void BitSet::IntersectWith(const BitSet& other) {
    if (size < other.size) Resize(other.size);
    if (size <= kInlineBits) {
        inlineBits &= other.inlineBits;
        return;
    }
    const uint32_t count = WordCount(size);
    const uint32_t shared = WordCount(other.size);
    for (uint32_t k = 0; k < count; ++k) words[k] &= k < shared ? other.WordAt(k) : 0;
}

void BitSet::Subtract(const BitSet& other) {
    if (size < other.size) Resize(other.size);
    if (size <= kInlineBits) {
        inlineBits &= ~other.inlineBits;
        return;
    }
    const uint32_t count = WordCount(size < other.size ? size : other.size);
    for (uint32_t k = 0; k < count; ++k) words[k] &= ~other.WordAt(k);
}

void BitSet::CopyFrom(const BitSet& other) {
    if (this == &other) return;
    Resize(other.size);
    if (size != other.size) return;
    if (size <= kInlineBits)
        inlineBits = other.inlineBits;
    else
        memcpy(words, other.words, sizeof(uint32_t) * WordCount(size));
}

bool BitSet::Equals(const BitSet& other) const {
    if (size != other.size) return false;
    if (size <= kInlineBits) return (inlineBits & LowMask(size)) == (other.inlineBits & LowMask(size));
    return memcmp(words, other.words, sizeof(uint32_t) * WordCount(size)) == 0;
}

uint32_t BitSet::CountSetBits() const {
    if (size <= kInlineBits) return static_cast<uint32_t>(__builtin_popcountll(inlineBits & LowMask(size)));
    const uint32_t count = WordCount(size);
    uint32_t n = 0;
    for (uint32_t k = 0; k + 1 < count; ++k) n += static_cast<uint32_t>(__builtin_popcount(words[k]));
    const uint32_t rest = size % 32;
    const uint32_t last = rest == 0 ? words[count - 1] : words[count - 1] & ((1u << rest) - 1);
    return n + static_cast<uint32_t>(__builtin_popcount(last));
}

uint32_t BitSet::FindNextSetBit(uint32_t i) const {
    if (i >= size) return size;
    if (size <= kInlineBits) {
        const uint64_t rest = inlineBits & LowMask(size) & (~uint64_t{0} << i);
        return rest == 0 ? size : static_cast<uint32_t>(__builtin_ctzll(rest));
    }
    const uint32_t count = WordCount(size);
    uint32_t k = i / 32;
    uint32_t word = words[k] & (~0u << (i % 32));
    for (;;) {
        if (word != 0) {
            const uint32_t bit = k * 32 + static_cast<uint32_t>(__builtin_ctz(word));
            return bit < size ? bit : size;
        }
        if (++k >= count) return size;
        word = words[k];
    }
}
