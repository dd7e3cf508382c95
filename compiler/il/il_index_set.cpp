#include "compiler/il/il_index_set.h"

#include <cstdlib>
#include <new>

namespace {

int32_t* NewMap(uint32_t words) {
    // One word at least, so a set of capacity 0 still has a readable word 0.
    const uint32_t allocated = words != 0 ? words : 1;
    int32_t* map = static_cast<int32_t*>(malloc(sizeof(int32_t) * uint64_t{allocated}));
    if (map != nullptr)
        for (uint32_t i = 0; i < allocated; ++i) map[i] = ILIndexSet::kNotMember;
    return map;
}

template <typename T>
CompilerStatus CreateAndInitialize(T* object, T** out) {
    *out = nullptr;
    if (object == nullptr) return kStatusOutOfMemory;
    const CompilerStatus status = object->Initialize();
    if (!StatusSucceeded(status)) {
        delete object;
        return status;
    }
    *out = object;
    return kStatusOk;
}

}  // namespace

void ILIndexRange::Add(uint32_t index) {
    if (index > highest) highest = index;
    if (index < lowest) lowest = index;
}

bool ILIndexRange::Contains(uint32_t index) const {
    return lowest <= index && index <= highest;
}

void ILIndexRange::Remove(uint32_t) {}

uint32_t ILIndexRange::GetCount() const {
    return lowest > highest ? 0 : highest - lowest + 1;
}

ILIndexSet::~ILIndexSet() {
    ReleaseMap();
    free(ordinals);
    ordinals = nullptr;
}

void ILIndexSet::ReleaseMap() {
    free(map);
    map = nullptr;
    mapSize = 0;
}

CompilerStatus ILIndexSet::Initialize() {
    map = NewMap(capacity);
    if (map == nullptr) return kStatusOutOfMemory;
    mapSize = capacity != 0 ? capacity : 1;
    return kStatusOk;
}

bool ILIndexSet::ReserveMap(uint32_t words) {
    if (map == nullptr) return false;
    if (words <= mapSize) return true;
    int32_t* fresh = NewMap(words);
    if (fresh == nullptr) return false;
    for (uint32_t i = 0; i < mapSize; ++i) fresh[i] = map[i];
    free(map);
    map = fresh;
    mapSize = words;
    return true;
}

void ILIndexSet::Add(uint32_t index) {
    if (map == nullptr) return;
    if (index >= capacity) {
        if (growable == 0) return;
        Grow(index);
        if (index >= capacity) return;
    }
    if (map[index] != kNotMember) return;
    map[index] = static_cast<int32_t>(count);
    if (index > highest) highest = index;
    if (index < lowest) lowest = index;
    ++count;
}

bool ILIndexSet::Contains(uint32_t index) const {
    return map != nullptr && index < capacity && map[index] != kNotMember;
}

void ILIndexSet::Remove(uint32_t index) {
    if (map == nullptr || index >= capacity || map[index] == kNotMember) return;
    map[index] = kNotMember;
    --count;
    if (count == 0) {
        highest = 0;
        lowest = capacity;
        return;
    }
    uint32_t newHighest = 0;
    for (uint32_t i = highest < capacity ? highest : capacity - 1; i >= 1; --i) {
        if (map[i] != kNotMember) {
            newHighest = i;
            break;
        }
    }
    highest = newHighest;
    const uint32_t oldLowest = lowest;
    lowest = capacity;
    for (uint32_t i = oldLowest; i < capacity; ++i) {
        if (map[i] != kNotMember) {
            lowest = i;
            break;
        }
    }
}

bool ILIndexSet::Grow(uint32_t index) {
    if (map == nullptr) return false;
    if (index < capacity) return true;
    uint64_t grown = 1;
    for (uint32_t v = index; v != 0; v >>= 1) grown <<= 1;
    if (grown > UINT32_MAX) return false;
    if (!ReserveMap(static_cast<uint32_t>(grown))) return false;
    capacity = static_cast<uint32_t>(grown);
    return true;
}

bool ILIndexSet::FindFreeIndex(uint32_t start, uint32_t* out) {
    if (map == nullptr) return false;
    for (uint32_t i = start; i < capacity; ++i) {
        if (map[i] == kNotMember) {
            *out = i;
            return true;
        }
    }
    if (growable != 0) {
        const uint32_t old = capacity;
        // Room beyond the old capacity: the power of two above capacity + 1.
        if (old < UINT32_MAX - 1 && Grow(old + 1) && capacity > old) {
            *out = old;
            return true;
        }
    }
    return false;
}

void ILIndexSet::FinalizeIndexSet() {
    if (ordinals != nullptr) return;
    if (count == 0) {
        ReleaseMap();
        return;
    }
    if (map == nullptr) return;
    const uint32_t newCapacity = highest + 1;
    int32_t* fresh = NewMap(newCapacity);
    uint32_t* list = static_cast<uint32_t*>(calloc(count, sizeof(uint32_t)));
    if (fresh == nullptr || list == nullptr) {
        free(fresh);
        free(list);
        return;
    }
    uint32_t j = 0;
    for (uint32_t i = 0; i < newCapacity; ++i) {
        if (i < capacity && i < mapSize && map[i] != kNotMember && j < count) {
            fresh[i] = static_cast<int32_t>(j);
            list[j++] = i;
        }
    }
    free(map);
    map = fresh;
    mapSize = newCapacity;
    capacity = newCapacity;
    ordinals = list;
}

void ILIndexSet::Finalize() {
    FinalizeIndexSet();
}

CompilerStatus CreateIndexRange(ILIndexRange** out) {
    return CreateAndInitialize(new (std::nothrow) ILIndexRange(), out);
}

CompilerStatus CreateIndexSet(uint32_t capacity, ILIndexSet** out) {
    ILIndexSet* set = new (std::nothrow) ILIndexSet();
    if (set != nullptr) set->capacity = capacity;
    return CreateAndInitialize(set, out);
}

CompilerStatus CreateIndexPool(uint32_t capacity, ILIndexPool** out) {
    ILIndexPool* pool = new (std::nothrow) ILIndexPool();
    if (pool != nullptr) {
        pool->capacity = capacity;
        pool->growable = 1;
    }
    return CreateAndInitialize(pool, out);
}
