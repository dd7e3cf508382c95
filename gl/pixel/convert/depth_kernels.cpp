#include "gl/pixel/convert/depth_kernels.h"

#include <bit>
#include <cstdint>

#include "gl/pixel/convert/conversion_rules.h"
#include "gl/pixel/convert/float_codecs.h"
#include "gl/pixel/convert/transfer_stages.h"
#include "gl/pixel/format_tokens.h"

namespace {

using pixel_convert::FastRoundDouble;
using pixel_convert::FastRoundSingle;
using pixel_convert::ForEachPixel;
using pixel_convert::Load;
using pixel_convert::RowAddress;
using pixel_convert::Store;

constexpr uint32_t kDepthMask = 0xFFFFFF;

float Depth24ToFloat(uint32_t d) {
    return static_cast<float>(d * 5.960464832810452e-08);
}

// Float depth into 24 bits: below 0 gives 0, from 1 up (and NaN) the full
// value, otherwise the rounded product.
uint32_t FloatToDepth24(float x) {
    if (x < 0.0f) return 0;
    if (x < 1.0f) return FastRoundDouble(x * 16777215.0) & kDepthMask;
    return kDepthMask;
}

// Replaces the depth bits of the 24-bit layout word, keeping its stencil.
void StoreDepth24(uint8_t* dp, uint32_t depth) {
    Store<uint32_t>(dp, (Load<uint32_t>(dp) & ~kDepthMask) | (depth & kDepthMask));
}

// A 16-bit value v (or 2v + 1 for signed sources) widened to 24 bits.
uint32_t Widen16(uint32_t v) {
    return (v << 8 | v >> 8) & kDepthMask;
}

#define PIXEL_DEPTH_KERNEL(name, body)                                              \
    void name##Impl(const PixelImageDescriptor* s, const PixelImageDescriptor* d) { \
        ForEachPixel(s, d, [](const uint8_t* sp, uint8_t* dp) { body; });           \
    }

PIXEL_DEPTH_KERNEL(Depth24ToUbyte, Store<uint8_t>(dp, (Load<uint32_t>(sp) & kDepthMask) >> 16))
PIXEL_DEPTH_KERNEL(Depth24ToByte, Store<int8_t>(dp, (Load<uint32_t>(sp) & kDepthMask) >> 17))
PIXEL_DEPTH_KERNEL(Depth24ToUshort, Store<uint16_t>(dp, (Load<uint32_t>(sp) & kDepthMask) >> 8))
PIXEL_DEPTH_KERNEL(Depth24ToShort, Store<int16_t>(dp, (Load<uint32_t>(sp) & kDepthMask) >> 9))
PIXEL_DEPTH_KERNEL(Depth24ToUint, {
    const uint32_t d24 = Load<uint32_t>(sp) & kDepthMask;
    Store<uint32_t>(dp, d24 << 8 | d24 >> 16);
})
PIXEL_DEPTH_KERNEL(Depth24ToInt, {
    const uint32_t d24 = Load<uint32_t>(sp) & kDepthMask;
    Store<uint32_t>(dp, (d24 << 8 | d24 >> 16) >> 1);
})
PIXEL_DEPTH_KERNEL(Depth24ToFloat,
                   Store<float>(dp, Depth24ToFloat(Load<uint32_t>(sp) & kDepthMask)))
PIXEL_DEPTH_KERNEL(Depth24ToHalf,
                   Store<uint16_t>(dp, EncodeFloat16Bits(pixel_convert::FloatBits(
                                           Depth24ToFloat(Load<uint32_t>(sp) & kDepthMask)))))
