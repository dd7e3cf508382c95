// Stack whose first entries (four by default) live inline and the rest in a
// chain of heap chunks (newest first), the first of 6 entries and each
// further one about 35% larger than the one before unless the instance says
// otherwise.
#pragma once

#include <cstdint>
#include <new>

template <typename T, uint32_t InlineCount = 4, uint32_t FirstChunk = 6,
          uint32_t GrowthPercent = 135>
class SegmentedStack {
  public:
    SegmentedStack() = default;
    SegmentedStack(const SegmentedStack&) = delete;
    SegmentedStack& operator=(const SegmentedStack&) = delete;
    ~SegmentedStack() { DropChunks(); }

    // False (and the chunk chain dropped) when a chunk cannot be allocated.
    bool Push(T value) {
        if (count < kInline) {
            inlineEntries[count++] = value;
            return true;
        }
        if (newest == nullptr || newest->count == newest->capacity) {
            const uint32_t capacity = newest == nullptr ? FirstChunk : (newest->capacity * GrowthPercent + 99) / 100;
            Chunk* chunk = new (std::nothrow) Chunk();
            T* entries = chunk == nullptr ? nullptr : new (std::nothrow) T[capacity];
            if (entries == nullptr) {
                delete chunk;
                DropChunks();
                return false;
            }
            chunk->capacity = capacity;
            chunk->entries = entries;
            chunk->older = newest;
            newest = chunk;
        }
        newest->entries[newest->count++] = value;
        ++count;
        return true;
    }
    bool Empty() const { return count == 0; }
    uint32_t Size() const { return count; }
    T Top() const {
        return count <= kInline ? inlineEntries[count - 1] : newest->entries[newest->count - 1];
    }
    T Pop() {
        if (count <= kInline) return inlineEntries[--count];
        while (newest->count == 0) ReleaseNewest();
        const T value = newest->entries[--newest->count];
        --count;
        if (newest->count == 0) ReleaseNewest();
        return value;
    }

  private:
    static constexpr uint32_t kInline = InlineCount;
    struct Chunk {
        uint32_t capacity = 0;
        uint32_t count = 0;
        T* entries = nullptr;
        Chunk* older = nullptr;
    };
    void ReleaseNewest() {
        Chunk* older = newest->older;
        delete[] newest->entries;
        delete newest;
        newest = older;
    }
    void DropChunks() {
        while (newest != nullptr) ReleaseNewest();
        if (count > kInline) count = kInline;
    }

    T inlineEntries[kInline] = {};
    uint32_t count = 0;
    Chunk* newest = nullptr;
};
