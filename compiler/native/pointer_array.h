// Growable arrays of 8-byte elements: the plain array and the slot array with
// a free-index list.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compiler/ir/compiler_object.h"
#include "compiler/native/pooled_list.h"

template <typename T>
class PointerArray : public CompilerObject {
    static_assert(sizeof(T) == 8, "elements are 8 bytes");

  public:
    PointerArray() = default;
    ~PointerArray() override { FreeStorage(); }

    // n = 0 does nothing; a larger n than the capacity grows the storage
    // (doubling, else n rounded up to a multiple of 32, at least 32; new
    // elements zero); then the count becomes n. On allocation failure nothing
    // changes.
    virtual void Resize(uint32_t n) {
        if (n == 0) return;
        if (n > capacity) {
            uint64_t grown = uint64_t{capacity} * 2;
            if (grown < n) grown = n < 32 ? 32 : (uint64_t{n} + 31) / 32 * 32;
            if (grown > UINT32_MAX) return;
            T* fresh = static_cast<T*>(calloc(grown, sizeof(T)));
            if (fresh == nullptr) return;
            if (data != nullptr && count != 0) memcpy(fresh, data, sizeof(T) * count);
            free(data);
            data = fresh;
            capacity = static_cast<uint32_t>(grown);
        }
        count = n;
    }
    void SetCount(uint32_t n) { Resize(n); }

    void FreeStorage() {
        free(data);
        data = nullptr;
        count = 0;
        capacity = 0;
    }

    T* data = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
};

// Array whose adds reuse freed indices first, then take the next index.
template <typename T>
class PointerSlotArray : public PointerArray<T> {
  public:
    PointerSlotArray() = default;
    ~PointerSlotArray() override {
        delete freeIndices;
        freeIndices = nullptr;
    }

    // Chooses the slot for a new element and makes the array cover it; false
    // when the array could not grow.
    bool PlaceIndex(uint32_t* out) {
        uint32_t index;
        if (freeIndices != nullptr && freeIndices->count != 0) {
            index = freeIndices->PopBack();
        } else {
            index = nextIndex++;
        }
        if (index >= this->count) this->Resize(index + 1);
        if (this->data == nullptr || index >= this->count) return false;
        *out = index;
        return true;
    }

    // Stores element in a slot; 1, or 2 for a null element or a failed growth.
    uint32_t Add(T element) {
        if (element == T{}) return 2;
        uint32_t index;
        if (!PlaceIndex(&index)) return 2;
        this->data[index] = element;
        if (nextIndex < index + 1) nextIndex = index + 1;
        return 1;
    }

    PooledIntList* freeIndices = nullptr;
    uint32_t nextIndex = 0;
};
