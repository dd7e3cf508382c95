#include "compiler/backend/blob_bit_stream.h"

#include <cstdlib>
#include <cstring>

BlobBitWriter::~BlobBitWriter() {
    free(buffer);
}

void BlobBitWriter::AppendByte(uint8_t byte) {
    if (!good) return;
    if (length == capacity) {
        const uint64_t grown = capacity == 0 ? 64 : uint64_t{capacity} * 2;
        if (grown > UINT32_MAX) {
            good = false;
            return;
        }
        auto* fresh = static_cast<uint8_t*>(malloc(grown));
        if (fresh == nullptr) {
            good = false;
            return;
        }
        if (buffer != nullptr) memcpy(fresh, buffer, length);
        free(buffer);
        buffer = fresh;
        capacity = static_cast<uint32_t>(grown);
    }
    buffer[length++] = byte;
}

void BlobBitWriter::Bits(uint32_t n, uint32_t v) {
    while (n != 0 && good) {
        const uint32_t k = n < freeBits ? n : freeBits;
        const uint32_t chunk = (v >> (n - k)) & ((1u << k) - 1);
        pending = static_cast<uint8_t>((uint32_t{pending} << k) | chunk);
        freeBits = static_cast<uint8_t>(freeBits - k);
        n -= k;
        if (freeBits == 0) {
            AppendByte(pending);
            pending = 0;
            freeBits = 8;
        }
    }
}

void BlobBitWriter::Int(uint32_t v) {
    if (v == 0) {
        Bits(1, 1);
        return;
    }
    const uint64_t n = uint64_t{v} + 1;
    const uint32_t l = 63 - static_cast<uint32_t>(__builtin_clzll(n));
    const uint32_t m = 31 - static_cast<uint32_t>(__builtin_clz(l));
    Bits(m + 1, 0);
    Bits(1, 1);
    Bits(m, l);
    Bits(l, static_cast<uint32_t>(n));
}

uint32_t BlobBitReader::Bits(uint32_t n) {
    if (n == 0 || !good) return 0;
    uint32_t value = 0;
    while (n != 0) {
        if (bitsLeft == 0) {
            if (consumed >= size) {
                good = false;
                return 0;
            }
            current = blob[consumed++];
            bitsLeft = 8;
        }
        const uint32_t k = n < bitsLeft ? n : bitsLeft;
        const uint32_t chunk = (uint32_t{current} >> (bitsLeft - k)) & ((1u << k) - 1);
        value = (value << k) | chunk;
        bitsLeft = static_cast<uint8_t>(bitsLeft - k);
        n -= k;
    }
    return value;
}

uint32_t BlobBitReader::Int() {
    if (Bits(1) == 1) return 0;
    if (!good) return 0;
    uint32_t z = 0;
    while (good && Bits(1) == 0) {
        // Values up to 2^32 - 1 need at most five length bits.
        if (++z > 5) good = false;
    }
    if (!good) return 0;
    const uint32_t l = (1u << z) + Bits(z);
    if (l > 32) {
        good = false;
        return 0;
    }
    const uint64_t value = uint64_t{Bits(l)} + (uint64_t{1} << l) - 1;
    return good ? static_cast<uint32_t>(value) : 0;
}

uint32_t BlobBitReader::Count(uint32_t limit, uint32_t bitsPerItem) {
    const uint32_t n = Int();
    if (!good) return 0;
    if (n > limit || uint64_t{n} * bitsPerItem > BitsRemaining()) {
        good = false;
        return 0;
    }
    return n;
}
