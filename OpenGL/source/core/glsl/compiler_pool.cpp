#include "OpenGL/source/core/glsl/compiler_pool.h"

#include "os/allocation.h"

struct CompilerPoolPage {
    CompilerPoolPage* next;
};

void CompilerPool::Init(CompilerPool* pool, int32_t keepPages, size_t pageSize, size_t alignment) {
    pool->pages = nullptr;
    pool->pageSize = pageSize;
    pool->alignment = alignment;
    pool->used = 0;
    pool->keepPages = keepPages;
    pool->markDepth = 0;
}

bool CompilerPool::Push(CompilerPool* pool) {
    if (pool->pages == nullptr) {
        auto* page =
            static_cast<CompilerPoolPage*>(AllocateMemoryNoThrow(pool->pageSize, kNoThrow));
        if (page == nullptr) return false;
        page->next = nullptr;
        pool->pages = page;
        pool->used = sizeof(CompilerPoolPage);
    }
    ++pool->markDepth;
    return true;
}

void CompilerPool::PopAll(CompilerPool* pool) {
    // The oldest page is kept when asked to: the next compile starts in it.
    while (pool->pages != nullptr && pool->pages->next != nullptr) {
        CompilerPoolPage* next = pool->pages->next;
        FreeMemory(pool->pages);
        pool->pages = next;
    }
    if (pool->keepPages == 0 && pool->pages != nullptr) {
        FreeMemory(pool->pages);
        pool->pages = nullptr;
    }
    pool->used = pool->pages != nullptr ? sizeof(CompilerPoolPage) : 0;
    pool->markDepth = 0;
}

void CompilerPool::Destroy(CompilerPool* pool) {
    while (pool->pages != nullptr) {
        CompilerPoolPage* next = pool->pages->next;
        FreeMemory(pool->pages);
        pool->pages = next;
    }
    pool->used = 0;
}
