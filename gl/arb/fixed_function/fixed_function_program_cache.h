// The caches of generated programs: the fixed-function vertex programs by
// their 32-byte state key and the texture-environment fragment programs by
// their 228-byte key. Each keeps its keys in order of use and finds them
// through a hash map over the whole key; it owns its programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <unordered_map>

#include "gl/arb/arb_program.h"

// The fold both caches hash their keys with: h = word 0, then
// h = word i ^ (h * 2) for the remaining words (32-bit).
uint32_t FoldKeyWords(const uint32_t* words, size_t count);

template <size_t KeyWords>
class FixedFunctionProgramCache {
  public:
    struct Key {
        uint32_t words[KeyWords];
        bool operator==(const Key& other) const {
            return std::memcmp(words, other.words, sizeof(words)) == 0;
        }
    };

    FixedFunctionProgramCache() = default;
    FixedFunctionProgramCache(const FixedFunctionProgramCache&) = delete;
    FixedFunctionProgramCache& operator=(const FixedFunctionProgramCache&) = delete;
    ~FixedFunctionProgramCache() { Clear(nullptr); }

    // The program of the key, made the most recently used; null when absent.
    ArbProgram* Find(const Key& key) {
        // Draws that change nothing the key holds ask for the most recent
        // key again: one comparison, no hash.
        if (!order_.empty() && order_.back().key == key) return order_.back().program;
        auto found = map_.find(key);
        if (found == map_.end()) return nullptr;
        if (std::next(found->second) != order_.end()) {
            order_.splice(order_.end(), order_, found->second);
        }
        return found->second->program;
    }
    // Adds the program of a key that is not cached yet and takes it over;
    // past the capacity the least recently used entry goes and its program
    // is destroyed. A present key, or no memory, refuses the insert: the
    // caller keeps the program.
    bool Insert(GLContext* context, const Key& key, ArbProgram* program) {
        if (program == nullptr || map_.find(key) != map_.end()) return false;
        try {
            order_.push_back(Entry{key, program});
            try {
                map_.emplace(key, std::prev(order_.end()));
            } catch (...) {
                order_.pop_back();
                throw;
            }
        } catch (...) {
            return false;
        }
        if (order_.size() > capacity) RemoveLeastRecent(context);
        return true;
    }
    // Destroys every program, least recently used first.
    void Clear(GLContext* context) {
        while (!order_.empty()) RemoveLeastRecent(context);
    }
    size_t Size() const { return order_.size(); }

    uint32_t capacity = 256;
    const char* infoFileName = nullptr;

  private:
    struct Entry {
        Key key;
        ArbProgram* program;
    };
    struct Hasher {
        size_t operator()(const Key& key) const { return FoldKeyWords(key.words, KeyWords); }
    };
    using Order = std::list<Entry>;

    void RemoveLeastRecent(GLContext* context) {
        ArbProgram* program = order_.front().program;
        map_.erase(order_.front().key);
        order_.pop_front();
        DestroyArbProgram(context, program);
    }

    Order order_;  // least recently used first
    std::unordered_map<Key, typename Order::iterator, Hasher> map_;
};

using FixedFunctionVertexProgramCache = FixedFunctionProgramCache<8>;
using TextureEnvironmentProgramCache = FixedFunctionProgramCache<57>;

// The hash of a 228-byte texture-environment key.
uint32_t HashTextureEnvironmentKey(const uint32_t words[57]);
