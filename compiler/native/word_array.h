// The back end's growable array of 32-bit words, and its indexed variant
// that stores at any index and keeps a high-water mark. Growth doubles the
// capacity (or takes 32, or n rounded up to a multiple of 32, when doubling
// is not enough), zero-fills, and on allocation failure leaves the array
// unchanged.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compiler/ir/compiler_object.h"

class WordArray : public CompilerObject {
  public:
    WordArray() = default;
    WordArray(const WordArray&) = delete;
    WordArray& operator=(const WordArray&) = delete;
    ~WordArray() override { Free(); }

    // n = 0 changes nothing; within the capacity the size becomes n; beyond
    // it the array grows. The buffer, or null when the growth failed.
    virtual uint32_t* Resize(uint32_t n) {
        if (n == 0) return data;
        if (n <= capacity) {
            if (n > size) memset(data + size, 0, sizeof(uint32_t) * (n - size));
            size = n;
            return data;
        }
        return Grow(n);
    }
    uint32_t* Grow(uint32_t n) {
        uint64_t grown = uint64_t{capacity} * 2;
        if (grown < n) grown = n < 32 ? 32 : (uint64_t{n} + 31) / 32 * 32;
        if (grown > UINT32_MAX / sizeof(uint32_t)) return nullptr;
        uint32_t* fresh = static_cast<uint32_t*>(calloc(grown, sizeof(uint32_t)));
        if (fresh == nullptr) return nullptr;
        if (size != 0) memcpy(fresh, data, sizeof(uint32_t) * size);
        free(data);
        data = fresh;
        capacity = static_cast<uint32_t>(grown);
        size = n;
        return data;
    }
    // Replaces the buffer by a zero-filled one of exactly n words holding the
    // first min(capacity, n) old words; false, unchanged, when it cannot.
    bool ResizeExact(uint32_t n) {
        uint32_t* fresh = static_cast<uint32_t*>(calloc(n == 0 ? 1 : n, sizeof(uint32_t)));
        if (fresh == nullptr) return false;
        const uint32_t kept = capacity < n ? capacity : n;
        if (kept != 0) memcpy(fresh, data, sizeof(uint32_t) * kept);
        free(data);
        data = fresh;
        size = capacity = n;
        return true;
    }
    void Free() {
        free(data);
        data = nullptr;
        size = capacity = 0;
    }

    uint32_t cleared = 0;
    uint32_t* data = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;
};

class IndexedWordArray : public WordArray {
  public:
    // Grows to index + 1 words when needed and stores the value; false,
    // with nothing stored, when the growth failed.
    bool SetAt(uint32_t index, uint32_t value) {
        if (index == UINT32_MAX) return false;
        if (index >= size && (Resize(index + 1) == nullptr || index >= size)) return false;
        data[index] = value;
        if (highWater < index + 1) highWater = index + 1;
        return true;
    }
    uint32_t At(uint32_t index) const { return index < size ? data[index] : 0; }

    // One more than the highest index stored so far.
    uint32_t highWater = 0;
};
