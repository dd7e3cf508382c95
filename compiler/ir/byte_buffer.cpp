#include "compiler/ir/byte_buffer.h"

#include <cstdlib>
#include <cstring>

ByteBuffer::~ByteBuffer() {
    FreeBlock();
}

void ByteBuffer::FreeBlock() {
    free(raw);
    raw = nullptr;
    data = nullptr;
    size = 0;
    used = 0;
    tail = 0;
}

bool ByteBuffer::Reserve(uint32_t length, uint32_t alignment) {
    FreeBlock();
    const uint64_t total = uint64_t{length} + alignment;
    if (total == 0) return false;
    raw = malloc(total);
    if (raw == nullptr) return false;
    uintptr_t address = reinterpret_cast<uintptr_t>(raw);
    if (alignment != 0) {
        const uintptr_t rest = address % alignment;
        if (rest != 0) address += alignment - rest;
    }
    data = reinterpret_cast<uint8_t*>(address);
    SetSize(length);
    if (length != 0) memset(data, 0, length);
    return size != 0;
}

void ByteBuffer::Append(const ByteBuffer& source) {
    const uint32_t count = source.used + source.tail;
    if (count == 0 || Room() < count) return;
    memcpy(data + used, source.data, count);
    used += count;
}
