#include "compiler/ir/ir_arena.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

uint64_t StrideFor(uint32_t classSize) {
    return (uint64_t{classSize} + kArenaHeaderSize + 7) & ~uint64_t{7};
}

void WriteHeader(uint8_t* element, uint16_t tag, uint16_t marker) {
    memset(element, 0, 4);
    memcpy(element + 4, &tag, 2);
    memcpy(element + 6, &marker, 2);
}

// A plain pointer: nothing to destroy when the thread ends, so nothing of
// the library runs after it is unloaded.
thread_local IRArenaChunkKeeper* currentKeeper = nullptr;

}  // namespace

IRArenaChunkKeeper* IRArenaChunkKeeper::Current() {
    return currentKeeper;
}

IRArenaChunkKeeperScope::IRArenaChunkKeeperScope(IRArenaChunkKeeper* keeper)
    : previous(currentKeeper) {
    currentKeeper = keeper;
}

IRArenaChunkKeeperScope::~IRArenaChunkKeeperScope() {
    currentKeeper = previous;
}

IRArenaChunkKeeper::~IRArenaChunkKeeper() {
    for (size_t i = 0; i < used; ++i) {
        while (lists[i].head != nullptr) {
            IRArenaChunk* next = lists[i].head->next;
            free(lists[i].head);
            lists[i].head = next;
        }
    }
}

IRArenaChunk* IRArenaChunkKeeper::Take(uint64_t size) {
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 0; i < used; ++i) {
        if (lists[i].size != size) continue;
        IRArenaChunk* chunk = lists[i].head;
        if (chunk == nullptr) return nullptr;
        lists[i].head = chunk->next;
        bytes -= size;
        return chunk;
    }
    return nullptr;
}

void IRArenaChunkKeeper::Give(IRArenaChunk* list, uint64_t size) {
    IRArenaChunk* excess = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        size_t i = 0;
        while (i < used && lists[i].size != size) ++i;
        if (i == used && used < kLists) lists[used++] = {size, nullptr};
        while (list != nullptr) {
            IRArenaChunk* next = list->next;
            if (i < used && bytes + size <= kArenaKeptChunkBytes) {
                list->next = lists[i].head;
                lists[i].head = list;
                bytes += size;
            } else {
                list->next = excess;
                excess = list;
            }
            list = next;
        }
    }
    // Freed outside the lock: the other arenas need not wait for the heap.
    while (excess != nullptr) {
        IRArenaChunk* next = excess->next;
        free(excess);
        excess = next;
    }
}

uint64_t IRArenaChunkKeeper::Bytes() const {
    std::lock_guard<std::mutex> lock(mutex);
    return bytes;
}

const uint32_t IRArena::kDefaultSizes[] = {16,  24,  36,  48,  64,  80,  100, 120,
                                           128, 136, 144, 152, 160, 168, 176, 184,
                                           190, 240, 300, 336, 380, 408, 420, 1024};
const size_t IRArena::kDefaultSizeCount = sizeof(kDefaultSizes) / sizeof(kDefaultSizes[0]);

size_t BuildArenaSizeClasses(const uint32_t* sizes, size_t count, uint32_t* out) {
    size_t classes = 0;
    uint32_t first = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t b = sizes[i];
        if (classes != 0 && b == out[classes - 1]) continue;
        const bool fresh =
            classes == 0 || b <= 64 || (b <= 256 && b > first + 4) || (b > 256 && b > first + 8);
        if (fresh) {
            out[classes++] = b;
            first = b;
        } else {
            out[classes - 1] = b;
        }
    }
    if (classes == 0 || out[classes - 1] < kArenaLargestPooled)
        out[classes++] = kArenaLargestPooled;
    return classes;
}

void* IRArenaPool::Allocate(uint16_t tag) {
    uint8_t* element;
    if (cursor != bump) {
        element = cursor;
        memcpy(&cursor, element, sizeof(cursor));
    } else {
        // A null bump position (after a failed chunk) counts as exhausted.
        if (chunks == nullptr || bump == nullptr || bump >= chunks->limit) {
            IRArenaChunk* chunk = keeper != nullptr ? keeper->Take(chunkSize) : nullptr;
            if (chunk == nullptr) chunk = static_cast<IRArenaChunk*>(malloc(chunkSize));
            if (chunk == nullptr) {
                cursor = bump = nullptr;
                return nullptr;
            }
            chunk->next = chunks;
            chunk->limit = reinterpret_cast<uint8_t*>(chunk) + chunkSize;
            chunks = chunk;
            cursor = bump = reinterpret_cast<uint8_t*>(chunk) + kArenaChunkHeader;
        }
        element = bump;
        bump += stride;
        cursor = bump;
    }
    WriteHeader(element, tag, kArenaMarker);
    return element + kArenaHeaderSize;
}

