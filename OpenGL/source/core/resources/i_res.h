// The resource containers: a growable pointer array, an index table that
// hands released indexes out again, a doubly linked list that keeps up to 33
// free nodes for reuse, an array of bucket lists, and hash tables from a
// two-word key to a value and from a 32-bit key to a 32-bit value built
// from them. Nothing throws: allocation failures
// are false results, unchanged arrays or nothing done.
#pragma once

#include <cstdint>
#include <new>

#include "compiler/ir/ir_use_def_table.h"
#include "compiler/native/pooled_list.h"

// A pointer array that grows by doubling, at least to 32 elements and in
// multiples of 32.
template <typename T>
class ResourcePointerArray {
  public:
    ResourcePointerArray() = default;
    ResourcePointerArray(const ResourcePointerArray&) = delete;
    ResourcePointerArray& operator=(const ResourcePointerArray&) = delete;
    virtual ~ResourcePointerArray() = default;

    // Sets the count to n (0 does nothing); a shorter count releases
    // nothing. When the storage cannot grow nothing changes.
    void Resize(uint32_t n) {
        if (n == 0 || !array_.GrowTo(n)) return;
        array_.size = n;
    }
    T* At(uint32_t i) const { return i < array_.size ? array_.data[i] : nullptr; }
    void Set(uint32_t i, T* value) {
        if (i < array_.size) array_.data[i] = value;
    }
    uint32_t Count() const { return array_.size; }
    uint32_t Capacity() const { return array_.capacity; }

  private:
    UseDefArray<T*> array_;
};

// A doubly linked list of values whose removed nodes wait (at most 33 of
// them) for the next insertion.
template <typename V>
using ResourcePooledList = PooledList<V>;

// A pointer array whose indexes are handed out once and taken back: a
// released index is handed out again (the last released first) before a
// new one.
template <typename T>
class ResourceIndexTable : public ResourcePointerArray<T> {
  public:
    ~ResourceIndexTable() override { delete freeIndexes_; }

    uint32_t TakeIndex() {
        if (freeIndexes_ != nullptr && freeIndexes_->count != 0) return freeIndexes_->PopBack();
        return nextIndex_++;
    }
    // Stores at an index from TakeIndex, growing the array to hold it;
    // false when it cannot grow.
    bool Store(uint32_t index, T* value) {
        if (index >= this->Count()) this->Resize(index + 1);
        if (index >= this->Count()) return false;
        this->Set(index, value);
        if (index + 1 > nextIndex_) nextIndex_ = index + 1;
        return true;
    }
    // Nothing is done when the free list cannot be made or grow.
    void ReleaseIndex(uint32_t index) {
        if (freeIndexes_ == nullptr) {
            freeIndexes_ = new (std::nothrow) ResourcePooledList<uint32_t>();
            if (freeIndexes_ == nullptr) return;
        }
        freeIndexes_->PushBack(index);
    }
    uint32_t NextIndex() const { return nextIndex_; }

    // Holders of a shared table.
    uint64_t references = 0;

  private:
    ResourcePooledList<uint32_t>* freeIndexes_ = nullptr;
    uint32_t nextIndex_ = 0;
};

// An array of bucket lists, plus a spare list its owner may set; the spare
// list's payloads are deleted with it.
template <typename V>
class ResourceBucketArray : public ResourcePointerArray<ResourcePooledList<V*>> {
  public:
    ~ResourceBucketArray() override {
        if (spare == nullptr) return;
        for (auto* node = spare->Begin(); node != spare->End(); node = node->next) {
            delete node->value;
        }
        delete spare;
    }

    ResourcePooledList<V*>* spare = nullptr;
};

// A two-word key: equal when both words are; the second chooses the bucket.
struct ResourceKey {
    uint32_t first;
    uint32_t second;
    bool operator==(const ResourceKey& other) const {
        return first == other.first && second == other.second;
    }
};

