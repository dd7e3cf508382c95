#include "os/os_fence.h"

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "os/allocation.h"
#include "os/command_buffer.h"
#include "os/libdrm_functions.h"

namespace {

constexpr uint64_t kLongestGpuWait = 0x7FFFFFFFFFFFFFFF;
constexpr int kGpuWaitTimedOut = -62;  // -ETIME
constexpr uint64_t kNanosecondsPerSecond = 1000000000;

timespec DeadlineAfter(uint64_t timeout) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    timespec deadline{};
    uint64_t nanoseconds = static_cast<uint64_t>(now.tv_nsec) + timeout % kNanosecondsPerSecond;
    deadline.tv_sec = now.tv_sec + static_cast<time_t>(timeout / kNanosecondsPerSecond) +
                      static_cast<time_t>(nanoseconds / kNanosecondsPerSecond);
    deadline.tv_nsec = static_cast<long>(nanoseconds % kNanosecondsPerSecond);
    return deadline;
}

uint64_t NanosecondsUntil(const timespec& deadline) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t left = (static_cast<int64_t>(deadline.tv_sec) - now.tv_sec) *
                       static_cast<int64_t>(kNanosecondsPerSecond) +
                   (deadline.tv_nsec - now.tv_nsec);
    return left > 0 ? static_cast<uint64_t>(left) : 0;
}

// Waits on the fence's condition; the fence lock is held on entry and exit.
int WaitOnCondition(OsFence* fence, const timespec* deadline) {
    RecursiveLock* lock = fence->lock;
    --lock->depth;
    int result = deadline ? pthread_cond_timedwait(&fence->condition, lock->mutex, deadline)
                          : pthread_cond_wait(&fence->condition, lock->mutex);
    ++lock->depth;
    lock->owner = pthread_self();
    return result;
}

// Waits up to timeout ns for the GPU to finish the fence's batch; the fence
// lock is held, the fence is flushed.
uint32_t WaitForBatchLocked(OsFence* fence, uint64_t timeout) {
    if (fence->batch == nullptr) return kFenceWaitFailed;
    const LibdrmFunctions& drm = GetLibdrmFunctions();
    if (drm.gemBoWait != nullptr) {
        int64_t limit = static_cast<int64_t>(timeout > kLongestGpuWait ? kLongestGpuWait : timeout);
        int result = drm.gemBoWait(fence->batch, limit);
        if (result == 0) {
            OsFence::RetireLocked(fence);
            return kFenceConditionSatisfied;
        }
        return result == kGpuWaitTimedOut ? kFenceTimeoutExpired : kFenceWaitFailed;
    }
    if (drm.boWaitRendering == nullptr) return kFenceWaitFailed;
    drm.boWaitRendering(fence->batch);
    OsFence::RetireLocked(fence);
    return kFenceConditionSatisfied;
}

}  // namespace

RecursiveLock* CreatePlainLock() {
    auto* lock =
        static_cast<RecursiveLock*>(AllocateMemoryNoThrow(sizeof(RecursiveLock), kNoThrow));
    if (lock == nullptr) return nullptr;
    auto* mutex =
        static_cast<pthread_mutex_t*>(AllocateMemoryNoThrow(sizeof(pthread_mutex_t), kNoThrow));
    if (mutex == nullptr) {
        FreeMemory(lock);
        return nullptr;
    }
    pthread_mutex_init(mutex, nullptr);
    lock->mutex = mutex;
    lock->owner = 0;
    lock->depth = 0;
    return lock;
}

void DestroyPlainLock(RecursiveLock* lock) {
    if (lock == nullptr) return;
    pthread_mutex_destroy(lock->mutex);
    FreeMemory(lock->mutex);
    FreeMemory(lock);
}

void TakePlainLock(RecursiveLock* lock) {
    if (lock == nullptr) return;
    if (pthread_mutex_lock(lock->mutex) == 0) {
        ++lock->depth;
        lock->owner = pthread_self();
    }
}

void ReleasePlainLock(RecursiveLock* lock) {
    if (lock == nullptr) return;
    --lock->depth;
    if (pthread_mutex_unlock(lock->mutex) != 0) ++lock->depth;
}

void WaitForBufferObjectIdle(drm_intel_bo* bo) {
    if (bo == nullptr) return;
    const LibdrmFunctions& drm = GetLibdrmFunctions();
    if (drm.gemBoWait != nullptr) {
        while (drm.gemBoWait(bo, kIdleWaitStepNs) == kGpuWaitTimedOut) {
        }
    } else if (drm.boWaitRendering != nullptr) {
        drm.boWaitRendering(bo);
    }
}

OsFence* OsFence::Create(FenceList* list, drm_intel_bo* batch) {
    auto* fence = static_cast<OsFence*>(AllocateMemoryNoThrow(sizeof(OsFence), kNoThrow));
    if (fence == nullptr) return nullptr;
    // The condition waits on the lock, so a fence without one is not made.
    fence->lock = CreatePlainLock();
    if (fence->lock == nullptr) {
        FreeMemory(fence);
        return nullptr;
    }
    fence->list = list;
    fence->next = nullptr;
    fence->previous = nullptr;
    fence->referenceCount = 0;
    fence->state = kFenceCreated;
    pthread_cond_init(&fence->condition, nullptr);
    fence->batch = batch;
    if (batch != nullptr) GetLibdrmFunctions().boReference(batch);
    return fence;
}

void OsFence::LinkLocked(OsFence* fence) {
    FenceList* list = fence->list;
    fence->next = nullptr;
    fence->previous = list->last;
    if (list->last != nullptr) {
        list->last->next = fence;
    } else {
        list->first = fence;
    }
    list->last = fence;
}

