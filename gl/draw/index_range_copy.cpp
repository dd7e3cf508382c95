#include "gl/draw/index_range_copy.h"

#include <immintrin.h>

#include <cstring>

namespace {

template <typename T>
IndexRange CopyScalar(T* destination, const T* source, uint32_t count, bool skipRestart,
                      uint32_t restartIndex) {
    T low = static_cast<T>(~T{0});
    T high = 0;
    // Client and odd-offset indices need not be aligned to their size.
    auto* out = reinterpret_cast<uint8_t*>(destination);
    const auto* in = reinterpret_cast<const uint8_t*>(source);
    for (uint32_t i = 0; i < count; ++i) {
        T value;
        std::memcpy(&value, in + size_t{i} * sizeof(T), sizeof(T));
        std::memcpy(out + size_t{i} * sizeof(T), &value, sizeof(T));
        if (skipRestart && value == restartIndex) continue;
        low = value < low ? value : low;
        high = value > high ? value : high;
    }
    return {low, high};
}

// Copies one block of 16 bytes and folds it into the unsigned
// lane-wise minimum and maximum of 16- or 32-bit lanes. With kSkip, lanes
// equal to restart become the all-ones value for the minimum and 0 for the
// maximum, so they leave both unchanged.
template <typename T, bool kSkip>
__attribute__((target("sse4.1"), always_inline)) inline void CopyBlock(
    T* destination, const T* source, __m128i restart, __m128i& low, __m128i& high) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), v);
    __m128i forLow = v;
    __m128i forHigh = v;
    if constexpr (kSkip) {
        const __m128i isRestart =
            sizeof(T) == 2 ? _mm_cmpeq_epi16(v, restart) : _mm_cmpeq_epi32(v, restart);
        forLow = _mm_or_si128(v, isRestart);
        forHigh = _mm_andnot_si128(isRestart, v);
    }
    if constexpr (sizeof(T) == 2) {
        low = _mm_min_epu16(low, forLow);
        high = _mm_max_epu16(high, forHigh);
    } else {
        low = _mm_min_epu32(low, forLow);
        high = _mm_max_epu32(high, forHigh);
    }
}

// Reduces the lanes of low and high to one unsigned minimum and maximum.
template <typename T>
__attribute__((target("sse4.1"), always_inline)) inline IndexRange ReduceLanes(__m128i low,
                                                                               __m128i high) {
    if constexpr (sizeof(T) == 2) {
        // minpos finds the smallest 16-bit lane; the largest is the smallest
        // of the complement.
        const __m128i ones = _mm_set1_epi32(-1);
        const auto minimum =
            static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(low))) & 0xFFFF;
        const auto notMaximum =
            static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(high, ones))));
        return {minimum, ~notMaximum & 0xFFFF};
    } else {
        low = _mm_min_epu32(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(1, 0, 3, 2)));
        low = _mm_min_epu32(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(2, 3, 0, 1)));
        high = _mm_max_epu32(high, _mm_shuffle_epi32(high, _MM_SHUFFLE(1, 0, 3, 2)));
        high = _mm_max_epu32(high, _mm_shuffle_epi32(high, _MM_SHUFFLE(2, 3, 0, 1)));
        return {static_cast<uint32_t>(_mm_cvtsi128_si32(low)),
                static_cast<uint32_t>(_mm_cvtsi128_si32(high))};
    }
}

// Needs count >= the lanes of one block. The last block is taken at
// count - lanes and may overlap the one before it: copying and folding an
// index twice changes neither the copy nor the range.
template <typename T, bool kSkip>
__attribute__((target("sse4.1"))) IndexRange CopyRangeSse41(T* destination, const T* source,
                                                            uint32_t count, uint32_t restartIndex) {
    constexpr uint32_t kLanes = sizeof(__m128i) / sizeof(T);
    const __m128i restart = sizeof(T) == 2 ? _mm_set1_epi16(static_cast<int16_t>(restartIndex))
                                           : _mm_set1_epi32(static_cast<int32_t>(restartIndex));
    __m128i low0 = _mm_set1_epi32(-1);
    __m128i high0 = _mm_setzero_si128();
    __m128i low1 = low0;
    __m128i high1 = high0;
    const T* const last = source + (count - kLanes);
    // Two chains of minimum/maximum keep the dependency on each short.
    for (; last - source >= 4 * kLanes; source += 4 * kLanes, destination += 4 * kLanes) {
        CopyBlock<T, kSkip>(destination, source, restart, low0, high0);
        CopyBlock<T, kSkip>(destination + kLanes, source + kLanes, restart, low1, high1);
        CopyBlock<T, kSkip>(destination + 2 * kLanes, source + 2 * kLanes, restart, low0, high0);
        CopyBlock<T, kSkip>(destination + 3 * kLanes, source + 3 * kLanes, restart, low1, high1);
    }
    for (; source < last; source += kLanes, destination += kLanes) {
        CopyBlock<T, kSkip>(destination, source, restart, low0, high0);
    }
    destination += last - source;
    CopyBlock<T, kSkip>(destination, last, restart, low1, high1);
    if constexpr (sizeof(T) == 2) {
        return ReduceLanes<T>(_mm_min_epu16(low0, low1), _mm_max_epu16(high0, high1));
    } else {
        return ReduceLanes<T>(_mm_min_epu32(low0, low1), _mm_max_epu32(high0, high1));
    }
}

bool HaveSse41() {
    static const bool have = __builtin_cpu_supports("sse4.1");
    return have;
}

template <typename T>
IndexRange CopyTyped(void* destination, const void* source, uint32_t count, bool skipRestart,
                     uint32_t restartIndex) {
    constexpr uint32_t kLanes = sizeof(__m128i) / sizeof(T);
    auto* out = static_cast<T*>(destination);
    const auto* in = static_cast<const T*>(source);
    // A restart index wider than the index type matches no index.
    if (restartIndex > static_cast<T>(~T{0})) skipRestart = false;
    // Fewer indices than one block: the plain loop costs less than any setup.
    if (count < kLanes || !HaveSse41()) {
        return CopyScalar<T>(out, in, count, skipRestart, restartIndex);
    }
    return skipRestart ? CopyRangeSse41<T, true>(out, in, count, restartIndex)
                       : CopyRangeSse41<T, false>(out, in, count, restartIndex);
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
