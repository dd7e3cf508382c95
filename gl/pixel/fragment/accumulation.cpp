#include "gl/pixel/fragment/accumulation.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gl/pixel/convert/conversion_pipeline.h"
#include "gl/pixel/fragment/rounding.h"

namespace {

// Channels of a layout in red, green, blue, alpha order.
template <int L>
constexpr int kChannels = L == kLayoutRgb565 ? 3 : 4;
template <int L>
constexpr int kPixelBytes = L == kLayoutRgb565 ? 2 : 4;

uint32_t LoadPixel(const uint8_t* p, int bytes) {
    if (bytes == 2) {
        uint16_t w;
        std::memcpy(&w, p, 2);
        return w;
    }
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

void StorePixel(uint8_t* p, int bytes, uint32_t w) {
    if (bytes == 2) {
        const auto h = static_cast<uint16_t>(w);
        std::memcpy(p, &h, 2);
    } else {
        std::memcpy(p, &w, 4);
    }
}

// Surface row of GL row y.
int32_t SurfaceRow(const AccumulationTargets& t, int32_t y) {
    return t.yInverted ? t.framebufferHeight - 1 - y : y;
}

int16_t* AccumulationPixel(const AccumulationTargets& t, int32_t row, int32_t x) {
    return reinterpret_cast<int16_t*>(t.accumulation +
                                      static_cast<ptrdiff_t>(row) * t.accumulationPitch +
                                      static_cast<ptrdiff_t>(x) * t.accumulationBytesPerPixel);
}

int16_t LoadChannel(const int16_t* p, int c) {
    int16_t v;
    std::memcpy(&v, p + c, sizeof v);
    return v;
}

void StoreChannel(int16_t* p, int c, int16_t v) {
    std::memcpy(p + c, &v, sizeof v);
}

int16_t Wrap(int32_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v)));
}

// The scale of each channel field in place, and its field mask.
template <int L>
void FieldScales(float value, float scale[4], uint32_t mask[4]) {
    if constexpr (L == kLayoutRgb565) {
        scale[0] = value * (1.0f / 63488.0f);
        scale[1] = value * (1.0f / 2016.0f);
        scale[2] = value * (1.0f / 31.0f);
        mask[0] = 0xF800;
        mask[1] = 0x07E0;
        mask[2] = 0x001F;
    } else {
        // Byte i of the pixel is channel red, green, blue, alpha by layout.
        const int byteOf[4] = {L == kLayoutRgba8 ? 0 : 2, 1, L == kLayoutRgba8 ? 2 : 0, 3};
        for (int c = 0; c < 4; ++c) {
            const float weight = 255.0f * static_cast<float>(1u << (8 * byteOf[c]));
            scale[c] = value * (1.0f / weight);
            mask[c] = 0xFFu << (8 * byteOf[c]);
        }
    }
}

template <int L, bool Add>
void LoadOrAccumulate(PixelContext* context, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                      float value) {
    const AccumulationTargets& t = context->fragmentPath.accumulation;
    if (t.read == nullptr || t.accumulation == nullptr) return;
    float scale[4];
    uint32_t mask[4];
    FieldScales<L>(value, scale, mask);
    const int32_t width = x1 - x0;
    std::vector<uint8_t> row;
    try {
        row.resize(static_cast<size_t>(width) * kPixelBytes<L>);
    } catch (...) {
        row.clear();  // read the surface directly
    }
    for (int32_t y = y0; y < y1; ++y) {
        const int32_t r = SurfaceRow(t, y);
        const uint8_t* source = t.read + static_cast<ptrdiff_t>(r) * t.readPitch +
                                static_cast<ptrdiff_t>(x0) * t.readBytesPerPixel;
        if (!row.empty() && t.readBytesPerPixel == kPixelBytes<L>) {
            std::memcpy(row.data(), source, row.size());
            source = row.data();
        }
        const int32_t step = row.empty() || t.readBytesPerPixel != kPixelBytes<L>
                                 ? t.readBytesPerPixel
                                 : kPixelBytes<L>;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t pixel =
                LoadPixel(source + static_cast<ptrdiff_t>(x) * step, kPixelBytes<L>);
            int16_t* a = AccumulationPixel(t, r, x0 + x);
            for (int c = 0; c < kChannels<L>; ++c) {
                const int16_t v =
                    AccumulationEncode(static_cast<float>(pixel & mask[c]) * scale[c]);
                StoreChannel(a, c, Add ? Wrap(LoadChannel(a, c) + v) : v);
            }
        }
    }
}

template <int L>
void Accumulate(PixelContext* c, int32_t x0, int32_t y0, int32_t x1, int32_t y1, float v) {
    LoadOrAccumulate<L, true>(c, x0, y0, x1, y1, v);
}

template <int L>
void Load(PixelContext* c, int32_t x0, int32_t y0, int32_t x1, int32_t y1, float v) {
    LoadOrAccumulate<L, false>(c, x0, y0, x1, y1, v);
}

// Applies fn to every used channel of the rectangle.
template <int L, class Fn>
void EachChannel(const AccumulationTargets& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 Fn fn) {
    if (t.accumulation == nullptr) return;
    for (int32_t y = y0; y < y1; ++y) {
        const int32_t r = SurfaceRow(t, y);
        for (int32_t x = x0; x < x1; ++x) {
            int16_t* a = AccumulationPixel(t, r, x);
            for (int c = 0; c < kChannels<L>; ++c) StoreChannel(a, c, fn(LoadChannel(a, c)));
        }
    }
}

