// The lock record shared by the driver-global lock, the compiler lock, each
// framebuffer and each screen's internal-kernel cache.
#pragma once

#include <pthread.h>

#include <cstdint>

struct RecursiveLock {
    pthread_mutex_t* mutex;  // recursive POSIX mutex, allocated separately
    pthread_t owner;         // thread that last took the lock
    int32_t depth;           // takes minus releases

    // Both accept a null record and then do nothing. Take answers whether
    // the lock is held (true for a null record); callers that may proceed
    // without it ignore the answer. A failing unlock restores the depth.
    static bool Take(RecursiveLock* lock);
    static void Release(RecursiveLock* lock);
};

// Allocates a record and its recursive mutex (owner 0, depth 0); null when
// either allocation fails.
RecursiveLock* CreateRecursiveLock();

// Destroys the mutex and frees mutex and record; null is allowed.
void DestroyRecursiveLock(RecursiveLock* lock);

// True when some thread, the calling one included, holds the lock; false for
// a null record.
bool RecursiveLockIsHeld(RecursiveLock* lock);

// Holds a lock record for the life of a scope.
class RecursiveLockGuard {
  public:
    explicit RecursiveLockGuard(RecursiveLock* lock) : lock_(lock) { RecursiveLock::Take(lock_); }
    ~RecursiveLockGuard() { RecursiveLock::Release(lock_); }
    RecursiveLockGuard(const RecursiveLockGuard&) = delete;
    RecursiveLockGuard& operator=(const RecursiveLockGuard&) = delete;

  private:
    RecursiveLock* lock_;
};
