// Colour-index, bitmap, byte-swap and half-float index kernels.
#include <cmath>

#include "dri/copy_memory.h"
#include "gl/pixel/convert/conversion_kernels.h"
#include "gl/pixel/convert/float_codecs.h"
#include "gl/pixel/convert/kernel_frame.h"
#include "gl/pixel/convert/normalised_kernels.h"
#include "gl/pixel/format_tokens.h"

using pixel_convert::ConvertEachPixel;
using pixel_convert::Load;
using pixel_convert::RowAddress;
using pixel_convert::Store;

namespace {

// A float truncated toward zero into an integer of N bits (64 or 32); out of
// that range, or NaN, gives 0.
template <class I>
I TruncateIndex(float v) {
    constexpr float kLimit = static_cast<float>(sizeof(I) == 8 ? 0x1p63 : 0x1p31);
    if (!(v > -kLimit && v < kLimit)) return 0;
    return static_cast<I>(v);
}

#define PIXEL_INDEX_KERNEL(name, S, D, expression)                              \
    void name(PixelContext*, const PixelImageDescriptor* source,                \
              const PixelImageDescriptor* destination, const void*, uint32_t) { \
        ConvertEachPixel<S, D>(source, destination,                             \
                               [](S v) { return static_cast<D>(expression); }); \
    }

}  // namespace

PIXEL_INDEX_KERNEL(ConvertColorIndexByteToUint, int8_t, uint32_t, static_cast<int32_t>(v))
PIXEL_INDEX_KERNEL(ConvertColorIndexShortToUint, int16_t, uint32_t, static_cast<int32_t>(v))
PIXEL_INDEX_KERNEL(ConvertColorIndexUbyteToUint, uint8_t, uint32_t, v)
PIXEL_INDEX_KERNEL(ConvertColorIndexUshortToUint, uint16_t, uint32_t, v)
PIXEL_INDEX_KERNEL(ConvertColorIndexFloatToUint, float, uint32_t, TruncateIndex<int64_t>(v))
PIXEL_INDEX_KERNEL(ConvertColorIndexFloatToUbyte, float, uint8_t, TruncateIndex<int32_t>(v))
PIXEL_INDEX_KERNEL(ConvertColorIndexUintToUbyte, uint32_t, uint8_t, v)
PIXEL_INDEX_KERNEL(ConvertColorIndexUshortToUbyte, uint16_t, uint8_t, v)
PIXEL_INDEX_KERNEL(ConvertColorIndexUbyteToUshort, uint8_t, uint16_t, v)
PIXEL_INDEX_KERNEL(ConvertColorIndexUbyteToByte, uint8_t, int8_t, v & 0x7F)
PIXEL_INDEX_KERNEL(ConvertColorIndexUbyteToFloat, uint8_t, float, v)
PIXEL_INDEX_KERNEL(ConvertColorIndexUintToByte, uint32_t, int8_t, v & 0x7F)
PIXEL_INDEX_KERNEL(ConvertColorIndexUintToShort, uint32_t, int16_t, v & 0x7FFF)
PIXEL_INDEX_KERNEL(ConvertColorIndexUintToUshort, uint32_t, uint16_t, v)
PIXEL_INDEX_KERNEL(ConvertColorIndexUintToInt, uint32_t, int32_t, v & 0x7FFFFFFF)
PIXEL_INDEX_KERNEL(ConvertColorIndexUintToFloat, uint32_t, float, v)

// Half-float index and stencil values: the value narrowed to single
// precision, then to half by truncation.
PIXEL_INDEX_KERNEL(ConvertUInt8ToFloat16, uint8_t, uint16_t,
                   EncodeFloat16Bits(pixel_convert::FloatBits(static_cast<float>(v))))
PIXEL_INDEX_KERNEL(ConvertUInt32ToFloat16, uint32_t, uint16_t,
                   EncodeFloat16Bits(pixel_convert::FloatBits(static_cast<float>(v))))
// Truncated toward zero (64-bit, low 32 bits kept; 32-bit, low 8 bits kept);
// infinities and NaN give 0.
PIXEL_INDEX_KERNEL(ConvertFloat16ToUInt32, uint16_t, uint32_t,
                   TruncateIndex<int64_t>(DecodeFloat16ToSingle(v)))
PIXEL_INDEX_KERNEL(ConvertFloat16ToUInt8, uint16_t, uint8_t,
                   TruncateIndex<int32_t>(DecodeFloat16ToSingle(v)))

