#include "OpenGL/source/core/glsl/compiler_pool.h"

#include <cstring>

#include "os/allocation.h"

namespace {

constinit CompilerPool* g_defaultPoolSlot = nullptr;
thread_local constinit CompilerPool** t_poolSlot = nullptr;

uint64_t AlignUp(uint64_t value, uint64_t mask) {
    return (value + mask) & ~mask;
}

// The common case of an allocation, room in the current page: a bump of the
// offset. Null, with nothing counted, when the page has no room. Kept in this
// file so that the allocation entries make one call, without growing their
// many callers.
inline void* BumpInCurrentPage(CompilerPool* pool, uint64_t n) {
    if (pool->inUsePages == nullptr || n > pool->pageSize || pool->offset + n > pool->pageSize)
        return nullptr;
    ++pool->allocationCount;
    pool->bytesRequested += n;
    pool->bytesAligned += AlignUp(n, pool->alignmentMask);
    void* result = reinterpret_cast<uint8_t*>(pool->inUsePages) + pool->offset;
    pool->offset = AlignUp(pool->offset + n, pool->alignmentMask);
    return result;
}

// Allocates from `pool` (null: none); null when it fails.
inline void* AllocateFrom(CompilerPool* pool, size_t bytes) {
    if (pool == nullptr) return nullptr;
    if (void* memory = BumpInCurrentPage(pool, bytes)) return memory;
    return CompilerPool::Allocate(pool, bytes);
}

void* AllocateFromOrThrow(CompilerPool* pool, size_t bytes) {
    void* memory = AllocateFrom(pool, bytes);
    if (memory == nullptr) throw PoolExhausted{};
    return memory;
}

}  // namespace

void CompilerPool::Init(CompilerPool* pool, int32_t keepInUsePages, int32_t pageSize,
                        int32_t alignment) {
    new (pool) CompilerPool();
    pool->keepInUsePages = keepInUsePages != 0;
    pool->pageSize = static_cast<uint64_t>(static_cast<int64_t>(pageSize));
    if (pool->pageSize <= 4095) pool->pageSize = 4096;
    pool->offset = pool->pageSize;
    pool->freePages = nullptr;
    pool->inUsePages = nullptr;
    pool->allocationCount = 0;
    pool->bytesReserved = pool->bytesRequested = pool->bytesAligned = 0;
    uint64_t wanted = static_cast<uint64_t>(static_cast<int64_t>(alignment)) & ~uint64_t{7};
    if (static_cast<int64_t>(wanted) <= 7) wanted = 8;
    uint64_t power = 1;
    while (power < wanted) power <<= 1;
    pool->alignment = power;
    pool->alignmentMask = power - 1;
    pool->headerSize = (power + 15) & ~pool->alignmentMask;
}

void* CompilerPool::Allocate(CompilerPool* pool, size_t bytes) {
    if (void* memory = BumpInCurrentPage(pool, bytes)) return memory;
    const uint64_t n = bytes;
    ++pool->allocationCount;
    pool->bytesRequested += n;
    const uint64_t aligned = AlignUp(n, pool->alignmentMask);
    if (n > pool->pageSize - pool->headerSize) {
        if (n > SIZE_MAX - pool->headerSize) return nullptr;
        const uint64_t total = n + pool->headerSize;
        auto* block = static_cast<CompilerPoolPage*>(AllocateArray(total));
        if (block == nullptr) return nullptr;
        block->next = pool->inUsePages;
        block->pageCount = (total + pool->pageSize - 1) / pool->pageSize;
        pool->inUsePages = block;
        pool->bytesReserved += total;
        pool->bytesAligned += aligned;
        pool->offset = pool->pageSize;
        return reinterpret_cast<uint8_t*>(block) + pool->headerSize;
    }
    CompilerPoolPage* page = pool->freePages;
    if (page != nullptr) {
        pool->freePages = page->next;
    } else {
        page = static_cast<CompilerPoolPage*>(AllocateArray(pool->pageSize));
        if (page == nullptr) return nullptr;
        pool->bytesReserved += pool->pageSize;
    }
    page->pageCount = 1;
    page->next = pool->inUsePages;
    pool->inUsePages = page;
    pool->offset = AlignUp(pool->headerSize + n, pool->alignmentMask);
    pool->bytesAligned += aligned;
    return reinterpret_cast<uint8_t*>(page) + pool->headerSize;
}

bool CompilerPool::Push(CompilerPool* pool) {
    try {
        pool->marks.push_back(
            {pool->offset, pool->inUsePages, pool->bytesRequested, pool->bytesAligned});
    } catch (const std::bad_alloc&) {
        return false;
    }
    pool->offset = pool->pageSize;
    return true;
}

void CompilerPool::Pop(CompilerPool* pool) {
    if (pool->marks.empty()) return;
    const PoolMark mark = pool->marks.back();
    pool->offset = mark.offset;
    CompilerPoolPage* page = pool->inUsePages;
    while (page != nullptr && page != mark.page) {
        CompilerPoolPage* next = page->next;
        if (page->pageCount > 1) {
            FreeArray(page);
        } else {
            page->next = pool->freePages;
            pool->freePages = page;
        }
        page = next;
    }
    pool->inUsePages = mark.page;
    pool->bytesRequested = mark.bytesRequested;
    pool->bytesAligned = mark.bytesAligned;
    pool->marks.pop_back();
}

int CompilerPool::PopAll(CompilerPool* pool) {
    while (!pool->marks.empty()) Pop(pool);
    return static_cast<int>(pool->marks.size());
}

void CompilerPool::Destroy(CompilerPool* pool) {
    if (!pool->keepInUsePages) {
        while (pool->inUsePages != nullptr) {
            CompilerPoolPage* next = pool->inUsePages->next;
            FreeArray(pool->inUsePages);
            pool->inUsePages = next;
        }
    }
    while (pool->freePages != nullptr) {
        CompilerPoolPage* next = pool->freePages->next;
        FreeArray(pool->freePages);
        pool->freePages = next;
    }
    std::vector<PoolMark>().swap(pool->marks);
}

CompilerPool** SetCompilerPoolSlot(CompilerPool** slot) {
    CompilerPool** previous = t_poolSlot;
    t_poolSlot = slot;
    return previous;
}

CompilerPool* GetCurrentCompilerPool() {
    return t_poolSlot != nullptr ? *t_poolSlot : g_defaultPoolSlot;
}

void SetCurrentCompilerPool(CompilerPool* pool) {
    (t_poolSlot != nullptr ? *t_poolSlot : g_defaultPoolSlot) = pool;
}

void* PoolAllocate(size_t bytes) {
    return AllocateFrom(GetCurrentCompilerPool(), bytes);
}

void* PoolAllocateOrThrow(size_t bytes) {
    return AllocateFromOrThrow(GetCurrentCompilerPool(), bytes);
}

PoolString* NewPoolString(const char* text) {
    return NewPoolString(text, text != nullptr ? std::strlen(text) : 0);
}

PoolString* NewPoolString(const char* text, size_t length) {
    // One look-up of the current pool serves the record and the text.
    CompilerPool* pool = GetCurrentCompilerPool();
    void* memory = AllocateFromOrThrow(pool, sizeof(PoolString));
    const PoolAllocator<char> allocator(pool);
    if (length == 0) return new (memory) PoolString(allocator);
    return new (memory) PoolString(text, length, allocator);
}