void OsFence::UnlinkLocked(OsFence* fence) {
    FenceList* list = fence->list;
    if (list == nullptr) return;
    if (fence->previous != nullptr) {
        fence->previous->next = fence->next;
    } else {
        list->first = fence->next;
    }
    if (fence->next != nullptr) {
        fence->next->previous = fence->previous;
    } else {
        list->last = fence->previous;
    }
    fence->next = nullptr;
    fence->previous = nullptr;
    // Once unlinked the fence never touches the list again: the list may go
    // with its command buffer while handles still hold the fence.
    fence->list = nullptr;
}

void OsFence::RetireLocked(OsFence* fence) {
    if (fence->batch != nullptr) GetLibdrmFunctions().boUnreference(fence->batch);
    fence->batch = nullptr;
    fence->state = kFenceRetired;
}

void OsFence::Release(OsFence* fence) {
    if (fence == nullptr) return;
    FenceList* list;
    {
        PlainLockGuard guard(fence->lock);
        list = fence->list;
    }
    RecursiveLock* listLock = list != nullptr ? list->lock : nullptr;
    TakePlainLock(listLock);
    TakePlainLock(fence->lock);
    if (fence->referenceCount > 1) {
        --fence->referenceCount;
        ReleasePlainLock(fence->lock);
        ReleasePlainLock(listLock);
        return;
    }
    UnlinkLocked(fence);
    ReleasePlainLock(listLock);
    // The batch reference goes whatever the state: a fence whose batch was
    // never submitted holds one as well.
    RetireLocked(fence);
    ReleasePlainLock(fence->lock);
    DestroyPlainLock(fence->lock);
    pthread_cond_destroy(&fence->condition);
    FreeMemory(fence);
}

uint32_t OsFence::Wait(OsFence* fence, const uint64_t* timeout) {
    if (fence == nullptr || timeout == nullptr) return kFenceWaitFailed;
    uint64_t left = *timeout;
    PlainLockGuard guard(fence->lock);
    if (fence->state == kFenceRetired) return kFenceAlreadySignaled;
    if (fence->state == kFenceCreated) {
        // First the submission of the batch, then the GPU for the rest of
        // the time-out.
        const bool forever = left == kFenceWaitForever;
        const timespec deadline = DeadlineAfter(forever ? 0 : left);
        while (fence->state == kFenceCreated) {
            int result = WaitOnCondition(fence, forever ? nullptr : &deadline);
            if (result == ETIMEDOUT) {
                if (fence->state == kFenceCreated) return kFenceTimeoutExpired;
            } else if (result != 0) {
                return kFenceWaitFailed;
            }
        }
        if (fence->state == kFenceRetired) return kFenceConditionSatisfied;
        if (!forever) left = NanosecondsUntil(deadline);
    }
    if (fence->state == kFenceFlushed) return WaitForBatchLocked(fence, left);
    return kFenceWaitFailed;
}

uint32_t OsFence::Poll(OsFence* fence) {
    if (fence == nullptr) return kFenceWaitFailed;
    PlainLockGuard guard(fence->lock);
    if (fence->state == kFenceRetired) return kFenceAlreadySignaled;
    if (fence->state != kFenceFlushed || fence->batch == nullptr) return kFenceTimeoutExpired;
    const LibdrmFunctions& drm = GetLibdrmFunctions();
    bool idle = true;
    if (drm.gemBoWait != nullptr) {
        int result = drm.gemBoWait(fence->batch, 0);
        if (result != 0 && result != kGpuWaitTimedOut) return kFenceWaitFailed;
        idle = result == 0;
    } else if (drm.boBusy != nullptr) {
        idle = drm.boBusy(fence->batch) == 0;
    }
    if (!idle) return kFenceTimeoutExpired;
    RetireLocked(fence);
    return kFenceAlreadySignaled;
}

OsFenceHandle* OsDevice::CreateFence(OsDevice* /*device*/, CommandBuffer* commandBuffer) {
    if (commandBuffer == nullptr || commandBuffer->batchBo == nullptr) return nullptr;
    // The handle comes first so that a failure leaves no fence without a holder.
    auto* handle =
        static_cast<OsFenceHandle*>(AllocateMemoryNoThrow(sizeof(OsFenceHandle), kNoThrow));
    if (handle == nullptr) return nullptr;
    FenceList* list = &commandBuffer->fences;
    PlainLockGuard listGuard(list->lock);
    OsFence* fence = nullptr;
    if (OsFence* last = list->last; last != nullptr) {
        PlainLockGuard guard(last->lock);
        if (last->state == kFenceCreated && last->batch == commandBuffer->batchBo) fence = last;
    }
    if (fence == nullptr) {
        fence = OsFence::Create(list, commandBuffer->batchBo);
        if (fence == nullptr) {
            FreeMemory(handle);
            return nullptr;
        }
        OsFence::LinkLocked(fence);
    }
    {
        PlainLockGuard guard(fence->lock);
        ++fence->referenceCount;
    }
    handle->fence = fence;
    return handle;
}

void OsDevice::ReleaseFence(OsDevice* /*device*/, OsFenceHandle* handle) {
    if (handle == nullptr) return;
    OsFence::Release(handle->fence);
    FreeMemory(handle);
}

uint32_t OsDevice::ClientWaitFence(OsDevice* /*device*/, OsFenceHandle* handle,
                                   CommandBuffer* /*commandBuffer*/, const uint64_t* timeout) {
    if (handle == nullptr || timeout == nullptr) return kFenceWaitFailed;
    if (*timeout == 0) return OsFence::Poll(handle->fence);
    return OsFence::Wait(handle->fence, timeout);
}

void OsDevice::ServerWaitFence(OsDevice* /*device*/, OsFenceHandle* /*handle*/) {}
