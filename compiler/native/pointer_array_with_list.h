// An array of 8-byte elements with an optional held list (owned) and a
// high-water length. Destroying it empties the list node by node (its free
// pool keeps at most 33 nodes), deletes the list and frees the elements.
#pragma once

#include <cstdint>

#include "compiler/native/pointer_array.h"
#include "compiler/native/pooled_list.h"

template <typename T, typename Item = T>
class PointerArrayWithList : public PointerArray<T> {
  public:
    PointerArrayWithList() = default;
    ~PointerArrayWithList() override {
        if (list != nullptr) {
            while (list->count != 0) list->Remove(list->sentinel.previous);
            delete list;
            list = nullptr;
        }
    }
    // Resizes as the base does and raises the high-water length.
    void Resize(uint32_t n) override {
        PointerArray<T>::Resize(n);
        if (this->count > highWater) highWater = this->count;
    }

    PooledList<Item>* list = nullptr;
    uint32_t highWater = 0;
};
