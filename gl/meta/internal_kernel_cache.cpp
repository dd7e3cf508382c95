#include "gl/meta/internal_kernel_cache.h"

#include <cstring>

#include "gl/core/recursive_lock.h"
#include "gl/core/screen_helper.h"
#include "os/allocation.h"

namespace {
void ReleaseEntries(InternalKernelCache& cache) {
    if (cache.entries == nullptr) return;
    for (int i = 0; i < kInternalKernelCount; ++i) cache.entries[i].kernel = nullptr;
}

void FreeTable(InternalKernelCache& cache) {
    ReleaseEntries(cache);
    FreeArray(cache.entries);
    cache.entries = nullptr;
}
}  // namespace

int InitInternalKernelCache(ScreenHelper* helper) {
    InternalKernelCache& cache = helper->kernelCache;
    FreeTable(cache);
    DestroyRecursiveLock(cache.lock);
    cache.lock = nullptr;
    const size_t bytes = sizeof(InternalKernelEntry) * kInternalKernelCount;
    cache.entries = static_cast<InternalKernelEntry*>(AllocateArrayNoThrow(bytes, kNoThrow));
    if (cache.entries == nullptr) return 0;
    std::memset(cache.entries, 0, bytes);
    cache.lock = CreateRecursiveLock();
    if (cache.lock == nullptr) {
        FreeTable(cache);
        return 0;
    }
    return 1;
}

int DestroyInternalKernelCache(ScreenHelper* helper) {
    InternalKernelCache& cache = helper->kernelCache;
    DestroyRecursiveLock(cache.lock);
    cache.lock = nullptr;
    FreeTable(cache);
    return 1;
}

void ReleaseInternalKernels(ScreenHelper* helper) {
    if (helper == nullptr) return;
    RecursiveLockGuard guard(helper->kernelCache.lock);
    ReleaseEntries(helper->kernelCache);
}
