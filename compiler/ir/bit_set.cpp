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