// A hash table from two-word keys to values over a fixed number of buckets
// (the second key word modulo the bucket count); a bucket's list exists
// while it holds entries, and new entries go to its end.
template <typename V>
class ResourceKeyedTable {
  public:
    explicit ResourceKeyedTable(uint32_t bucketCount) { buckets_.Resize(bucketCount); }
    ResourceKeyedTable(const ResourceKeyedTable&) = delete;
    ResourceKeyedTable& operator=(const ResourceKeyedTable&) = delete;
    virtual ~ResourceKeyedTable() {
        for (uint32_t b = 0; b < buckets_.Count(); ++b) {
            Bucket* bucket = buckets_.At(b);
            if (bucket == nullptr) continue;
            for (auto* node = bucket->Begin(); node != bucket->End(); node = node->next) {
                delete node->value;
            }
            delete bucket;
        }
    }

    // False (nothing added) when there are no buckets or a list, entry or
    // node cannot be had.
    bool Insert(ResourceKey key, V value) {
        if (buckets_.Count() == 0) return false;
        const uint32_t b = key.second % buckets_.Count();
        Bucket* bucket = buckets_.At(b);
        if (bucket == nullptr) {
            bucket = new (std::nothrow) Bucket();
            if (bucket == nullptr) return false;
            buckets_.Set(b, bucket);
            if (highWater_ < b + 1) highWater_ = b + 1;
        }
        auto* entry = new (std::nothrow) Entry{key, value};
        if (entry == nullptr) return false;
        if (bucket->PushBack(entry) == nullptr) {
            delete entry;
            return false;
        }
        ++count_;
        return true;
    }
    bool Find(ResourceKey key, V* value) const {
        const typename Bucket::Node* node = FindNode(key);
        if (node == nullptr) return false;
        if (value != nullptr) *value = node->value->value;
        return true;
    }
    // The emptied bucket's list goes with its last entry.
    bool Remove(ResourceKey key, V* value) {
        typename Bucket::Node* node = FindNode(key);
        if (node == nullptr) return false;
        if (value != nullptr) *value = node->value->value;
        const uint32_t b = key.second % buckets_.Count();
        Bucket* bucket = buckets_.At(b);
        delete node->value;
        bucket->Remove(node);
        if (bucket->count == 0) {
            buckets_.Set(b, nullptr);
            delete bucket;
        }
        --count_;
        return true;
    }
    uint32_t Count() const { return count_; }
    uint32_t BucketCount() const { return buckets_.Count(); }
    // The highest bucket that has held a list, plus one.
    uint32_t HighWater() const { return highWater_; }
    bool BucketHoldsList(uint32_t b) const { return buckets_.At(b) != nullptr; }

  private:
    struct Entry {
        ResourceKey key;
        V value;
    };
    using Bucket = ResourcePooledList<Entry*>;

    typename Bucket::Node* FindNode(ResourceKey key) const {
        if (buckets_.Count() == 0) return nullptr;
        Bucket* bucket = buckets_.At(key.second % buckets_.Count());
        if (bucket == nullptr) return nullptr;
        for (auto* node = bucket->Begin(); node != bucket->End(); node = node->next) {
            if (node->value->key == key) return node;
        }
        return nullptr;
    }

    ResourceBucketArray<Entry> buckets_;
    uint32_t highWater_ = 0;
    uint32_t count_ = 0;
};

// A 32-bit key to a 32-bit value: the keyed table with both key words the
// key.
class ResourceHashMap {
  public:
    explicit ResourceHashMap(uint32_t bucketCount = 53) : table_(bucketCount) {}

    bool Insert(uint32_t key, uint32_t value) { return table_.Insert({key, key}, value); }
    bool Find(uint32_t key, uint32_t* value) const { return table_.Find({key, key}, value); }
    bool Remove(uint32_t key, uint32_t* value) { return table_.Remove({key, key}, value); }
    uint32_t Count() const { return table_.Count(); }
    uint32_t BucketCount() const { return table_.BucketCount(); }

  private:
    ResourceKeyedTable<uint32_t> table_;
};
