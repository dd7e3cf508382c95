// The byte stream of program binaries: one serializer per record runs in
// three modes over it. A write pass copies fields to the cursor, a read pass
// copies them back, and a count pass only adds up their sizes. A field is
// transferred only while it fits in the bytes remaining; a field that does
// not fit clears `ok` and stays as it was, and the pass goes on without
// copying.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

enum class BinaryDirection : uint8_t { kWrite, kRead, kCount };

struct BinaryStream {
    BinaryDirection direction;
    bool ok;
    uint64_t remaining;
    uint8_t* cursor;
    uint64_t counted = 0;  // count pass: the bytes the fields take

    static BinaryStream Writer(uint8_t* bytes, uint64_t size) {
        return {BinaryDirection::kWrite, true, size, bytes};
    }
    static BinaryStream Reader(const uint8_t* bytes, uint64_t size) {
        return {BinaryDirection::kRead, true, size, const_cast<uint8_t*>(bytes)};
    }
    static BinaryStream Counter() { return {BinaryDirection::kCount, true, 0, nullptr}; }

    bool Reading() const { return direction == BinaryDirection::kRead; }

    // Moves n bytes between the field and the cursor.
    static void Transfer(BinaryStream* stream, void* field, uint64_t n) {
        if (stream->direction == BinaryDirection::kCount) {
            stream->counted += n;
            return;
        }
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
    // A one-byte flag that must read back as 0 or 1.
    static void Flag(BinaryStream* stream, uint8_t* value) {
        Field(stream, value);
        if (stream->Reading() && *value > 1) stream->ok = false;
    }
    // A u64 length and the bytes. A write charges both as one unit; a read
    // takes the bytes only when the length fits in what remains.
    static void String(BinaryStream* stream, std::string* text) {
        uint64_t length = text->size();
        switch (stream->direction) {
            case BinaryDirection::kCount:
                stream->counted += 8 + length;
                return;
            case BinaryDirection::kWrite:
                if (stream->remaining < 8 || stream->remaining - 8 < length) {
                    stream->ok = false;
                    return;
                }
                Field(stream, &length);
                Transfer(stream, text->data(), length);
                return;
            case BinaryDirection::kRead:
                Field(stream, &length);
                if (!stream->ok) return;
                if (length > stream->remaining) {
                    stream->ok = false;
                    return;
                }
                text->assign(reinterpret_cast<const char*>(stream->cursor), length);
                stream->remaining -= length;
                stream->cursor += length;
                return;
        }
    }
    // The element count of a list: on read it is accepted only when that
    // many elements of at least `minElementBytes` each fit in what remains,
    // so that nothing is reserved for a count the bytes cannot back.
    template <typename T>
    static bool Count(BinaryStream* stream, T* count, uint64_t minElementBytes) {
        Field(stream, count);
        if (!stream->Reading() || !stream->ok) return stream->ok;
        const uint64_t n = static_cast<uint64_t>(*count);
        if (minElementBytes != 0 && n > stream->remaining / minElementBytes) stream->ok = false;
        return stream->ok;
    }
};