// Four float components from the I_TO_R, I_TO_G, I_TO_B and I_TO_A maps,
// each indexed by the 32-bit index masked by its size minus one.
void ConvertColorIndexToRgbaFloat(PixelContext* context, const PixelImageDescriptor* source,
                                  const PixelImageDescriptor* destination, const void*, uint32_t) {
    if (source->height <= 0) return;
    const PixelMap* maps = &context->maps[kMapIToR];
    for (int32_t row = 0; row < source->height; ++row) {
        const uint8_t* sp = RowAddress(source->pixels, source->rowStride, row);
        uint8_t* dp = RowAddress(destination->pixels, destination->rowStride, row);
        for (int32_t x = 0; x < source->width;
             ++x, sp += source->pixelStep, dp += destination->pixelStep) {
            const uint32_t index = Load<uint32_t>(sp);
            for (int c = 0; c < 4; ++c) {
                const PixelMap& map = maps[c];
                // An empty map (its allocation failed) gives 0.
                const uint32_t entry =
                    map.size > 0 ? map.entries[index & static_cast<uint32_t>(map.size - 1)] : 0;
                Store<uint32_t>(dp + 4 * c, entry);
            }
        }
    }
}

namespace {

uint8_t ReverseBits(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

const PixelStoreState& StoreInForce(const PixelContext* context) {
    static const PixelStoreState kNone{};
    return context->current != nullptr ? *context->current : kNone;
}

// Bits to indices 0 and 1, the row's first pixel at bit skipPixels mod 8 in
// the order the store's lsbFirst chooses.
template <class D>
void UnpackBitmap(const PixelContext* context, const PixelImageDescriptor* s,
                  const PixelImageDescriptor* d) {
    if (s->height <= 0) return;
    const PixelStoreState& store = StoreInForce(context);
    const int skip = store.skipPixels & 7;
    const bool reverse = store.lsbFirst == 0;
    for (int32_t row = 0; row < s->height; ++row) {
        const uint8_t* sp = RowAddress(s->pixels, s->rowStride, row);
        uint8_t* dp = RowAddress(d->pixels, d->rowStride, row);
        int32_t remaining = s->width;
        int available = 8 - skip;
        uint32_t bits = 0;
        if (remaining > 0) bits = static_cast<uint32_t>(reverse ? ReverseBits(*sp) : *sp) >> skip;
        while (remaining > 0) {
            const int n = remaining < available ? remaining : available;
            for (int i = 0; i < n; ++i, dp += d->pixelStep, bits >>= 1)
                Store<D>(dp, static_cast<D>(bits & 1));
            remaining -= n;
            if (remaining > 0) {
                sp += s->pixelStep;
                bits = reverse ? ReverseBits(*sp) : *sp;
                available = 8;
            }
        }
    }
}

// The low bit of every index into the bitmap; bits of the destination bytes
// that hold no pixel of the row keep their values.
template <class S>
void PackBitmap(const PixelContext* context, const PixelImageDescriptor* s,
                const PixelImageDescriptor* d) {
    if (s->height <= 0) return;
    const PixelStoreState& store = StoreInForce(context);
    const int first = 8 - (store.skipPixels & 7);  // pixels the first byte holds
    const bool reverse = store.lsbFirst != 0;
    auto in = [&](uint8_t b) { return reverse ? ReverseBits(b) : b; };
    for (int32_t row = 0; row < s->height; ++row) {
        const uint8_t* sp = RowAddress(s->pixels, s->rowStride, row);
        uint8_t* dp = RowAddress(d->pixels, d->rowStride, row);
        int32_t remaining = s->width;
        if (remaining <= 0) continue;
        // t collects the byte from its most significant (first) bit down.
        uint32_t t = static_cast<uint32_t>(in(*dp)) >> first;
        int room = first;
        while (remaining > 0) {
            const int n = remaining < room ? remaining : room;
            for (int i = 0; i < n; ++i, sp += s->pixelStep) t = t << 1 | (Load<S>(sp) & 1);
            remaining -= n;
            if (n < room) {
                const int after = room - n;
                t = t << after | (in(*dp) & ((1u << after) - 1));
            }
            *dp = in(static_cast<uint8_t>(t));
            if (remaining > 0) {
                dp += d->pixelStep;
                t = 0;
                room = 8;
            }
        }
    }
}

}  // namespace

void ConvertColorIndexBitmapToUint(PixelContext* context, const PixelImageDescriptor* source,
                                   const PixelImageDescriptor* destination, const void*, uint32_t) {
    UnpackBitmap<uint32_t>(context, source, destination);
}
void ConvertColorIndexBitmapToUbyte(PixelContext* context, const PixelImageDescriptor* source,
                                    const PixelImageDescriptor* destination, const void*,
                                    uint32_t) {
    UnpackBitmap<uint8_t>(context, source, destination);
}
void ConvertColorIndexUintToBitmap(PixelContext* context, const PixelImageDescriptor* source,
                                   const PixelImageDescriptor* destination, const void*, uint32_t) {
    PackBitmap<uint32_t>(context, source, destination);
}
void ConvertColorIndexUbyteToBitmap(PixelContext* context, const PixelImageDescriptor* source,
                                    const PixelImageDescriptor* destination, const void*,
                                    uint32_t) {
    PackBitmap<uint8_t>(context, source, destination);
}

namespace {

// Every unit of U bytes reversed; the row is walked as width x c units with
// c = destination step / unit size.
template <class U>
void SwapUnits(const PixelImageDescriptor* s, const PixelImageDescriptor* d) {
    if (s->height <= 0) return;
    const int32_t c = d->pixelStep / static_cast<int32_t>(sizeof(U));
    if (c <= 0) return;
    const int32_t sStep = s->pixelStep / c;
    const int32_t dStep = d->pixelStep / c;
    const int32_t units = s->width * c;
    for (int32_t row = 0; row < s->height; ++row) {
        const uint8_t* sp = RowAddress(s->pixels, s->rowStride, row);
        uint8_t* dp = RowAddress(d->pixels, d->rowStride, row);
        for (int32_t i = 0; i < units; ++i, sp += sStep, dp += dStep) {
            U v = Load<U>(sp);
            if constexpr (sizeof(U) == 2)
                v = __builtin_bswap16(v);
            else
                v = __builtin_bswap32(v);
            Store<U>(dp, v);
        }
    }
}

}  // namespace

void SwapBytes16(PixelContext*, const PixelImageDescriptor* source,
                 const PixelImageDescriptor* destination, const void*, uint32_t) {
    SwapUnits<uint16_t>(source, destination);
}
void SwapBytes32(PixelContext*, const PixelImageDescriptor* source,
                 const PixelImageDescriptor* destination, const void*, uint32_t) {
    SwapUnits<uint32_t>(source, destination);
}
// Each of the two words of an 8-byte pixel reversed once.
void SwapBytes32Pairs(PixelContext*, const PixelImageDescriptor* source,
                      const PixelImageDescriptor* destination, const void*, uint32_t) {
    SwapUnits<uint32_t>(source, destination);
}

const PixelConversionKernel SwapKernelTable[28] = {
    nullptr,     nullptr,     SwapBytes16, SwapBytes16,      SwapBytes32, SwapBytes32, SwapBytes16,
    SwapBytes32, nullptr,     nullptr,     SwapBytes16,      SwapBytes16, SwapBytes16, SwapBytes32,
    SwapBytes32, nullptr,     SwapBytes16, SwapBytes16,      SwapBytes16, SwapBytes32, SwapBytes32,
    SwapBytes32, SwapBytes32, SwapBytes32, SwapBytes32Pairs, nullptr,     nullptr,     nullptr,
};

// One-component half-float rows with nothing to change are copied bit for
// bit (NaN payloads included); anything else converts.
void ConvertFloat16ToFloat16Copy(PixelContext* context, const PixelImageDescriptor* source,
                                 const PixelImageDescriptor* destination, const void* parameters,
                                 uint32_t clampFlag) {
    const ConversionParams& r = *static_cast<const ConversionParams*>(parameters);
    if ((clampFlag & 0xFF) != 0 || destination->srgbEncode != 0 || r.sourceCount != 1 ||
        r.destinationCount != 1 || r.destinationSlot[0] != r.sourceSlot[0] ||
        destination->pixelStep != source->pixelStep ||
        destination->rowStride != source->rowStride) {
        ConvertFloat16ToFloat16(context, source, destination, parameters, clampFlag);
        return;
    }
    if (source->height <= 0 || source->width <= 0) return;
    const size_t rowBytes = static_cast<size_t>(source->width) * source->pixelStep;
    for (int32_t row = 0; row < source->height; ++row) {
        CopyMemory(RowAddress(destination->pixels, destination->rowStride, row),
                   RowAddress(source->pixels, source->rowStride, row), rowBytes);
    }
}
