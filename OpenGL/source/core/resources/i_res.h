// The containers of the program resources: a growable pointer array, an
// index table that hands released indexes out again, a doubly linked list
// that keeps up to 33 free nodes for reuse and a hash map from a 32-bit key
// to a 32-bit value built from them. Nothing throws: allocation failures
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

// A 32-bit key to a 32-bit value, over a fixed number of buckets
// (key mod bucket count); a bucket's list exists while it holds entries.
class ResourceHashMap {
  public:
    explicit ResourceHashMap(uint32_t bucketCount = 53) : bucketCount_(bucketCount) {
        buckets_.Resize(bucketCount);
    }
    ResourceHashMap(const ResourceHashMap&) = delete;
    ResourceHashMap& operator=(const ResourceHashMap&) = delete;
    ~ResourceHashMap() {
        for (uint32_t b = 0; b < buckets_.Count(); ++b) {
            Bucket* bucket = buckets_.At(b);
            if (bucket == nullptr) continue;
            for (auto* node = bucket->Begin(); node != bucket->End(); node = node->next) {
                delete node->value;
            }
            delete bucket;
        }
    }

    // False when a bucket, entry or node cannot be had.
    bool Insert(uint32_t key, uint32_t value) {
        const uint32_t b = BucketOf(key);
        if (b == kNoBucket) return false;
        Bucket* bucket = buckets_.At(b);
        if (bucket == nullptr) {
            bucket = new (std::nothrow) Bucket();
            if (bucket == nullptr) return false;
            buckets_.Set(b, bucket);
            if (highWater_ < b + 1) highWater_ = b + 1;
        }
        auto* entry = new (std::nothrow) Entry{key, key, value};
        if (entry == nullptr) return false;
        if (bucket->InsertBefore(bucket->Begin(), entry) == nullptr) {
            delete entry;
            return false;
        }
        ++count_;
        return true;
    }
    bool Find(uint32_t key, uint32_t* value) const {
        const Bucket::Node* node = FindNode(key);
        if (node == nullptr) return false;
        if (value != nullptr) *value = node->value->value;
        return true;
    }
    bool Remove(uint32_t key, uint32_t* value) {
        Bucket::Node* node = FindNode(key);
        if (node == nullptr) return false;
        if (value != nullptr) *value = node->value->value;
        const uint32_t b = BucketOf(key);
        Bucket* bucket = buckets_.At(b);
        delete node->value;
        bucket->Remove(node);
        if (bucket->count == 0) {
            buckets_.Set(b, nullptr);
            if (highWater_ < b + 1) highWater_ = b + 1;
            delete bucket;
        }
        --count_;
        return true;
    }
    uint32_t Count() const { return count_; }
    uint32_t BucketCount() const { return bucketCount_; }

  private:
    static constexpr uint32_t kNoBucket = UINT32_MAX;
    struct Entry {
        uint32_t key;
        uint32_t keyCopy;  // both copies must match
        uint32_t value;
    };
    using Bucket = ResourcePooledList<Entry*>;

    uint32_t BucketOf(uint32_t key) const {
        return bucketCount_ != 0 && buckets_.Count() == bucketCount_ ? key % bucketCount_
                                                                     : kNoBucket;
    }
    Bucket::Node* FindNode(uint32_t key) const {
        const uint32_t b = BucketOf(key);
        Bucket* bucket = b != kNoBucket ? buckets_.At(b) : nullptr;
        if (bucket == nullptr) return nullptr;
        for (auto* node = bucket->Begin(); node != bucket->End(); node = node->next) {
            if (node->value->key == key && node->value->keyCopy == key) return node;
        }
        return nullptr;
    }

    ResourceIndexTable<Bucket> buckets_;
    uint32_t bucketCount_;
    uint32_t highWater_ = 0;
    uint32_t count_ = 0;
};
