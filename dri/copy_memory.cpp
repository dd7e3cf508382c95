// Copy routine for non-overlapping memory: the C library for tiny copies,
// 16-byte vector moves otherwise, with aligned stores for large copies.
#include "dri/copy_memory.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Copies whole 4-byte words, then single bytes; n is below 16.
inline void CopyWordsThenBytes(unsigned char* d, const unsigned char* s, size_t n) {
    size_t words = n >> 2;
    for (size_t i = 0; i < words; ++i) {
        uint32_t word;
        std::memcpy(&word, s + 4 * i, 4);
        std::memcpy(d + 4 * i, &word, 4);
    }
    d += 4 * words;
    s += 4 * words;
    switch (n & 3) {
        case 3:
            d[2] = s[2];
            [[fallthrough]];
        case 2:
            d[1] = s[1];
            [[fallthrough]];
        case 1:
            d[0] = s[0];
            break;
        default:
            break;
    }
}

#if defined(__SSE2__)

inline __m128i LoadU(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline __m128i LoadA(const unsigned char* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}
inline void StoreU(unsigned char* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline void StoreA(unsigned char* p, __m128i v) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}

// The 128-byte blocks and 16-byte chunks of a large copy; d is 16-byte
// aligned. Load selects aligned or unaligned loads.
template <__m128i (*Load)(const unsigned char*)>
inline void CopyAlignedDestination(unsigned char* d, const unsigned char* s, size_t n) {
    for (size_t blocks = n / 128; blocks > 0; --blocks) {
        __m128i v0 = Load(s);
        __m128i v1 = Load(s + 16);
        __m128i v2 = Load(s + 32);
        __m128i v3 = Load(s + 48);
        __m128i v4 = Load(s + 64);
        __m128i v5 = Load(s + 80);
        __m128i v6 = Load(s + 96);
        __m128i v7 = Load(s + 112);
        StoreA(d, v0);
        StoreA(d + 16, v1);
        StoreA(d + 32, v2);
        StoreA(d + 48, v3);
        StoreA(d + 64, v4);
        StoreA(d + 80, v5);
        StoreA(d + 96, v6);
        StoreA(d + 112, v7);
        d += 128;
        s += 128;
    }
    n %= 128;
    for (size_t chunks = n / 16; chunks > 0; --chunks) {
        StoreA(d, Load(s));
        d += 16;
        s += 16;
    }
    CopyWordsThenBytes(d, s, n % 16);
}

#endif

}  // namespace

void* CopyMemoryVector(void* dst, const void* src, size_t n) {
    if (n < 16) return CopyMemory(dst, src, n);
#if defined(__SSE2__)
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    if (n < 128) {
        for (size_t chunks = n / 16; chunks > 0; --chunks) {
            StoreU(d, LoadU(s));
            d += 16;
            s += 16;
        }
        CopyWordsThenBytes(d, s, n % 16);
        return dst;
    }
    size_t misalignment = reinterpret_cast<uintptr_t>(d) & 15;
    if (misalignment != 0) {
        size_t head = 16 - misalignment;
        CopyWordsThenBytes(d, s, head);
        d += head;
        s += head;
        n -= head;
    }
    if ((reinterpret_cast<uintptr_t>(s) & 15) == 0) {
        CopyAlignedDestination<LoadA>(d, s, n);
    } else {
        CopyAlignedDestination<LoadU>(d, s, n);
    }
    return dst;
#else
    return std::memcpy(dst, src, n);
#endif
}
