// Per-screen cache of the driver-internal kernels (blits, clears, resolves).
#pragma once

#include <cstdint>

struct RecursiveLock;
struct ScreenHelper;

inline constexpr int kInternalKernelCount = 77;

struct InternalKernelEntry {
    void* kernel;  // the compiled kernel object, null until built
};

struct InternalKernelCache {
    InternalKernelEntry* entries;  // kInternalKernelCount entries, or null
    RecursiveLock* lock;
};

// Releases any previous table, then allocates the 77 empty entries and the
// cache's own lock. 1 on success, 0 when either cannot be allocated.
int InitInternalKernelCache(ScreenHelper* helper);

// Destroys the lock, releases every cached kernel and frees the table; 1.
int DestroyInternalKernelCache(ScreenHelper* helper);

// Releases every cached kernel and clears its entry; a null helper or an
// absent table does nothing.
void ReleaseInternalKernels(ScreenHelper* helper);
