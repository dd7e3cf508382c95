// Unit reorders of the kernels that move 8-bit or 16-bit values unchanged.
#include <immintrin.h>

#include <cstring>

#include "dri/copy_memory.h"
#include "gl/pixel/convert/kernel_frame.h"

namespace pixel_convert {

namespace {
constexpr int8_t kPresetZero = -1;
constexpr int8_t kPresetFull = -2;
}  // namespace

bool PlanUnitReorder(const ConversionParams& r, UnitSource source, bool packedDestination,
                     bool replicate, int8_t pick[4], int* count) {
    int8_t channel[4] = {kPresetZero, kPresetZero, kPresetZero, kPresetFull};
    if (source == UnitSource::kElements) {
        if (r.sourceCount < 1 || r.sourceCount > 4) return false;
        for (int i = r.sourceCount - 1; i >= 0; --i) channel[r.sourceSlot[i]] = int8_t(i);
    } else {
        // Field k of the little-endian word is byte 3 - k; fields 3, 2, 1
        // are always read, field 0 only with four components.
        const int first = r.sourceCount > 3 ? 0 : 1;
        for (int k = first; k < 4; ++k)
            if (r.sourceMax[k] != 255) return false;
        for (int k = 3; k >= first; --k) channel[r.sourceSlot[k]] = int8_t(3 - k);
    }
    if (replicate) channel[1] = channel[2] = channel[0];
    if (packedDestination) {
        for (int j = 0; j < 4; ++j) {
            if (r.destinationMax[j] != 255) return false;
            pick[3 - j] = channel[r.destinationSlot[j]];
        }
        *count = 4;
    } else {
        if (r.destinationCount < 1 || r.destinationCount > 4) return false;
        for (int j = 0; j < r.destinationCount; ++j) pick[j] = channel[r.destinationSlot[j]];
        *count = r.destinationCount;
    }
    return true;
}

namespace {

// Four-byte pixels with bytes 0 and 2 exchanged, four pixels per vector.
void SwapRedBlueRow(const uint8_t* s, uint8_t* d, int32_t width) {
    int32_t x = 0;
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    const __m128i low = _mm_set1_epi32(0xFF);
    for (; x + 4 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
        const __m128i r = _mm_or_si128(_mm_and_si128(v, keep),
                                       _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                                    _mm_slli_epi32(_mm_and_si128(v, low), 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), r);
    }
    for (; x < width; ++x) {
        uint8_t p[4] = {s[4 * x + 2], s[4 * x + 1], s[4 * x], s[4 * x + 3]};
        std::memcpy(d + 4 * x, p, 4);
    }
}

// Any reorder of tightly packed four-byte pixels, eight pixels per 256-bit
// shuffle, on processors that have it. pick holds, per destination byte, the
// source byte or a preset (0 or 0xFF).
[[gnu::target("avx2")]] void ShuffleRows4Wide(const PixelImageDescriptor& s,
                                              const PixelImageDescriptor& d, const int8_t pick[4]) {
    // Per 32-bit lane: the source byte of each destination byte (0x80 for
    // a preset, which the shuffle turns into 0), plus the lane's offset.
    uint32_t pattern = 0, preset = 0;
    uint8_t fill[4];
    for (int j = 0; j < 4; ++j) {
        pattern |= static_cast<uint32_t>(pick[j] >= 0 ? pick[j] : 0x80) << (8 * j);
        fill[j] = pick[j] == kPresetFull ? 0xFF : 0;
        preset |= static_cast<uint32_t>(fill[j]) << (8 * j);
    }
    const __m256i shuffle =
        _mm256_add_epi8(_mm256_set1_epi32(static_cast<int>(pattern)),
                        _mm256_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C, 0, 0x04040404,
                                          0x08080808, 0x0C0C0C0C));
    const __m256i constant = _mm256_set1_epi32(static_cast<int>(preset));
    for (int32_t row = 0; row < s.height; ++row) {
        const uint8_t* sp = RowAddress(s.pixels, s.rowStride, row);
        uint8_t* dp = RowAddress(d.pixels, d.rowStride, row);
        int32_t x = 0;
        for (; x + 8 <= s.width; x += 8) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp + 4 * x));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp + 4 * x),
                                _mm256_or_si256(_mm256_shuffle_epi8(v, shuffle), constant));
        }
        for (; x < s.width; ++x) {
            for (int j = 0; j < 4; ++j)
                dp[4 * x + j] = pick[j] >= 0 ? sp[4 * x + pick[j]] : fill[j];
        }
    }
    _mm256_zeroupper();
}

bool HasWideShuffle() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

}  // namespace

template <class U>
void ReorderUnits(const PixelImageDescriptor& s, const PixelImageDescriptor& d,
                  const int8_t pick[4], int count) {
    const U constant[2] = {0, static_cast<U>(~U{0})};
    bool identity = true;
    bool swapRedBlue = count == 4 && sizeof(U) == 1;
    static constexpr int8_t kSwap[4] = {2, 1, 0, 3};
    for (int j = 0; j < count; ++j) {
        identity = identity && pick[j] == j;
        swapRedBlue = swapRedBlue && pick[j] == kSwap[j];
    }
    const int32_t unitBytes = static_cast<int32_t>(sizeof(U)) * count;
    const bool packed = s.pixelStep == unitBytes && d.pixelStep == unitBytes;
    if constexpr (sizeof(U) == 1) {
        if (packed && count == 4 && !identity && s.width >= 16 && HasWideShuffle()) {
            ShuffleRows4Wide(s, d, pick);
            return;
        }
    }
    for (int32_t row = 0; row < s.height; ++row) {
        const uint8_t* sp = RowAddress(s.pixels, s.rowStride, row);
        uint8_t* dp = RowAddress(d.pixels, d.rowStride, row);
        if (packed && identity) {
            CopyMemory(dp, sp, static_cast<size_t>(unitBytes) * s.width);
            continue;
        }
        if (packed && swapRedBlue) {
            SwapRedBlueRow(sp, dp, s.width);
            continue;
        }
        for (int32_t x = 0; x < s.width; ++x, sp += s.pixelStep, dp += d.pixelStep) {
            U out[4];
            for (int j = 0; j < count; ++j) {
                out[j] = pick[j] >= 0 ? Load<U>(sp + sizeof(U) * pick[j]) : constant[-1 - pick[j]];
            }
            std::memcpy(dp, out, sizeof(U) * count);
        }
    }
}

template void ReorderUnits<uint8_t>(const PixelImageDescriptor&, const PixelImageDescriptor&,
                                    const int8_t[4], int);
template void ReorderUnits<uint16_t>(const PixelImageDescriptor&, const PixelImageDescriptor&,
                                     const int8_t[4], int);

}  // namespace pixel_convert
