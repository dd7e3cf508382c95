// Growable array of object pointers that places new objects in freed slots
// first, then at the next index.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_status.h"
#include "compiler/native/pointer_array.h"

template <typename T>
class SlotArray : public PointerSlotArray<T*> {
  public:
    // Stores object in a new slot; 1, or 4 when the array could not grow.
    CompilerStatus Place(T* object, uint32_t* slot = nullptr) {
        uint32_t index;
        if (!this->PlaceIndex(&index)) return kStatusOutOfMemory;
        this->data[index] = object;
        if (this->nextIndex < index + 1) this->nextIndex = index + 1;
        if (slot != nullptr) *slot = index;
        return kStatusOk;
    }

    // 1 when object is already present or was appended at index count; 4 when
    // growing failed.
    CompilerStatus AddUnique(T* object) {
        for (uint32_t i = 0; i < this->count; ++i)
            if (this->data[i] == object) return kStatusOk;
        const uint32_t index = this->count;
        this->Resize(index + 1);
        if (this->count != index + 1) return kStatusOutOfMemory;
        this->data[index] = object;
        if (this->nextIndex < index + 1) this->nextIndex = index + 1;
        return kStatusOk;
    }

    T* At(uint32_t i) const { return i < this->count ? this->data[i] : nullptr; }
};