template <int L>
void Multiply(PixelContext* context, int32_t x0, int32_t y0, int32_t x1, int32_t y1, float value) {
    EachChannel<L>(context->fragmentPath.accumulation, x0, y0, x1, y1, [value](int16_t n) {
        return AccumulationEncode(AccumulationDecode(n) * value);
    });
}

template <int L>
void Add(PixelContext* context, int32_t x0, int32_t y0, int32_t x1, int32_t y1, float value) {
    const int16_t k = AccumulationEncode(value);
    EachChannel<L>(context->fragmentPath.accumulation, x0, y0, x1, y1,
                   [k](int16_t n) { return Wrap(n + k); });
}

template <int L>
void Return(PixelContext* context, int32_t x0, int32_t y0, int32_t x1, int32_t y1, float value) {
    const FragmentPathState& s = context->fragmentPath;
    const AccumulationTargets& t = s.accumulation;
    if (t.accumulation == nullptr || !t.anyChannelWritten) return;
    static const float kZero[16] = {};
    const float* dither = L == kLayoutRgb565 && t.dither ? kAccumulationDither : kZero;
    const float maximum[4] = {L == kLayoutRgb565 ? 31.0f : 255.0f,
                              L == kLayoutRgb565 ? 63.0f : 255.0f,
                              L == kLayoutRgb565 ? 31.0f : 255.0f, 255.0f};
    float scaled[4];
    for (int c = 0; c < 4; ++c) scaled[c] = value * maximum[c];
    const int32_t width = x1 - x0;
    std::vector<uint8_t> row;
    try {
        row.resize(static_cast<size_t>(width) * kPixelBytes<L>);
    } catch (...) {
        row.clear();
    }
    for (int32_t i = 0; i < s.colorTargetCount && i < 8; ++i) {
        const ColorTarget& target = s.colorTargets[i];
        if (target.pixels == nullptr || target.bytesPerPixel != kPixelBytes<L>) continue;
        const uint32_t m = L == kLayoutRgb565 ? target.maskWord & 0xFFFF : target.maskWord;
        const uint32_t full = L == kLayoutRgb565 ? 0xFFFFu : 0xFFFFFFFFu;
        for (int32_t y = y0; y < y1; ++y) {
            const int32_t r = SurfaceRow(t, y);
            uint8_t* destination = target.pixels + static_cast<ptrdiff_t>(r) * target.pitch +
                                   static_cast<ptrdiff_t>(x0) * kPixelBytes<L>;
            uint8_t* work = row.empty() ? destination : row.data();
            if (!row.empty() && m != full) std::memcpy(work, destination, row.size());
            const float* d = dither + ((t.framebufferHeight - r) & 3) * 4;
            for (int32_t x = 0; x < width; ++x) {
                const int16_t* a = AccumulationPixel(t, r, x0 + x);
                uint32_t channel[4] = {0, 0, 0, 0};
                for (int c = 0; c < kChannels<L>; ++c) {
                    const float u = static_cast<float>(
                                        static_cast<double>(AccumulationDecode(LoadChannel(a, c))) *
                                        static_cast<double>(scaled[c])) +
                                    d[(x0 + x) & 3];
                    channel[c] = u < 0.0f ? 0 : RoundedLowBits(std::min(u, maximum[c])) & 0xFF;
                }
                uint32_t pixel;
                if constexpr (L == kLayoutRgb565)
                    pixel = channel[0] << 11 | channel[1] << 5 | channel[2];
                else if constexpr (L == kLayoutRgba8)
                    pixel = channel[0] | channel[1] << 8 | channel[2] << 16 | channel[3] << 24;
                else
                    pixel = channel[2] | channel[1] << 8 | channel[0] << 16 | channel[3] << 24;
                uint8_t* p = work + static_cast<ptrdiff_t>(x) * kPixelBytes<L>;
                const uint32_t old = m == full ? 0 : LoadPixel(p, kPixelBytes<L>);
                StorePixel(p, kPixelBytes<L>, (pixel & m) | (old & ~m));
            }
            if (!row.empty()) std::memcpy(destination, work, row.size());
        }
    }
}

}  // namespace

float AccumulationDecode(int16_t n) {
    return static_cast<float>(std::max(n * (1.0 / 32767.0), -1.0));
}

int16_t AccumulationEncode(float v) {
    const float e = (v * 65535.0f - 1.0f) * 0.5f;
    return static_cast<int16_t>(static_cast<uint16_t>(RoundedLowBits(e) & 0xFFFF));
}

const float kAccumulationDither[16] = {
    -0.46875f, 0.03125f, -0.34375f, 0.15625f, 0.28125f, -0.21875f, 0.40625f, -0.09375f,
    -0.28125f, 0.21875f, -0.40625f, 0.09375f, 0.46875f, -0.03125f, 0.34375f, -0.15625f,
};

const AccumulationOperation AccumulationOperations[3][5] = {
    {Accumulate<kLayoutRgb565>, Load<kLayoutRgb565>, Multiply<kLayoutRgb565>, Add<kLayoutRgb565>,
     Return<kLayoutRgb565>},
    {Accumulate<kLayoutRgba8>, Load<kLayoutRgba8>, Multiply<kLayoutRgba8>, Add<kLayoutRgba8>,
     Return<kLayoutRgba8>},
    {Accumulate<kLayoutBgra8>, Load<kLayoutBgra8>, Multiply<kLayoutBgra8>, Add<kLayoutBgra8>,
     Return<kLayoutBgra8>},
};
