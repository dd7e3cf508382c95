// The page pools every object of the GLSL front end is allocated from: pages
// of a fixed size handed out by bumping an offset, large requests in blocks
// of their own, and everything released at once by popping a mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <vector>

struct CompilerPoolPage {
    CompilerPoolPage* next;
    uint64_t pageCount;  // 1 for a page; pages spanned by a large block
};

struct PoolMark {
    uint64_t offset;
    CompilerPoolPage* page;
    uint64_t bytesRequested;
    uint64_t bytesAligned;
};

struct CompilerPool {
    bool keepInUsePages;
    uint64_t pageSize;
    uint64_t alignment;
    uint64_t alignmentMask;
    uint64_t headerSize;
    uint64_t offset;  // next free byte of the current page; pageSize: no room
    CompilerPoolPage* freePages;
    CompilerPoolPage* inUsePages;  // head: the current page
    std::vector<PoolMark> marks;
    int32_t allocationCount;
    uint64_t bytesReserved;
    uint64_t bytesRequested;
    uint64_t bytesAligned;

    // Initialises a record in place (the record's storage may be raw).
    static void Init(CompilerPool* pool, int32_t keepInUsePages, int32_t pageSize,
                     int32_t alignment);
    // Null when the system allocator fails.
    static void* Allocate(CompilerPool* pool, size_t bytes);
    // False only when the mark cannot be recorded.
    static bool Push(CompilerPool* pool);
    static void Pop(CompilerPool* pool);
    // Pops every mark; answers the marks left (0).
    static int PopAll(CompilerPool* pool);
    // Releases the pool's memory; the record itself belongs to the caller.
    static void Destroy(CompilerPool* pool);
};

// The calling thread's current pool. The slot it lives in belongs to the host
// (the GL context); without a host a process-wide default slot is used.
CompilerPool* GetCurrentCompilerPool();
void SetCurrentCompilerPool(CompilerPool* pool);
// Makes `slot` the place the current pool is read from and written to, for
// this thread; answers the previous slot. Null restores the default slot.
CompilerPool** SetCompilerPoolSlot(CompilerPool** slot);

// Makes a pool current for a scope and puts the caller's back on every exit.
class CurrentPoolScope {
  public:
    explicit CurrentPoolScope(CompilerPool* pool) : saved_(GetCurrentCompilerPool()) {
        SetCurrentCompilerPool(pool);
    }
    ~CurrentPoolScope() { Restore(); }
    void Restore() {
        if (!restored_) SetCurrentCompilerPool(saved_);
        restored_ = true;
    }

  private:
    CompilerPool* saved_;
    bool restored_ = false;
};

// Raised by pool containers when the current pool cannot supply memory; the
// compile entry turns it into its out-of-memory result.
struct PoolExhausted {};

// Allocates from the current pool; throws PoolExhausted when it fails.
void* PoolAllocateOrThrow(size_t bytes);
// Allocates from the current pool; null when it fails.
void* PoolAllocate(size_t bytes);

// Constructs a T in the current pool; the object is never destroyed singly.
template <typename T, typename... Args>
T* PoolNew(Args&&... args) {
    void* memory = PoolAllocateOrThrow(sizeof(T));
    return new (memory) T(static_cast<Args&&>(args)...);
}

// Standard-container allocator over the pool current when the container was
// made; deallocation does nothing.
template <typename T>
struct PoolAllocator {
    using value_type = T;
    CompilerPool* pool;
    PoolAllocator() noexcept : pool(GetCurrentCompilerPool()) {}
    explicit PoolAllocator(CompilerPool* p) noexcept : pool(p) {}
    template <typename U>
    PoolAllocator(const PoolAllocator<U>& other) noexcept : pool(other.pool) {}
    T* allocate(size_t n) {
        if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw PoolExhausted{};
        void* memory = pool != nullptr ? CompilerPool::Allocate(pool, n * sizeof(T)) : nullptr;
        if (memory == nullptr) throw PoolExhausted{};
        return static_cast<T*>(memory);
    }
    void deallocate(T*, size_t) noexcept {}
    template <typename U>
    bool operator==(const PoolAllocator<U>& other) const noexcept {
        return pool == other.pool;
    }
};

using PoolString = std::basic_string<char, std::char_traits<char>, PoolAllocator<char>>;
template <typename T>
using PoolVector = std::vector<T, PoolAllocator<T>>;
using PoolIntVector = PoolVector<int32_t>;
template <typename K, typename V, typename Less = std::less<K>>
using PoolMap = std::map<K, V, Less, PoolAllocator<std::pair<const K, V>>>;

// A new pool string holding `text` (of `length` bytes, or up to its zero).
PoolString* NewPoolString(const char* text);
PoolString* NewPoolString(const char* text, size_t length);
