// Per-variant records of subroutine call sites and entry points: where each
// register branch and each selectable subroutine body lies in the kernel, kept
// current by every pass that moves code and finally turned into the
// distances of the program's function tables.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_object.h"
#include "compiler/native/pointer_array.h"
#include "compiler/native/pooled_list.h"
#include "compiler/translate/bucket_hash_map.h"

struct CallSiteEntry {
    uint64_t key = 0;
    uint32_t hash = 0;
    uint32_t value = 0;  // code position in 8-byte units
};

// Map from (call-site id << 16) | interface id to a code position.
class CallSiteMap : public CompilerObject {
  public:
    static constexpr uint32_t kBuckets = 53;
    using Bucket = PooledList<CallSiteEntry>;

    CallSiteMap() { buckets.SetCount(kBuckets); }
    ~CallSiteMap() override;
    CallSiteMap(const CallSiteMap&) = delete;
    CallSiteMap& operator=(const CallSiteMap&) = delete;

    static uint32_t Hash(uint64_t key) {
        return static_cast<uint32_t>((key << 1) ^ (key >> 32));
    }
    static uint64_t Key(uint32_t callSiteId, uint32_t interfaceId) {
        return (uint64_t{callSiteId & 0xffff} << 16) | (interfaceId & 0xffff);
    }
    // Links a new entry at the head of its bucket; false without memory.
    bool Insert(uint64_t key, uint32_t value);
    bool Find(uint64_t key, uint32_t* value) const;
    // Unlinks the first entry of key; an emptied bucket is released.
    bool RemoveKey(uint64_t key, uint32_t* value);
    // f(entry) for every entry: buckets in index order, each from its head.
    template <class F>
    void ForEach(F&& f) const {
        for (uint32_t i = 0; i < buckets.count; ++i) {
            const Bucket* bucket = buckets.data[i];
            if (bucket == nullptr) continue;
            for (const Bucket::Node* n = bucket->Begin(); n != bucket->End(); n = n->next)
                f(n->value);
        }
    }

    PointerArray<Bucket*> buckets;
    uint32_t entryCount = 0;
};

struct CallSiteRecord {
    CallSiteRecord() { entryPoints.SetBucketCount(BucketHashMap::kDefaultBuckets); }
    CallSiteMap callSites;
    BucketHashMap entryPoints;  // subroutine id -> code position in 8-byte units
};
