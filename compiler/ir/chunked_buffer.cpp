#include "compiler/ir/chunked_buffer.h"

#include <algorithm>
#include <new>

uint8_t* ChunkedBuffer::Reserve(uint32_t length) {
    if (UINT32_MAX - totalLength < length) return nullptr;
    if (current == nullptr || current->Room() < length) {
        ByteBuffer* chunk = new (std::nothrow) ByteBuffer();
        if (chunk == nullptr) return nullptr;
        if (!chunk->Reserve(std::max(length, kMinimumChunk), 4)) {
            delete chunk;
            return nullptr;
        }
        const uint32_t slot = chunks.count;
        chunks.Resize(slot + 1);
        if (chunks.count != slot + 1) {
            delete chunk;
            return nullptr;
        }
        chunks.data[slot] = chunk;
        current = chunk;
    }
    uint8_t* out = current->data + current->used;
    current->used += length;
    totalLength += length;
    return out;
}

uint8_t* ChunkedBuffer::Flatten() {
    if (chunks.count == 0) return flattened != nullptr ? flattened->data : nullptr;
    ByteBuffer* joined = new (std::nothrow) ByteBuffer();
    if (joined == nullptr) return nullptr;
    if (!joined->Reserve(totalLength, 4)) {
        delete joined;
        return nullptr;
    }
    if (flattened != nullptr) {
        joined->Append(*flattened);
        delete flattened;
    }
    for (uint32_t i = 0; i < chunks.count; ++i) {
        joined->Append(*chunks.data[i]);
        delete chunks.data[i];
        chunks.data[i] = nullptr;
    }
    current = nullptr;
    chunks.count = 0;
    flattened = joined;
    return joined->data;
}

void ChunkedBuffer::Destroy() {
    for (uint32_t i = 0; i < chunks.count; ++i) {
        delete chunks.data[i];
        chunks.data[i] = nullptr;
    }
    chunks.count = 0;
    current = nullptr;
    delete flattened;
    flattened = nullptr;
    totalLength = 0;
}

bool ChunkedBuffer::Truncate(uint32_t length) {
    if (length >= totalLength) return true;
    if (Flatten() == nullptr || flattened == nullptr) return false;
    flattened->used = length;
    totalLength = length;
    return true;
}

void ChunkedBuffer::Clear() {
    for (uint32_t i = 0; i < chunks.count; ++i) chunks.data[i]->used = 0;
    if (flattened != nullptr) flattened->used = 0;
    totalLength = 0;
}

CompilerStatus CreateChunkedBuffer(NativeCodeEmitter*, uint32_t size, ChunkedBuffer** out) {
    *out = nullptr;
    ChunkedBuffer* buffer = new (std::nothrow) ChunkedBuffer();
    if (buffer == nullptr) return kStatusOutOfMemory;
    buffer->referenceCount = 1;
    if (size > 0 && buffer->Reserve(size) == nullptr) {
        delete buffer;
        return kStatusOutOfMemory;
    }
    *out = buffer;
    return kStatusOk;
}

void ReleaseChunkedBufferRef(ChunkedBuffer** slot) {
    if (*slot != nullptr && --(*slot)->referenceCount == 0) delete *slot;
    *slot = nullptr;
}