PIXEL_DEPTH_KERNEL(UbyteToDepth24, StoreDepth24(dp, Load<uint8_t>(sp) * 0x010101u))
PIXEL_DEPTH_KERNEL(ByteToDepth24, {
    const int32_t c = Load<int8_t>(sp);
    StoreDepth24(dp, c < 0 ? 0 : static_cast<uint32_t>(2 * c + 1) * 0x010101u);
})
PIXEL_DEPTH_KERNEL(UshortToDepth24, StoreDepth24(dp, Widen16(Load<uint16_t>(sp))))
PIXEL_DEPTH_KERNEL(ShortToDepth24, {
    const int32_t c = Load<int16_t>(sp);
    StoreDepth24(dp, c < 0 ? 0 : Widen16(static_cast<uint32_t>(2 * c + 1)));
})
PIXEL_DEPTH_KERNEL(UintToDepth24, StoreDepth24(dp, Load<uint32_t>(sp) >> 8))
PIXEL_DEPTH_KERNEL(IntToDepth24, {
    const int32_t c = Load<int32_t>(sp);
    StoreDepth24(dp, c < 0 ? 0 : (2u * static_cast<uint32_t>(c) + 1u) >> 8);
})
PIXEL_DEPTH_KERNEL(HalfToDepth24, {
    const float x = DecodeFloat16ToSingle(Load<uint16_t>(sp));
    uint32_t v;
    if (!(x >= 0.0f))
        v = 0;  // NaN and negative values
    else if (x < 1.0f)
        v = FastRoundDouble(x * 16777215.0);
    else
        v = kDepthMask;
    StoreDepth24(dp, v);
})
PIXEL_DEPTH_KERNEL(FloatToDepth24, StoreDepth24(dp, FloatToDepth24(Load<float>(sp))))
PIXEL_DEPTH_KERNEL(DepthStencilToUshort, Store<uint16_t>(dp, Load<uint32_t>(sp) >> 16))
PIXEL_DEPTH_KERNEL(DepthStencilToFloat, Store<float>(dp, Depth24ToFloat(Load<uint32_t>(sp) >> 8)))

template <bool kClamp>
void CopyFloatDepth(const PixelImageDescriptor* s, const PixelImageDescriptor* d,
                    bool withStencil) {
    ForEachPixel(s, d, [withStencil](const uint8_t* sp, uint8_t* dp) {
        float v = Load<float>(sp);
        if constexpr (kClamp) v = 0.0f > v ? 0.0f : (v < 1.0f ? v : 1.0f);
        Store<float>(dp, v);
        if (withStencil) Store<uint32_t>(dp + 4, Load<uint32_t>(sp + 4));
    });
}

}  // namespace

#define PIXEL_DEPTH_ENTRY(name)                                                          \
    void Convert##name(PixelContext*, const PixelImageDescriptor* source,                \
                       const PixelImageDescriptor* destination, const void*, uint32_t) { \
        name##Impl(source, destination);                                                 \
    }
PIXEL_DEPTH_ENTRY(Depth24ToUbyte)
PIXEL_DEPTH_ENTRY(Depth24ToByte)
PIXEL_DEPTH_ENTRY(Depth24ToUshort)
PIXEL_DEPTH_ENTRY(Depth24ToShort)
PIXEL_DEPTH_ENTRY(Depth24ToUint)
PIXEL_DEPTH_ENTRY(Depth24ToInt)
PIXEL_DEPTH_ENTRY(Depth24ToFloat)
PIXEL_DEPTH_ENTRY(Depth24ToHalf)
PIXEL_DEPTH_ENTRY(UbyteToDepth24)
PIXEL_DEPTH_ENTRY(ByteToDepth24)
PIXEL_DEPTH_ENTRY(UshortToDepth24)
PIXEL_DEPTH_ENTRY(ShortToDepth24)
PIXEL_DEPTH_ENTRY(UintToDepth24)
PIXEL_DEPTH_ENTRY(IntToDepth24)
PIXEL_DEPTH_ENTRY(HalfToDepth24)
PIXEL_DEPTH_ENTRY(FloatToDepth24)
PIXEL_DEPTH_ENTRY(DepthStencilToUshort)
PIXEL_DEPTH_ENTRY(DepthStencilToFloat)

void ConvertFloatDepth(PixelContext*, const PixelImageDescriptor* source,
                       const PixelImageDescriptor* destination, const void*, uint32_t clampFlag) {
    if ((clampFlag & 0xFF) == 1)
        CopyFloatDepth<true>(source, destination, false);
    else
        CopyFloatDepth<false>(source, destination, false);
}

void ConvertFloatDepthStencil(PixelContext*, const PixelImageDescriptor* source,
                              const PixelImageDescriptor* destination, const void*,
                              uint32_t clampFlag) {
    if ((clampFlag & 0xFF) == 1)
        CopyFloatDepth<true>(source, destination, true);
    else
        CopyFloatDepth<false>(source, destination, true);
}

