// Byte stream collected in chunks of at least 4096 bytes and joined into one
// contiguous block on demand.
#pragma once

#include <cstdint>

#include "compiler/ir/byte_buffer.h"
#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/native/pointer_array.h"

class NativeCodeEmitter;

// Shared by reference: holders take one with AddReference and drop it with
// ReleaseChunkedBufferRef, which deletes the buffer at zero.
class ChunkedBuffer : public CompilerObject {
  public:
    static constexpr uint32_t kMinimumChunk = 4096;

    ChunkedBuffer() = default;
    ~ChunkedBuffer() override { Destroy(); }

    // Appends length bytes at the end of the content and returns them; null
    // when out of memory.
    uint8_t* Reserve(uint32_t length);

    // The whole content as one 4-byte-aligned block kept by the buffer; null
    // when the buffer holds nothing or memory runs out.
    uint8_t* Flatten();

    // Frees every chunk and the joined block.
    void Destroy();

    // Empties the buffer but keeps its storage.
    void Clear();

    // Shortens the content to its first length bytes, joining it first; false
    // when it cannot be joined.
    bool Truncate(uint32_t length);

    uint32_t TotalLength() const { return totalLength; }
    void AddReference() { ++referenceCount; }
    uint32_t ChunkCount() const { return chunks.count; }

    uint64_t referenceCount = 0;
    PointerArray<ByteBuffer*> chunks;
    ByteBuffer* current = nullptr;
    ByteBuffer* flattened = nullptr;
    uint32_t totalLength = 0;
};

// Allocates an empty buffer holding one reference and, for size > 0, reserves
// size bytes; 1, or 4 (with *out null) when memory runs out. The emitter is
// not used.
CompilerStatus CreateChunkedBuffer(NativeCodeEmitter* emitter, uint32_t size, ChunkedBuffer** out);

// Drops one reference of *slot, deleting the buffer at zero, and clears it.
void ReleaseChunkedBufferRef(ChunkedBuffer** slot);
