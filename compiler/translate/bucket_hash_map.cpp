#include "compiler/translate/bucket_hash_map.h"

#include <cstdlib>
#include <new>

namespace {

void LinkAfter(HashNode* anchor, HashNode* node) {
    node->next = anchor->next;
    node->previous = anchor;
    anchor->next->previous = node;
    anchor->next = node;
}

void Unlink(HashNode* node) {
    node->previous->next = node->next;
    node->next->previous = node->previous;
    node->next = node->previous = node;
}

}  // namespace

HashBucket::HashBucket() {
    list.next = list.previous = &list;
    cache.next = cache.previous = &cache;
}

void HashBucket::CacheOrDelete(HashNode* node) {
    if (cachedCount <= kCacheLimit) {
        LinkAfter(&cache, node);
        ++cachedCount;
    } else {
        delete node;
    }
}

namespace {

// Frees every node of the list headed by sentinel and leaves it empty; the
// nodes go straight back to the heap, each touched once.
void DeleteNodes(HashNode* sentinel) {
    HashNode* node = sentinel->next;
    while (node != sentinel) {
        HashNode* next = node->next;
        delete node;
        node = next;
    }
    sentinel->next = sentinel->previous = sentinel;
}

}  // namespace

HashBucket::~HashBucket() {
    DeleteNodes(&list);
    entryCount = 0;
    DeleteNodes(&cache);
    cachedCount = 0;
}

BucketHashMap::~BucketHashMap() {
    const uint32_t bucketCount = buckets.count;
    for (uint32_t i = 0; i < bucketCount; ++i) {
        HashBucket* bucket = buckets.data[i];
        if (bucket == nullptr) continue;
        delete bucket;
        buckets.data[i] = nullptr;
    }
}

bool BucketHashMap::Insert(uint32_t key, uint32_t value) {
    if (buckets.count == 0 || buckets.data == nullptr) return false;
    const uint32_t index = key % buckets.count;
    HashBucket* bucket = buckets.data[index];
    if (bucket == nullptr) {
        bucket = new (std::nothrow) HashBucket();
        if (bucket == nullptr) return false;
        buckets.data[index] = bucket;
        if (bucketHighWater < index + 1) bucketHighWater = index + 1;
    }
    HashNode* node;
    if (bucket->cache.next != &bucket->cache) {
        node = bucket->cache.next;
        Unlink(node);
        --bucket->cachedCount;
    } else {
        node = new (std::nothrow) HashNode();
        if (node == nullptr) return false;
    }
    node->key = key;
    node->value = value;
    LinkAfter(&bucket->list, node);
    ++bucket->entryCount;
    ++entryCount;
    return true;
}

bool BucketHashMap::Rehash(uint32_t n) {
    if (n == 0) return false;
    HashBucket** fresh = static_cast<HashBucket**>(calloc(n, sizeof(HashBucket*)));
    if (fresh == nullptr) return false;
    // Every target bucket is made first, so that moving the nodes cannot fail
    // half-way.
    for (uint32_t i = 0; i < buckets.count; ++i) {
        const HashBucket* bucket = buckets.data[i];
        if (bucket == nullptr) continue;
        for (const HashNode* node = bucket->list.next; node != &bucket->list; node = node->next) {
            const uint32_t target = node->key % n;
            if (fresh[target] != nullptr) continue;
            fresh[target] = new (std::nothrow) HashBucket();
            if (fresh[target] != nullptr) continue;
            for (uint32_t k = 0; k < n; ++k) delete fresh[k];
            free(fresh);
            return false;
        }
    }
    uint32_t highWater = 0;
    for (uint32_t i = 0; i < buckets.count; ++i) {
        HashBucket* bucket = buckets.data[i];
        if (bucket == nullptr) continue;
        // Oldest first, each to the front of its new bucket: a key's newer
        // entries stay in front of its older ones.
        while (bucket->list.previous != &bucket->list) {
            HashNode* node = bucket->list.previous;
            Unlink(node);
            const uint32_t target = node->key % n;
            LinkAfter(&fresh[target]->list, node);
            ++fresh[target]->entryCount;
            if (highWater < target + 1) highWater = target + 1;
        }
        delete bucket;
    }
    buckets.FreeStorage();
    buckets.data = fresh;
    buckets.count = buckets.capacity = n;
    bucketHighWater = highWater;
    return true;
}

bool BucketHashMap::Find(uint32_t key, uint32_t* value) const {
    if (buckets.count == 0 || buckets.data == nullptr) return false;
    const HashBucket* bucket = buckets.data[key % buckets.count];
    if (bucket == nullptr) return false;
    for (const HashNode* node = bucket->list.next; node != &bucket->list; node = node->next) {
        if (node->key == key) {
            *value = node->value;
            return true;
        }
    }
    return false;
}

bool BucketHashMap::Remove(uint32_t key, uint32_t* value) {
    if (buckets.count == 0 || buckets.data == nullptr) return false;
    HashBucket* bucket = buckets.data[key % buckets.count];
    if (bucket == nullptr) return false;
    for (HashNode* node = bucket->list.next; node != &bucket->list; node = node->next) {
        if (node->key != key) continue;
        if (value != nullptr) *value = node->value;
        Unlink(node);
        bucket->CacheOrDelete(node);
        --bucket->entryCount;
        --entryCount;
        // An emptied bucket is released with its cached nodes.
        if (bucket->list.next == &bucket->list) {
            buckets.data[key % buckets.count] = nullptr;
            delete bucket;
        }
        return true;
    }
    return false;
}
