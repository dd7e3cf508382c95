// Stack whose first four entries live inline and the rest in a chain of heap
// chunks (newest first), the first of 6 entries and each further one about
// 35% larger than the one before. A chunk emptied by pops stays for the next
// pushes until a pop needs the chunk behind it.
#pragma once

#include <cstdint>
#include <new>

template <typename T>
class SegmentedStack {
  public:
    SegmentedStack() = default;
    SegmentedStack(const SegmentedStack&) = delete;
    SegmentedStack& operator=(const SegmentedStack&) = delete;
    ~SegmentedStack() { DropChunks(); }

    // False, with the stack unchanged, when a chunk cannot be allocated.
    bool Push(T value) {
        if (count < kInline) {
            inlineEntries[count++] = value;
            return true;
        }
        if (newest == nullptr || newest->count == newest->capacity) {
            const uint32_t capacity = newest == nullptr ? 6 : (newest->capacity * 135 + 99) / 100;
            Chunk* chunk = new (std::nothrow) Chunk();
            T* entries = chunk == nullptr ? nullptr : new (std::nothrow) T[capacity];
            if (entries == nullptr) {
                delete chunk;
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
        if (count <= kInline) return inlineEntries[count - 1];
        const Chunk* chunk = newest;
        while (chunk->count == 0) chunk = chunk->older;
        return chunk->entries[chunk->count - 1];
    }
    T Pop() {
        if (count <= kInline) return inlineEntries[--count];
        while (newest->count == 0) ReleaseNewest();
        --count;
        return newest->entries[--newest->count];
    }
    // The chunks held, newest first, and the newest one's capacity (0
    // without chunks).
    uint32_t ChunkCount() const {
        uint32_t n = 0;
        for (const Chunk* c = newest; c != nullptr; c = c->older) ++n;
        return n;
    }
    uint32_t NewestCapacity() const { return newest == nullptr ? 0 : newest->capacity; }

  private:
    static constexpr uint32_t kInline = 4;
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
