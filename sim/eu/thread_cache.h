#pragma once

// A per-thread cache that the thread's exit does not leave dangling. The
// driver can submit a last batch from a process's exit path, after the
// thread's thread-local objects were destroyed; from then on ThreadCache
// answers null and the caller works without its cache.
template <typename T>
T* ThreadCache() {
    thread_local bool destroyed = false;  // trivially destructible: valid to the end
    struct Holder {
        T value;
        ~Holder() { destroyed = true; }
    };
    if (destroyed) return nullptr;
    thread_local Holder holder;
    return &holder.value;
}
