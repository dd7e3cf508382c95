// A constant hash index over a small table of 32-bit entries under one mask:
// the first entry whose masked bits equal a value, as a linear search from
// the table's start finds it, in a few probes.
#pragma once

#include <cstdint>

template <uint32_t kEntries>
class MaskedTableIndex {
  public:
    constexpr MaskedTableIndex(const uint32_t (&table)[kEntries], uint32_t mask) : mask_(mask) {
        for (uint32_t& key : keys_) key = 0;
        for (int8_t& index : indices_) index = -1;
        for (uint32_t i = 0; i < kEntries; ++i) {
            const uint32_t key = table[i] & mask;
            uint32_t slot = Slot(key);
            while (indices_[slot] >= 0 && keys_[slot] != key) slot = (slot + 1) % kSlots;
            // An equal key already placed belongs to an earlier entry.
            if (indices_[slot] >= 0) continue;
            keys_[slot] = key;
            indices_[slot] = static_cast<int8_t>(i);
        }
    }

    // The index of the first entry e with (e & mask) == value, or -1.
    constexpr int Find(uint32_t value) const {
        if ((value & ~mask_) != 0) return -1;
        for (uint32_t slot = Slot(value);; slot = (slot + 1) % kSlots) {
            if (indices_[slot] < 0) return -1;
            if (keys_[slot] == value) return indices_[slot];
        }
    }

  private:
    static_assert(kEntries <= 64, "indices are bytes; the slots stay at most half full");
    // Twice as many slots as entries, at least: probes end at an empty slot.
    static constexpr uint32_t kSlots = 128;

    static constexpr uint32_t Slot(uint32_t key) { return (key * 0x9E3779B1u) >> 25; }

    uint32_t mask_;
    uint32_t keys_[kSlots] = {};
    int8_t indices_[kSlots] = {};
};
