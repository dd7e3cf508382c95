// The set of input slots a payload layout placed: a sparse set of small
// integers with lazy removal.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_status.h"

class InputSlotSet {
  public:
    explicit InputSlotSet(uint32_t capacity);
    ~InputSlotSet();
    InputSlotSet(const InputSlotSet&) = delete;
    InputSlotSet& operator=(const InputSlotSet&) = delete;

    // False when the constructor could not allocate its arrays.
    bool IsUsable() const { return sparse != nullptr && dense != nullptr; }
    void Clear();
    // Members at or above the capacity are not kept.
    void Add(uint32_t m);
    // Lazy removal: the dense entry becomes the sentinel until compaction.
    void Remove(uint32_t m);
    bool Contains(uint32_t m) const;
    void Compact();

    uint32_t Count() const { return count; }
    uint32_t Capacity() const { return capacity; }
    uint32_t Sentinel() const { return sentinel; }
    uint32_t DenseAt(uint32_t i) const { return i < count ? dense[i] : sentinel; }

    uint32_t* sparse = nullptr;
    uint32_t* dense = nullptr;
    uint32_t sentinel = 1;
    uint32_t lowMark = 0;
    uint32_t scanStart = 0;
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint8_t changed = 0;
    uint8_t secondFlag = 0;
};
