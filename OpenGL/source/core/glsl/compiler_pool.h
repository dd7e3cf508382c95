// The per-context pool the GLSL compiler allocates from: pages of a fixed
// size, handed out in aligned pieces and returned all at once by mark.
#pragma once

#include <cstddef>
#include <cstdint>

struct CompilerPoolPage;

struct CompilerPool {
    CompilerPoolPage* pages;  // most recent first
    size_t pageSize;
    size_t alignment;
    size_t used;  // bytes used in the newest page
    int32_t keepPages;
    int32_t markDepth;

    static void Init(CompilerPool* pool, int32_t keepPages, size_t pageSize, size_t alignment);
    // Pushes an allocation mark; false when the first page cannot be had.
    static bool Push(CompilerPool* pool);
    // Returns every allocation made since the first mark.
    static void PopAll(CompilerPool* pool);
    // Frees the pool's pages.
    static void Destroy(CompilerPool* pool);
};
