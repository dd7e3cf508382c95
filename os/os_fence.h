// Fences of a command buffer: the device-layer side of GL sync objects.
//
// A fence is made for the batch that is current when it is asked for. It is
// flushed (state 1) when that batch is submitted and retired (state 2) once
// the GPU has finished the batch, which only a wait or a poll finds out, or
// when its command buffer goes away. Each fence holds a reference to its
// batch buffer until it is retired or freed.
#pragma once

#include <intel_bufmgr.h>
#include <pthread.h>

#include <cstdint>

#include "gl/core/recursive_lock.h"

struct OsFence;

// Results of a fence wait (the GL sync wait results).
inline constexpr uint32_t kFenceAlreadySignaled = 0x911A;     // GL_ALREADY_SIGNALED
inline constexpr uint32_t kFenceTimeoutExpired = 0x911B;      // GL_TIMEOUT_EXPIRED
inline constexpr uint32_t kFenceConditionSatisfied = 0x911C;  // GL_CONDITION_SATISFIED
inline constexpr uint32_t kFenceWaitFailed = 0x911D;          // GL_WAIT_FAILED

// Fence states.
inline constexpr int32_t kFenceCreated = 0;
inline constexpr int32_t kFenceFlushed = 1;
inline constexpr int32_t kFenceRetired = 2;

// A timeout of all ones waits without a deadline.
inline constexpr uint64_t kFenceWaitForever = ~uint64_t{0};

// The fences of one command buffer, oldest first. The lock guards linking
// and unlinking; it is taken before any fence lock.
struct FenceList {
    OsFence* first;
    OsFence* last;
    RecursiveLock* lock;  // null when it could not be made
};

struct OsFence {
    FenceList* list;  // null once the fence has left its list
    OsFence* next;
    OsFence* previous;
    int32_t referenceCount;  // one per handle
    int32_t state;           // kFenceCreated, kFenceFlushed or kFenceRetired
    RecursiveLock* lock;     // guards the state and the batch reference
    pthread_cond_t condition;
    drm_intel_bo* batch;  // held while the state is below kFenceRetired

    // A fence in state 0 for the batch, not linked, no references; null
    // when memory runs out.
    static OsFence* Create(FenceList* list, drm_intel_bo* batch);
    // Drops one reference; the last one unlinks and frees the fence.
    static void Release(OsFence* fence);
    // Waits up to *timeout nanoseconds for the GPU to finish the fence's
    // batch, first for the batch to be submitted.
    static uint32_t Wait(OsFence* fence, const uint64_t* timeout);
    // Zero-timeout form: asks whether the batch is still busy, never blocks
    // on the GPU.
    static uint32_t Poll(OsFence* fence);

    // Appends a new fence to its list (list lock held by the caller).
    static void LinkLocked(OsFence* fence);
    // Removes the fence from its list (list lock and fence lock held).
    static void UnlinkLocked(OsFence* fence);
    // Drops the batch reference and marks the fence retired (fence lock held).
    static void RetireLocked(OsFence* fence);
};

// The handle handed out for a fence; each holds one reference.
struct OsFenceHandle {
    OsFence* fence;
};

// Lock records of fences and fence lists: a RecursiveLock whose mutex has the
// default, non-recursive type, so that a fence's condition can wait on it.
// A null record is accepted by every call and then does nothing.
RecursiveLock* CreatePlainLock();
void DestroyPlainLock(RecursiveLock* lock);
void TakePlainLock(RecursiveLock* lock);
void ReleasePlainLock(RecursiveLock* lock);

class PlainLockGuard {
  public:
    explicit PlainLockGuard(RecursiveLock* lock) : lock_(lock) { TakePlainLock(lock_); }
    ~PlainLockGuard() { ReleasePlainLock(lock_); }
    PlainLockGuard(const PlainLockGuard&) = delete;
    PlainLockGuard& operator=(const PlainLockGuard&) = delete;

  private:
    RecursiveLock* lock_;
};

// Waits until the GPU no longer uses the buffer object: timed waits of
// 100 ms repeated while they time out, or the untimed wait when libdrm has
// no timed one. Null is ignored.
void WaitForBufferObjectIdle(drm_intel_bo* bo);
