// The front end builds without the GL core library, so the compiler lock
// takes and releases its record itself rather than through RecursiveLock's
// functions.
#include "OpenGL/source/core/glsl/compiler_lock.h"

#include "os/allocation.h"

namespace {
constinit RecursiveLock* g_compilerLock = nullptr;
}  // namespace

bool CreateCompilerLock() {
    auto* lock =
        static_cast<RecursiveLock*>(AllocateMemoryNoThrow(sizeof(RecursiveLock), kNoThrow));
    if (lock == nullptr) return false;
    auto* mutex =
        static_cast<pthread_mutex_t*>(AllocateMemoryNoThrow(sizeof(pthread_mutex_t), kNoThrow));
    if (mutex == nullptr) {
        FreeMemory(lock);
        return false;
    }
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    lock->mutex = mutex;
    lock->owner = 0;
    lock->depth = 0;
    g_compilerLock = lock;
    return true;
}

void DestroyCompilerLock() {
    if (g_compilerLock == nullptr) return;
    pthread_mutex_destroy(g_compilerLock->mutex);
    FreeMemory(g_compilerLock->mutex);
    FreeMemory(g_compilerLock);
    g_compilerLock = nullptr;
}

RecursiveLock* GetCompilerLock() {
    return g_compilerLock;
}
