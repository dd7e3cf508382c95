#include "gl/draw/index_range_copy.h"

#include <immintrin.h>

#include <cstring>

namespace {

template <typename T>
IndexRange CopyScalar(T* destination, const T* source, uint32_t count, bool skipRestart,
                      uint32_t restartIndex) {
    T low = static_cast<T>(~T{0});
    T high = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const T value = source[i];
        destination[i] = value;
        if (skipRestart && value == restartIndex) continue;
        low = value < low ? value : low;
        high = value > high ? value : high;
    }
    return {low, high};
}

__attribute__((target("sse4.1"))) IndexRange CopyRange16Sse41(uint16_t* destination,
                                                              const uint16_t* source,
                                                              uint32_t count) {
    __m128i low = _mm_set1_epi16(-1);
    __m128i high = _mm_setzero_si128();
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), v);
        low = _mm_min_epu16(low, v);
        high = _mm_max_epu16(high, v);
    }
    alignas(16) uint16_t lows[8];
    alignas(16) uint16_t highs[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
    _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
    IndexRange tail = CopyScalar<uint16_t>(destination + i, source + i, count - i, false, 0);
    uint32_t minimum = tail.minimum;
    uint32_t maximum = tail.maximum;
    for (int lane = 0; lane < 8; ++lane) {
        minimum = lows[lane] < minimum ? lows[lane] : minimum;
        maximum = highs[lane] > maximum ? highs[lane] : maximum;
    }
    return {minimum, maximum};
}

__attribute__((target("sse4.1"))) IndexRange CopyRange32Sse41(uint32_t* destination,
                                                              const uint32_t* source,
                                                              uint32_t count) {
    __m128i low = _mm_set1_epi32(-1);
    __m128i high = _mm_setzero_si128();
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), v);
        low = _mm_min_epu32(low, v);
        high = _mm_max_epu32(high, v);
    }
    alignas(16) uint32_t lows[4];
    alignas(16) uint32_t highs[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
    _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
    IndexRange tail = CopyScalar<uint32_t>(destination + i, source + i, count - i, false, 0);
    for (int lane = 0; lane < 4; ++lane) {
        tail.minimum = lows[lane] < tail.minimum ? lows[lane] : tail.minimum;
        tail.maximum = highs[lane] > tail.maximum ? highs[lane] : tail.maximum;
    }
    return tail;
}

bool HaveSse41() {
    static const bool have = __builtin_cpu_supports("sse4.1");
    return have;
}

}  // namespace

IndexRange CopyIndicesWithRange(void* destination, const void* source, uint32_t count, GLenum type,
                                bool skipRestart, uint32_t restartIndex) {
    if (type == GL_UNSIGNED_SHORT) {
        auto* out = static_cast<uint16_t*>(destination);
        const auto* in = static_cast<const uint16_t*>(source);
        if (!skipRestart && HaveSse41()) return CopyRange16Sse41(out, in, count);
        return CopyScalar<uint16_t>(out, in, count, skipRestart, restartIndex);
    }
    if (type == GL_UNSIGNED_INT) {
        auto* out = static_cast<uint32_t*>(destination);
        const auto* in = static_cast<const uint32_t*>(source);
        if (!skipRestart && HaveSse41()) return CopyRange32Sse41(out, in, count);
        return CopyScalar<uint32_t>(out, in, count, skipRestart, restartIndex);
    }
    return {0, 0};
}
