// Size-class arena from which the IR of one compilation takes its
// instructions and operand blocks: one pool per size class, each handing out
// 128-slot chunks in address order and reusing released objects last in,
// first out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

// Every object carries an 8-byte header: 4 bytes of padding that keep the
// object 8-byte aligned, then the 16-bit size tag and the 16-bit marker.
inline constexpr uint32_t kArenaHeaderSize = 8;
inline constexpr uint16_t kArenaMarker = 0xABCD;
inline constexpr uint16_t kArenaHeapTag = 0xFFFF;
inline constexpr uint32_t kArenaLargestPooled = 1024;
inline constexpr uint32_t kArenaSlotsPerChunk = 128;
inline constexpr uint32_t kArenaChunkHeader = 16;
// Written into the padding of objects that must be destroyed when the arena
// is torn down while they are still alive (instructions holding heap parts).
inline constexpr uint32_t kArenaInstructionMark = 0x1D57C0DE;

struct IRArenaChunk {
    IRArenaChunk* next;
    uint8_t* limit;
};

// Bytes of chunks a keeper holds between arenas at most.
inline constexpr uint64_t kArenaKeptChunkBytes = 24ull << 20;

// Chunks of torn-down arenas kept for the next arenas of one owner (the
// compiler context of a device), so that the next compile writes memory
// already mapped instead of faulting in pages the heap gave back to the
// system. Lists by chunk size, at most kArenaKeptChunkBytes in all (what
// passes the bound is freed); what it holds is freed with it. Arenas on
// several threads may share it.
class IRArenaChunkKeeper {
  public:
    IRArenaChunkKeeper() = default;
    IRArenaChunkKeeper(const IRArenaChunkKeeper&) = delete;
    IRArenaChunkKeeper& operator=(const IRArenaChunkKeeper&) = delete;
    ~IRArenaChunkKeeper();

    // A kept chunk of size bytes, or null.
    IRArenaChunk* Take(uint64_t size);
    // Keeps the chunks of the list (linked through next, each of size bytes)
    // while the bound allows, and frees the others.
    void Give(IRArenaChunk* list, uint64_t size);
    uint64_t Bytes() const;

    // The keeper the arenas set up on this thread take when they name none
    // (null outside a scope).
    static IRArenaChunkKeeper* Current();

  private:
    friend class IRArenaChunkKeeperScope;
    static constexpr size_t kLists = 32;
    struct List {
        uint64_t size;
        IRArenaChunk* head;
    };
    mutable std::mutex mutex;
    List lists[kLists] = {};
    size_t used = 0;
    uint64_t bytes = 0;
};

// Names keeper as the calling thread's current keeper for the scope's life
// (a compile step whose arenas are made where the keeper cannot be passed).
class IRArenaChunkKeeperScope {
  public:
    explicit IRArenaChunkKeeperScope(IRArenaChunkKeeper* keeper);
    ~IRArenaChunkKeeperScope();
    IRArenaChunkKeeperScope(const IRArenaChunkKeeperScope&) = delete;
    IRArenaChunkKeeperScope& operator=(const IRArenaChunkKeeperScope&) = delete;

  private:
    IRArenaChunkKeeper* previous;
};

struct IRArenaPool {
    uint64_t chunkSize = 0;
    uint64_t stride = 0;
    IRArenaChunk* chunks = nullptr;
    uint8_t* cursor = nullptr;
    uint8_t* bump = nullptr;
    // Where the pool's chunks come from before the heap (null: the heap).
    IRArenaChunkKeeper* keeper = nullptr;

    // Returns an object of this class tagged with the requested size, or null
    // when no chunk can be had (the pool stays usable).
    void* Allocate(uint16_t tag);
};

class IRArena {
  public:
    IRArena() = default;
    IRArena(const IRArena&) = delete;
    IRArena& operator=(const IRArena&) = delete;
    ~IRArena() { Teardown(); }

    // Builds the size classes from the given object sizes (1024 is added),
    // allocates the pools and fills the size table. False when memory is
    // missing; the arena then has no pools.
    bool Setup(const uint32_t* sizes, size_t count);
    // Setup with the object sizes of the IR (the general sizes and every
    // instruction class).
    bool Initialize() { return Setup(kDefaultSizes, kDefaultSizeCount); }
    // Gives every chunk of every pool, last pool first, to the keeper (or
    // the heap without one), and frees the pool array.
    void Teardown();

    bool HasPools() const { return pools != nullptr; }
    uint64_t PoolCount() const {
        return pools == nullptr ? 0 : reinterpret_cast<const uint64_t*>(pools)[-1];
    }
    IRArenaPool* Pool(uint64_t index) { return &pools[index]; }
    // Class size of pool index (stride less the header, before rounding).
    uint32_t ClassSize(uint64_t index) const {
        return classSizes == nullptr ? 0 : classSizes[index];
    }
    uint64_t PoolIndexForSize(uint32_t n) const { return sizeTable[n]; }

    // Storage of n bytes: pooled up to 1024 bytes (null without pools), a heap
    // block with the tag 0xFFFF above.
    void* Allocate(size_t n);
    // Gives an object back: to its pool by its tag, or to the heap.
    void Release(void* object);

    // Marks a live object whose destructor must run at teardown.
    static void MarkLive(void* object) {
        const uint32_t mark = kArenaInstructionMark;
        __builtin_memcpy(static_cast<uint8_t*>(object) - kArenaHeaderSize, &mark, 4);
    }
    static void UnmarkLive(void* object) {
        __builtin_memset(static_cast<uint8_t*>(object) - kArenaHeaderSize, 0, 4);
    }
    // Destroys (without freeing) an object marked live; set by the owner of
    // the objects' class tree.
    void (*liveObjectDestroyer)(void* object) = nullptr;
    // Set before Setup (or the thread's current keeper at Setup): the pools
    // take their chunks from it and give them back to it at teardown. It
    // must outlive the arena.
    IRArenaChunkKeeper* chunkKeeper = nullptr;

    static uint16_t TagOf(const void* object) {
        uint16_t tag;
        __builtin_memcpy(&tag, static_cast<const uint8_t*>(object) - 4, 2);
        return tag;
    }

    // Sizes of the objects the IR allocates: instruction classes and the usual
    // operand blocks.
    static const uint32_t kDefaultSizes[];
    static const size_t kDefaultSizeCount;

  private:
    void DestroyLiveInstructions();

    IRArenaPool* pools = nullptr;
    uint32_t* classSizes = nullptr;
    uint64_t sizeTable[kArenaLargestPooled + 1] = {};
};

// Merges a sorted list of sizes into classes: a size starts a new class up to
// 64 bytes, or when it exceeds the first size of the current class by more
// than 4 (up to 256) or 8 (above); otherwise it becomes the class's size.
// Writes the class sizes into out (room for count + 1 entries, 1024 added)
// and returns their number.
size_t BuildArenaSizeClasses(const uint32_t* sizes, size_t count, uint32_t* out);
