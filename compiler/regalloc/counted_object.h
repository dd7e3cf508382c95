// Creation and release of the allocation subsystem's reference-counted
// objects: create allocates, takes the first reference and runs Init (a
// failed Init releases the object); release drops one reference, deletes at
// zero and clears the holder.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "compiler/ir/compiler_status.h"

class BackEndProgram;

template <typename T>
void ReleaseCounted(T** holder) {
    T* object = *holder;
    *holder = nullptr;
    if (object != nullptr && --object->referenceCount == 0) delete object;
}

// 1; 4 and a null holder without memory; a failed Init gives its status with
// bit 0 cleared and bit 2 kept.
template <typename T, typename... Args>
CompilerStatus CreateCounted(T** out, Args&&... args) {
    T* object = new (std::nothrow) T(std::forward<Args>(args)...);
    *out = object;
    if (object == nullptr) return kStatusOutOfMemory;
    object->referenceCount = 1;
    const CompilerStatus status = object->Init();
    if (StatusSucceeded(status)) return status;
    ReleaseCounted(out);
    return (status & kStatusOutOfMemory) | kStatusFailed;
}

// Byte of the program's compile-option record; 0 without a program.
uint8_t CompileOption(const BackEndProgram* program, uint32_t byte);
