#include "compiler/backend/input_slot_set.h"

#include <cstdlib>

InputSlotSet::InputSlotSet(uint32_t capacity) : capacity(capacity) {
    while (sentinel <= capacity) sentinel <<= 1;
    sparse = static_cast<uint32_t*>(calloc(capacity == 0 ? 1 : capacity, sizeof(uint32_t)));
    dense = static_cast<uint32_t*>(calloc(capacity == 0 ? 1 : capacity, sizeof(uint32_t)));
    if (!IsUsable()) {
        free(sparse);
        free(dense);
        sparse = dense = nullptr;
        this->capacity = 0;
        return;
    }
    for (uint32_t i = 0; i < capacity; ++i) sparse[i] = sentinel;
}

InputSlotSet::~InputSlotSet() {
    free(sparse);
    free(dense);
}

void InputSlotSet::Clear() {
    for (uint32_t i = 0; i < count; ++i)
        if (dense[i] < capacity) sparse[dense[i]] = sentinel;
    count = lowMark = scanStart = 0;
    changed = secondFlag = 0;
}

bool InputSlotSet::Contains(uint32_t m) const {
    return m < capacity && sparse[m] != sentinel && sparse[m] < count && dense[sparse[m]] == m;
}

void InputSlotSet::Add(uint32_t m) {
    if (m >= capacity || Contains(m)) return;
    if (count >= capacity) Compact();
    if (count >= capacity) return;
    sparse[m] = count;
    dense[count] = m;
    ++count;
    changed = 1;
}

void InputSlotSet::Remove(uint32_t m) {
    if (!Contains(m)) return;
    dense[sparse[m]] = sentinel;
    sparse[m] = sentinel;
    secondFlag = 1;
}

void InputSlotSet::Compact() {
    uint32_t kept = scanStart;
    for (uint32_t i = scanStart; i < count; ++i) {
        const uint32_t m = dense[i];
        if (m == sentinel) continue;
        dense[kept] = m;
        sparse[m] = kept;
        ++kept;
    }
    secondFlag = 0;
    count = kept;
    if (count != 0) {
        if (scanStart < lowMark) {
            lowMark = scanStart;
            changed = 1;
        }
        scanStart = count - 1;
    } else {
        lowMark = scanStart = 0;
        changed = 0;
    }
}
