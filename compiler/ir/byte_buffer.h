// Growable byte buffer with an aligned data pointer.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_object.h"

class ByteBuffer : public CompilerObject {
  public:
    ByteBuffer() = default;
    ~ByteBuffer() override;

    // Stores n as the reserved size.
    virtual void SetSize(uint32_t n) { size = n; }

    // Releases any previous block, then allocates length + alignment bytes and
    // aligns the data pointer; the reserved bytes are zero. True when the buffer
    // now has a non-zero size.
    bool Reserve(uint32_t length, uint32_t alignment);

    // Bytes still free for appends.
    uint32_t Room() const { return size - used - tail; }

    // Copies the used and tail bytes of source after this buffer's used bytes
    // when they fit; otherwise copies nothing.
    void Append(const ByteBuffer& source);

    uint64_t referenceCount = 0;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t used = 0;
    uint32_t tail = 0;
    void* raw = nullptr;

  private:
    void FreeBlock();
};
