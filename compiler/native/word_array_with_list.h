// Growable array of 32-bit words with a high-water mark; growth zero-fills and
// a failed growth leaves the array unchanged.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compiler/ir/compiler_object.h"

class WordArrayWithList : public CompilerObject {
  public:
    WordArrayWithList() = default;
    ~WordArrayWithList() override { Free(); }

    // Makes the array hold n words; false when the storage cannot grow.
    bool Resize(uint32_t n) {
        if (n > capacity) {
            uint64_t grown = uint64_t{capacity} * 2;
            if (grown < n) grown = n < 32 ? 32 : (uint64_t{n} + 31) / 32 * 32;
            if (grown > UINT32_MAX / sizeof(uint32_t)) return false;
            uint32_t* fresh = static_cast<uint32_t*>(calloc(grown, sizeof(uint32_t)));
            if (fresh == nullptr) return false;
            if (count != 0) memcpy(fresh, data, count * sizeof(uint32_t));
            free(data);
            data = fresh;
            capacity = static_cast<uint32_t>(grown);
        } else if (n > count) {
            memset(data + count, 0, (n - count) * sizeof(uint32_t));
        }
        count = n;
        if (highWater < n) highWater = n;
        return true;
    }
    bool Push(uint32_t value) {
        if (!Resize(count + 1)) return false;
        data[count - 1] = value;
        return true;
    }
    void Free() {
        free(data);
        data = nullptr;
        count = capacity = highWater = 0;
    }

    uint32_t* data = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t highWater = 0;
};