bool IRArena::Setup(const uint32_t* sizes, size_t count) {
    Teardown();
    if (chunkKeeper == nullptr) chunkKeeper = currentKeeper;
    uint32_t* sorted = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * (count + 1)));
    uint32_t* classes = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * (count + 1)));
    if (sorted == nullptr || classes == nullptr) {
        free(sorted);
        free(classes);
        return false;
    }
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        if (sizes[i] <= kArenaLargestPooled) sorted[kept++] = sizes[i];
    }
    std::sort(sorted, sorted + kept);
    const size_t classCount = BuildArenaSizeClasses(sorted, kept, classes);
    free(sorted);

    // The pool count sits in the 8 bytes before the array.
    auto* block = static_cast<uint8_t*>(calloc(1, 8 + sizeof(IRArenaPool) * classCount));
    if (block == nullptr) {
        free(classes);
        return false;
    }
    const uint64_t countWord = classCount;
    memcpy(block, &countWord, 8);
    pools = reinterpret_cast<IRArenaPool*>(block + 8);
    for (size_t i = 0; i < classCount; ++i) {
        new (&pools[i]) IRArenaPool();
        pools[i].stride = StrideFor(classes[i]);
        pools[i].chunkSize = kArenaSlotsPerChunk * pools[i].stride + kArenaChunkHeader;
        pools[i].keeper = chunkKeeper;
    }
    classSizes = classes;
    size_t c = 0;
    for (uint32_t s = 0; s <= kArenaLargestPooled; ++s) {
        while (classes[c] < s) ++c;
        sizeTable[s] = c;
    }
    return true;
}

void IRArena::DestroyLiveInstructions() {
    for (uint64_t i = 0; i < PoolCount(); ++i) {
        IRArenaPool& pool = pools[i];
        for (IRArenaChunk* chunk = pool.chunks; chunk != nullptr; chunk = chunk->next) {
            uint8_t* end = chunk == pool.chunks && pool.bump != nullptr ? pool.bump : chunk->limit;
            for (uint8_t* slot = reinterpret_cast<uint8_t*>(chunk) + kArenaChunkHeader;
                 slot + pool.stride <= end; slot += pool.stride) {
                uint32_t mark;
                uint16_t marker;
                memcpy(&mark, slot, 4);
                memcpy(&marker, slot + 6, 2);
                if (marker != kArenaMarker || mark != kArenaInstructionMark) continue;
                // Clear the mark first: the destructor may give other objects
                // back to the pools while the walk goes on.
                memset(slot, 0, 4);
                liveObjectDestroyer(slot + kArenaHeaderSize);
            }
        }
    }
}

void IRArena::Teardown() {
    if (pools != nullptr) {
        if (liveObjectDestroyer != nullptr) DestroyLiveInstructions();
        for (uint64_t i = PoolCount(); i-- > 0;) {
            IRArenaChunk* chunk = pools[i].chunks;
            if (pools[i].keeper != nullptr) {
                pools[i].keeper->Give(chunk, pools[i].chunkSize);
                continue;
            }
            while (chunk != nullptr) {
                IRArenaChunk* next = chunk->next;
                free(chunk);
                chunk = next;
            }
        }
        free(reinterpret_cast<uint8_t*>(pools) - 8);
        pools = nullptr;
    }
    free(classSizes);
    classSizes = nullptr;
}

void* IRArena::Allocate(size_t n) {
    if (n > kArenaLargestPooled) {
        auto* block = static_cast<uint8_t*>(malloc(n + kArenaHeaderSize));
        if (block == nullptr) return nullptr;
        const uint16_t tag = kArenaHeapTag;
        memcpy(block + 4, &tag, 2);
        return block + kArenaHeaderSize;
    }
    if (pools == nullptr) return nullptr;
    return pools[sizeTable[n]].Allocate(static_cast<uint16_t>(n));
}

void IRArena::Release(void* object) {
    if (object == nullptr) return;
    const uint16_t tag = TagOf(object);
    uint8_t* element = static_cast<uint8_t*>(object) - kArenaHeaderSize;
    memset(element, 0, 4);
    if (tag == kArenaHeapTag) {
        free(element);
        return;
    }
    if (tag > kArenaLargestPooled || pools == nullptr) return;
    IRArenaPool& pool = pools[sizeTable[tag]];
    memcpy(element, &pool.cursor, sizeof(pool.cursor));
    pool.cursor = element;
}
