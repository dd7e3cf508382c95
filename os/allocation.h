// Driver-internal allocation helpers. Every object and array allocation of the
// driver goes through these explicit calls; the process's global operator new
// and delete are left alone. None of them throws, logs or keeps statistics.
#pragma once

#include <cstddef>

// Selects the no-throw form of an allocation helper; carries no data.
struct NoThrowTag {};
inline constexpr NoThrowTag kNoThrow{};

// Single-object forms: malloc(size); null when memory is exhausted.
void* AllocateMemory(size_t size) noexcept;
void* AllocateMemoryNoThrow(size_t size, NoThrowTag tag) noexcept;

// Array forms: malloc(size).
void* AllocateArray(size_t size) noexcept;
void* AllocateArrayNoThrow(size_t size, NoThrowTag tag) noexcept;

// Release forms: free(block); null is allowed. A block from any allocation
// form may be released by any release form.
void FreeMemory(void* block) noexcept;
void FreeMemoryNoThrow(void* block, NoThrowTag tag) noexcept;
void FreeArray(void* block) noexcept;
void FreeArrayNoThrow(void* block, NoThrowTag tag) noexcept;