namespace {

// Depth-stencil pixels by the two pixel steps: a 4-byte pixel is one word
// (UNSIGNED_INT_24_8 on the client side, the 24-bit layout inside), an
// 8-byte pixel a float depth and a word whose low byte is the stencil.
// Across packings the depth is converted and the stencil byte carried, so
// each side is written in its own layout and within its own pixels.
template <class NarrowToNarrow, class WideToNarrow, class NarrowToWide, class SecondWord>
void ConvertDepthStencilPixels(const PixelImageDescriptor* source,
                               const PixelImageDescriptor* destination, NarrowToNarrow narrow,
                               WideToNarrow fromWide, NarrowToWide toWide, SecondWord second) {
    const bool wideSource = source->pixelStep >= 8;
    const int32_t words = destination->pixelStep / 4;
    if (words != 1 && words != 2) return;
    ForEachPixel(source, destination, [&](const uint8_t* sp, uint8_t* dp) {
        const uint32_t w0 = Load<uint32_t>(sp);
        if (!wideSource && words == 1) {
            Store<uint32_t>(dp, narrow(w0));
        } else if (wideSource && words == 1) {
            Store<uint32_t>(
                dp, fromWide(pixel_convert::BitsToFloat(w0), Load<uint32_t>(sp + 4) & 0xFF));
        } else if (!wideSource) {
            toWide(w0, dp);
        } else {
            Store<uint32_t>(dp, w0);
            Store<uint32_t>(dp + 4, second(Load<uint32_t>(sp + 4)));
        }
    });
}

}  // namespace

// Client DEPTH_STENCIL pixels into the 24-bit layout or the float layout
// with stencil.
void ConvertDepthStencilToDepth24(PixelContext*, const PixelImageDescriptor* source,
                                  const PixelImageDescriptor* destination, const void*, uint32_t) {
    ConvertDepthStencilPixels(
        source, destination, [](uint32_t w) { return std::rotr(w, 8); },
        [](float depth, uint32_t stencil) { return stencil << 24 | FloatToDepth24(depth); },
        [](uint32_t w, uint8_t* dp) {
            Store<float>(dp, Depth24ToFloat(w >> 8));
            Store<uint32_t>(dp + 4, w & 0xFF);
        },
        [](uint32_t w) { return std::rotr(w, 8); });
}

void ScaleBiasDepthStencil(PixelContext*, const PixelImageDescriptor* source,
                           const PixelImageDescriptor* destination, const void* parameters,
                           uint32_t) {
    const float* block = static_cast<const float*>(parameters);
    const bool wide = destination->pixelStep >= 8;
    ForEachPixel(source, destination, [&](const uint8_t* sp, uint8_t* dp) {
        if (wide) {
            Store<float>(dp, Load<float>(sp) * block[0] + block[4]);
            Store<uint32_t>(dp + 4, Load<uint32_t>(sp + 4));
            return;
        }
        const uint32_t w = Load<uint32_t>(sp);
        float v = Depth24ToFloat(w & 0xFFFFFFu) * block[0] + block[4];
        v = 0.0f > v ? 0.0f : (v < 1.0f ? v : 1.0f);
        Store<uint32_t>(dp, (w & 0xFF000000u) | FloatToDepth24(v));
    });
}

void ConvertDepthStencilWordToDepth24(PixelContext*, const PixelImageDescriptor* source,
                                      const PixelImageDescriptor* destination, const void*,
                                      uint32_t) {
    ForEachPixel(source, destination,
                 [](const uint8_t* sp, uint8_t* dp) { StoreDepth24(dp, Load<uint32_t>(sp) >> 8); });
}

// The internal layouts into client DEPTH_STENCIL pixels, the mirror.
void ConvertDepth24ToDepthStencil(PixelContext*, const PixelImageDescriptor* source,
                                  const PixelImageDescriptor* destination, const void*, uint32_t) {
    ConvertDepthStencilPixels(
        source, destination, [](uint32_t w) { return std::rotl(w, 8); },
        [](float depth, uint32_t stencil) { return FloatToDepth24(depth) << 8 | stencil; },
        [](uint32_t w, uint8_t* dp) {
            Store<float>(dp, Depth24ToFloat(w & kDepthMask));
            Store<uint32_t>(dp + 4, w >> 24);
        },
        [](uint32_t w) { return std::rotl(w, 8); });
}
