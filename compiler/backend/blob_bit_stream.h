// Bit-packed streams of the shader and subroutine-layout blobs: values are
// written most significant bit first into bytes filled from their top bit,
// with a variable-length code for 32-bit integers.
#pragma once

#include <cstdint>

class BlobBitWriter {
  public:
    BlobBitWriter() = default;
    BlobBitWriter(const BlobBitWriter&) = delete;
    BlobBitWriter& operator=(const BlobBitWriter&) = delete;
    ~BlobBitWriter();

    // Writes the low n bits of v (n at most 32).
    void Bits(uint32_t n, uint32_t v);
    void Flag(bool on) { Bits(1, on ? 1 : 0); }
    void Int(uint32_t v);
    // Pads the last byte with zeros; a stream on a byte boundary gets one
    // whole zero byte.
    void Close() { Bits(freeBits, 0); }

    bool good = true;
    uint32_t capacity = 0;
    uint32_t length = 0;
    uint8_t* buffer = nullptr;
    uint8_t pending = 0;
    uint8_t freeBits = 8;

  private:
    void AppendByte(uint8_t byte);
};

class BlobBitReader {
  public:
    BlobBitReader(const uint8_t* blob, uint32_t size)
        : good(size != 0 && blob != nullptr), size(size), blob(blob) {}

    // n from 0 to 32; 0 once the stream is bad or exhausted.
    uint32_t Bits(uint32_t n);
    bool Flag() { return Bits(1) != 0; }
    uint32_t Int();
    // Reads bits(n) and makes the stream bad when the value is not below limit.
    uint32_t BitsBelow(uint32_t n, uint32_t limit) { return Check(Bits(n), limit); }
    uint32_t IntBelow(uint32_t limit) { return Check(Int(), limit); }
    // Makes the stream bad unless value < limit; the value, or 0 when bad.
    uint32_t Check(uint32_t value, uint32_t limit) {
        if (value >= limit) good = false;
        return good ? value : 0;
    }
    // Reads the closing padding the writer adds: the rest of the current
    // byte, or a whole byte when the fields ended on a byte boundary.
    void SkipClosing() { Bits(bitsLeft == 0 ? 8 : bitsLeft); }
    // Bits not yet read: an upper bound of how many further fields follow.
    uint64_t BitsRemaining() const { return good ? uint64_t{size - consumed} * 8 + bitsLeft : 0; }
    // Reads a count and makes the stream bad unless every counted item (each
    // at least bitsPerItem bits) can still follow and the count is within limit.
    uint32_t Count(uint32_t limit, uint32_t bitsPerItem = 1);

    bool good;
    uint32_t size;
    uint32_t consumed = 0;
    const uint8_t* blob;
    uint8_t current = 0;
    uint8_t bitsLeft = 0;
};
