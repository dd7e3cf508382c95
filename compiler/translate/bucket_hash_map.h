// Map from 32-bit keys to 32-bit values over a fixed number of buckets, each
// a list with a cache of spare nodes.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_object.h"
#include "compiler/native/pointer_array.h"

// An entry and its list links in one allocation.
struct HashNode {
    uint32_t key = 0;
    uint32_t value = 0;
    HashNode* next = nullptr;
    HashNode* previous = nullptr;
};

struct HashBucket : CompilerObject {
    static constexpr uint32_t kCacheLimit = 32;
    HashBucket();
    ~HashBucket() override;
    void CacheOrDelete(HashNode* node);

    HashNode list;
    uint32_t entryCount = 0;
    HashNode cache;
    uint32_t cachedCount = 0;
};

class BucketHashMap : public CompilerObject {
  public:
    static constexpr uint32_t kDefaultBuckets = 53;

    BucketHashMap() = default;
    ~BucketHashMap() override;

    // Sets the bucket count; done once by the owner right after construction.
    void SetBucketCount(uint32_t n) { buckets.SetCount(n); }
    uint32_t BucketCount() const { return buckets.count; }

    // Adds an entry without looking for an existing one; false when the map
    // has no buckets or memory ran out.
    bool Insert(uint32_t key, uint32_t value);
    bool Find(uint32_t key, uint32_t* value) const;
    // Spreads the entries over n buckets, keeping the newest-first order of
    // each key's entries; false (nothing changed) when n is 0 or memory ran
    // out.
    bool Rehash(uint32_t n);
    // Unlinks the first entry of key (the most recently inserted) and stores
    // its value; a bucket left empty is released. False when the key has none.
    bool Remove(uint32_t key, uint32_t* value);

    // Calls f(key, value) for every entry: buckets in index order, each
    // bucket's list from its head.
    template <class F>
    void ForEach(F&& f) const {
        for (uint32_t i = 0; i < buckets.count; ++i) {
            const HashBucket* bucket = buckets.data[i];
            if (bucket == nullptr) continue;
            for (const HashNode* node = bucket->list.next; node != &bucket->list; node = node->next)
                f(node->key, node->value);
        }
    }

    PointerArray<HashBucket*> buckets;
    uint32_t bucketHighWater = 0;
    uint32_t entryCount = 0;
};
