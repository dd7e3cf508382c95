#include "os/allocation.h"

#include <cstdlib>

void* AllocateMemory(size_t size) noexcept {
    return std::malloc(size);
}

void* AllocateMemoryNoThrow(size_t size, NoThrowTag) noexcept {
    return std::malloc(size);
}

void* AllocateArray(size_t size) noexcept {
    return std::malloc(size);
}

void* AllocateArrayNoThrow(size_t size, NoThrowTag) noexcept {
    return std::malloc(size);
}

void FreeMemory(void* block) noexcept {
    std::free(block);
}

void FreeMemoryNoThrow(void* block, NoThrowTag) noexcept {
    std::free(block);
}

void FreeArray(void* block) noexcept {
    std::free(block);
}

void FreeArrayNoThrow(void* block, NoThrowTag) noexcept {
    std::free(block);
}
