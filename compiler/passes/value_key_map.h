// Map from a 32-bit value key to the register first entered for it, held in
// one open-addressed table: a lookup hashes the key once and reads adjacent
// slots, and an insertion allocates nothing until the table grows.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

class ValueKeyMap {
  public:
    ValueKeyMap() = default;
    ValueKeyMap(const ValueKeyMap&) = delete;
    ValueKeyMap& operator=(const ValueKeyMap&) = delete;
    ~ValueKeyMap() { free(slots_); }

    // Sizes the table so that `expected` keys fit without growing; false
    // (the map unchanged) when out of memory.
    bool Reserve(uint32_t expected) {
        uint32_t capacity = kMinimumCapacity;
        while (capacity - capacity / 4 < expected) {
            if (capacity > (1u << 30)) return false;
            capacity *= 2;
        }
        return capacity <= mask_ + 1 || Resize(capacity);
    }

    bool Find(uint32_t key, uint32_t* reg) const {
        if (key == kEmptyKey) {
            if (!hasEmptyKey_) return false;
            *reg = emptyKeyRegister_;
            return true;
        }
        if (slots_ == nullptr) return false;
        for (uint32_t i = Home(key);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.key == key) {
                *reg = slot.reg;
                return true;
            }
            if (slot.key == kEmptyKey) return false;
        }
    }

    // Enters key -> reg unless the key is present, in which case the first
    // register stays; false when out of memory.
    bool Insert(uint32_t key, uint32_t reg) {
        if (key == kEmptyKey) {
            if (!hasEmptyKey_) {
                hasEmptyKey_ = true;
                emptyKeyRegister_ = reg;
                ++count_;
            }
            return true;
        }
        const uint32_t capacity = slots_ == nullptr ? 0 : mask_ + 1;
        if (capacity - capacity / 4 <= count_ && !Resize(capacity == 0 ? kMinimumCapacity
                                                                        : capacity * 2))
            return false;
        return Place(key, reg);
    }

    uint32_t Count() const { return count_; }

  private:
    struct Slot {
        uint32_t key;
        uint32_t reg;
    };
    // The one key value that marks a free slot; a map entry with it is held
    // beside the table.
    static constexpr uint32_t kEmptyKey = 0xFFFFFFFFu;
    static constexpr uint32_t kMinimumCapacity = 64;

    // Multiplicative hashing: the high bits of the product depend on every
    // bit of the key, so keys that differ only in their high bits spread too.
    uint32_t Home(uint32_t key) const { return (key * 0x9E3779B1u) >> shift_; }

    bool Place(uint32_t key, uint32_t reg) {
        for (uint32_t i = Home(key);; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.key == key) return true;
            if (slot.key == kEmptyKey) {
                slot.key = key;
                slot.reg = reg;
                ++count_;
                return true;
            }
        }
    }

    // capacity is a power of two of at least kMinimumCapacity.
    bool Resize(uint32_t capacity) {
        Slot* fresh = static_cast<Slot*>(malloc(sizeof(Slot) * capacity));
        if (fresh == nullptr) return false;
        memset(fresh, 0xFF, sizeof(Slot) * capacity);
        Slot* old = slots_;
        const uint32_t oldCapacity = old == nullptr ? 0 : mask_ + 1;
        slots_ = fresh;
        mask_ = capacity - 1;
        shift_ = 32 - static_cast<uint32_t>(__builtin_ctz(capacity));
        count_ = hasEmptyKey_ ? 1 : 0;
        for (uint32_t i = 0; i < oldCapacity; ++i)
            if (old[i].key != kEmptyKey) Place(old[i].key, old[i].reg);
        free(old);
        return true;
    }

    Slot* slots_ = nullptr;
    uint32_t mask_ = 0;
    uint32_t shift_ = 32;
    uint32_t count_ = 0;
    bool hasEmptyKey_ = false;
    uint32_t emptyKeyRegister_ = 0;
};
