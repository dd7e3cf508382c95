#include "gl/draw/index_range_copy.h"

#include <immintrin.h>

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

// Folds v into the unsigned lane-wise minimum and maximum of 16- or 32-bit
// lanes.
template <typename T>
__attribute__((target("sse4.1"))) void FoldLanes(__m128i& low, __m128i& high, __m128i v) {
    if constexpr (sizeof(T) == 2) {
        low = _mm_min_epu16(low, v);
        high = _mm_max_epu16(high, v);
    } else {
        low = _mm_min_epu32(low, v);
        high = _mm_max_epu32(high, v);
    }
}

template <typename T>
__attribute__((target("sse4.1"))) IndexRange CopyRangeSse41(T* destination, const T* source,
                                                            uint32_t count) {
    constexpr uint32_t kLanes = sizeof(__m128i) / sizeof(T);
    __m128i low = _mm_set1_epi32(-1);
    __m128i high = _mm_setzero_si128();
    uint32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), v);
        FoldLanes<T>(low, high, v);
    }
    alignas(16) T lows[kLanes];
    alignas(16) T highs[kLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
    _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
    IndexRange range = CopyScalar<T>(destination + i, source + i, count - i, false, 0);
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        range.minimum = lows[lane] < range.minimum ? lows[lane] : range.minimum;
        range.maximum = highs[lane] > range.maximum ? highs[lane] : range.maximum;
    }
    return range;
}

bool HaveSse41() {
    static const bool have = __builtin_cpu_supports("sse4.1");
    return have;
}

template <typename T>
IndexRange CopyTyped(void* destination, const void* source, uint32_t count, bool skipRestart,
                     uint32_t restartIndex) {
    auto* out = static_cast<T*>(destination);
    const auto* in = static_cast<const T*>(source);
    if (!skipRestart && HaveSse41()) return CopyRangeSse41(out, in, count);
    return CopyScalar<T>(out, in, count, skipRestart, restartIndex);
}

}  // namespace

IndexRange CopyIndicesWithRange(void* destination, const void* source, uint32_t count, GLenum type,
                                bool skipRestart, uint32_t restartIndex) {
    if (type == GL_UNSIGNED_SHORT) {
        return CopyTyped<uint16_t>(destination, source, count, skipRestart, restartIndex);
    }
    if (type == GL_UNSIGNED_INT) {
        return CopyTyped<uint32_t>(destination, source, count, skipRestart, restartIndex);
    }
    return {0, 0};
}
