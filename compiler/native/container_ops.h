// Small helpers shared by the compiler's containers.
#pragma once

#include <cstddef>
#include <cstring>

inline void ZeroFill(void* pointer, size_t length) {
    if (length != 0) memset(pointer, 0, length);
}

// Drops one reference of the object held in holder, deleting it at zero, and
// clears the holder.
template <typename T>
void ReleaseReference(T*& holder) {
    if (holder != nullptr && --holder->referenceCount == 0) delete holder;
    holder = nullptr;
}

// Takes the first reference of a newly made object (null: out of memory) and
// runs its Initialise; on failure the object is released and the status comes
// back without bit 0. *out holds the object only on success.
template <typename T, typename Out>
uint32_t AdoptAndInitialise(T* object, Out** out) {
    *out = nullptr;
    if (object == nullptr) return 4;
    ++object->referenceCount;
    const uint32_t status = object->Initialise();
    if ((status & 1u) == 0) {
        ReleaseReference(object);
        return status & ~1u;
    }
    *out = object;
    return status;
}
