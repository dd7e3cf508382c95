// The caches of generated programs: the fixed-function vertex programs by
// their 32-byte state key and the texture-environment fragment programs by
// their 228-byte key. Each keeps its entries in most-recently-used order and
// finds them through a hash map over the whole key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <unordered_map>

// A generated program shared by the caches and the contexts that draw with
// it; the last release destroys it.
struct CachedProgram {
    int32_t references;
    void (*destroy)(CachedProgram* program);
};
void ReleaseCachedProgram(CachedProgram* program);

// The fold both caches hash their keys with: h = word 0, then
// h = word i ^ (h * 2) for the remaining words (32-bit).
uint32_t FoldKeyWords(const uint32_t* words, size_t count);

template <size_t KeyWords>
class KeyedProgramCache {
  public:
    struct Key {
        uint32_t words[KeyWords];
        bool operator==(const Key& other) const {
            return std::memcmp(words, other.words, sizeof(words)) == 0;
        }
    };
    struct Entry {
        Key key;
        CachedProgram* program;  // one reference held by the cache
    };

    KeyedProgramCache() = default;
    KeyedProgramCache(const KeyedProgramCache&) = delete;
    KeyedProgramCache& operator=(const KeyedProgramCache&) = delete;
    ~KeyedProgramCache() { Clear(); }

    // The entry of the key, moved to the front; null when absent.
    Entry* Find(const Key& key) {
        auto found = map_.find(key);
        if (found == map_.end()) return nullptr;
        order_.splice(order_.begin(), order_, found->second);
        return &*found->second;
    }
    // Adds a program under a key that is not cached yet, taking the caller's
    // reference; at capacity the least recently used entry goes first.
    // Null without memory (the reference is then released).
    Entry* Insert(const Key& key, CachedProgram* program) {
        try {
            if (capacity != 0 && order_.size() >= capacity) RemoveLeastRecent();
            order_.push_front(Entry{key, program});
            map_.emplace(key, order_.begin());
        } catch (...) {
            if (!order_.empty() && order_.front().program == program) order_.pop_front();
            ReleaseCachedProgram(program);
            return nullptr;
        }
        return &order_.front();
    }
    // Frees every entry from the most recent on and releases its program.
    void Clear() {
        while (!order_.empty()) {
            CachedProgram* program = order_.front().program;
            map_.erase(order_.front().key);
            order_.pop_front();
            ReleaseCachedProgram(program);
        }
    }
    size_t Size() const { return order_.size(); }

    uint32_t capacity = 0;
    const char* infoFileName = nullptr;

  private:
    struct Hasher {
        size_t operator()(const Key& key) const { return FoldKeyWords(key.words, KeyWords); }
    };
    using Order = std::list<Entry>;

    void RemoveLeastRecent() {
        CachedProgram* program = order_.back().program;
        map_.erase(order_.back().key);
        order_.pop_back();
        ReleaseCachedProgram(program);
    }

    Order order_;
    std::unordered_map<Key, typename Order::iterator, Hasher> map_;
};

class FixedFunctionVertexProgramCache : public KeyedProgramCache<8> {};
class TextureEnvironmentProgramCache : public KeyedProgramCache<57> {};

// The hash of a 228-byte texture-environment key.
uint32_t HashTextureEnvironmentKey(const uint32_t words[57]);
