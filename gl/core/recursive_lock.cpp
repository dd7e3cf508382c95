#include "gl/core/recursive_lock.h"

#include "os/allocation.h"

bool RecursiveLock::Take(RecursiveLock* lock) {
    if (lock == nullptr) return true;
    if (pthread_mutex_lock(lock->mutex) != 0) return false;
    ++lock->depth;
    lock->owner = pthread_self();
    return true;
}

void RecursiveLock::Release(RecursiveLock* lock) {
    if (lock == nullptr) return;
    --lock->depth;
    if (pthread_mutex_unlock(lock->mutex) != 0) ++lock->depth;
}

RecursiveLock* CreateRecursiveLock() {
    auto* lock =
        static_cast<RecursiveLock*>(AllocateMemoryNoThrow(sizeof(RecursiveLock), kNoThrow));
    if (lock == nullptr) return nullptr;
    auto* mutex =
        static_cast<pthread_mutex_t*>(AllocateMemoryNoThrow(sizeof(pthread_mutex_t), kNoThrow));
    if (mutex == nullptr) {
        FreeMemory(lock);
        return nullptr;
    }
    lock->owner = 0;
    lock->depth = 0;
    lock->mutex = mutex;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return lock;
}

void DestroyRecursiveLock(RecursiveLock* lock) {
    if (lock == nullptr) return;
    pthread_mutex_destroy(lock->mutex);
    FreeMemory(lock->mutex);
    FreeMemory(lock);
}

bool RecursiveLockIsHeld(RecursiveLock* lock) {
    if (lock == nullptr) return false;
    // Another thread holds it when the try fails; on success the mutex is
    // ours and depth (written only under the mutex) counts our own takes.
    if (pthread_mutex_trylock(lock->mutex) != 0) return true;
    const bool held = lock->depth > 0;
    pthread_mutex_unlock(lock->mutex);
    return held;
}
