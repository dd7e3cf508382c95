// Taking and releasing the compiler lock for a scope. Kept apart from the
// lock's creation so that an executable may supply its own lock functions.
#include "OpenGL/source/core/glsl/compiler_lock.h"

CompilerLockHold::CompilerLockHold() : lock_(GetCompilerLock()), taken_(false) {
    if (lock_ != nullptr && pthread_mutex_lock(lock_->mutex) == 0) {
        ++lock_->depth;
        lock_->owner = pthread_self();
        taken_ = true;
    }
}

CompilerLockHold::~CompilerLockHold() {
    if (!taken_) return;
    --lock_->depth;
    if (pthread_mutex_unlock(lock_->mutex) != 0) ++lock_->depth;
}
