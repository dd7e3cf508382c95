// Fixed-size zero-filled arrays whose heap block starts just before the data;
// the 8 bytes before the data hold the block's address.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_object.h"

// Shared storage rules; header is the distance from the block start to the data.
class AlignedArrayStorage : public CompilerObject {
  public:
    ~AlignedArrayStorage() override { Free(); }

    uint64_t referenceCount = 0;
    void* data = nullptr;
    uint32_t count = 0;

  protected:
    void Allocate(uint32_t entries, uint32_t entrySize, uint32_t header);
    void Free();
};

class AlignedWordArray : public AlignedArrayStorage {
  public:
    explicit AlignedWordArray(uint32_t entries) { Allocate(entries, sizeof(uint32_t), 12); }
    uint32_t* Words() const { return static_cast<uint32_t*>(data); }
};

class AlignedPointerArray : public AlignedArrayStorage {
  public:
    explicit AlignedPointerArray(uint32_t entries) { Allocate(entries, sizeof(void*), 16); }
    void** Pointers() const { return static_cast<void**>(data); }
};
