// The byte stream of program binaries: one pass writes fields to the cursor,
// another reads them back. A field is transferred only while it fits in the
// bytes remaining; a field that does not fit clears `ok` and stays as it was,
// and the pass goes on without copying.
#pragma once

#include <cstdint>
#include <cstring>

enum class BinaryDirection : uint8_t { kWrite, kRead };

struct BinaryStream {
    BinaryDirection direction;
    bool ok;
    uint64_t remaining;
    uint8_t* cursor;

    static BinaryStream Writer(uint8_t* bytes, uint64_t size) {
        return {BinaryDirection::kWrite, true, size, bytes};
    }
    static BinaryStream Reader(const uint8_t* bytes, uint64_t size) {
        return {BinaryDirection::kRead, true, size, const_cast<uint8_t*>(bytes)};
    }

    // Moves n bytes between the field and the cursor.
    static void Transfer(BinaryStream* stream, void* field, uint64_t n) {
        if (stream->remaining < n) {
            stream->ok = false;
            return;
        }
        stream->remaining -= n;
        if (!stream->ok) return;
        if (stream->direction == BinaryDirection::kWrite) {
            if (n != 0) std::memcpy(stream->cursor, field, n);
        } else if (n != 0) {
            std::memcpy(field, stream->cursor, n);
        }
        stream->cursor += n;
    }
    template <typename T>
    static void Field(BinaryStream* stream, T* value) {
        Transfer(stream, value, sizeof(T));
    }
};
