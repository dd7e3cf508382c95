// The driver's copy routine for non-overlapping memory.
#pragma once

#include <cstddef>
#include <cstring>

// Copies of 16 bytes or more; use CopyMemory.
void* CopyMemoryVector(void* dst, const void* src, size_t n);

// Copies n bytes from src to dst; the areas must not overlap. Returns dst.
// Copies below 16 bytes go to the C library; the check is inline because
// tiny copies are the most frequent.
inline void* CopyMemory(void* dst, const void* src, size_t n) {
    if (n < 16) {
        if (n != 0) std::memcpy(dst, src, n);
        return dst;
    }
    return CopyMemoryVector(dst, src, n);
}
