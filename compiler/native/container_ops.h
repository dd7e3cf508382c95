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
