#include "gl/pixel/convert/transfer_stages.h"

#include <cstdint>

#include "gl/pixel/convert/conversion_rules.h"
#include "gl/pixel/convert/float_codecs.h"

namespace {

using pixel_convert::ConvertEachPixel;
using pixel_convert::FastRoundDouble;
using pixel_convert::FastRoundSingle;
using pixel_convert::Load;
using pixel_convert::RowAddress;
using pixel_convert::Store;

template <bool kClamp>
void ScaleBiasRows(const PixelImageDescriptor* s, const PixelImageDescriptor* d,
                   const float* block) {
    if (s->height <= 0 || s->width <= 0) return;
    const int32_t floats = s->width * s->pixelStep / 4;
    for (int32_t row = 0; row < s->height; ++row) {
        const uint8_t* sp = RowAddress(s->pixels, s->rowStride, row);
        uint8_t* dp = RowAddress(d->pixels, d->rowStride, row);
        for (int32_t j = 0; j < floats; ++j) {
            float v = Load<float>(sp + 4 * j) * block[j & 3] + block[4 + (j & 3)];
            if constexpr (kClamp) v = 0.0f > v ? 0.0f : (v < 1.0f ? v : 1.0f);
            Store<float>(dp + 4 * j, v);
        }
    }
}

template <class T>
T Bounded(T v, T low, T high) {
    return v < low ? low : (v < high ? v : high);  // NaN takes the upper bound
}

float SignedToFloat(double v) {
    return static_cast<float>(v < -1.0 ? -1.0 : v);
}

// The parameter block of the index stages: GL_INDEX_SHIFT, GL_INDEX_OFFSET.
struct IndexShiftOffset {
    int32_t shift;
    int32_t offset;
};

template <class F>
void EachIndex(const PixelImageDescriptor* s, const PixelImageDescriptor* d, F f) {
    ConvertEachPixel<uint32_t, uint32_t>(s, d, f);
}

}  // namespace

void CopyFloatsClamped(PixelContext*, const PixelImageDescriptor* source,
                       const PixelImageDescriptor* destination, const void*, uint32_t clampFlag) {
    if (source->height <= 0 || source->width <= 0) return;
    const bool clamp = (clampFlag & 0xFF) == 1;
    const int32_t floats = source->width * source->pixelStep / 4;
    for (int32_t row = 0; row < source->height; ++row) {
        const uint8_t* sp = RowAddress(source->pixels, source->rowStride, row);
        uint8_t* dp = RowAddress(destination->pixels, destination->rowStride, row);
        for (int32_t j = 0; j < floats; ++j) {
            float v = Load<float>(sp + 4 * j);
            if (clamp) v = 0.0f > v ? 0.0f : (v < 1.0f ? v : 1.0f);
            Store<float>(dp + 4 * j, v);
        }
    }
}

void IndexShiftLeftOffset(PixelContext*, const PixelImageDescriptor* source,
                          const PixelImageDescriptor* destination, const void* parameters,
                          uint32_t) {
    const auto* p = static_cast<const IndexShiftOffset*>(parameters);
    const uint32_t shift = static_cast<uint32_t>(p->shift) & 31;
    const uint32_t offset = static_cast<uint32_t>(p->offset);
    EachIndex(source, destination, [=](uint32_t v) { return offset + (v << shift); });
}

void IndexShiftRightOffset(PixelContext*, const PixelImageDescriptor* source,
                           const PixelImageDescriptor* destination, const void* parameters,
                           uint32_t) {
    const auto* p = static_cast<const IndexShiftOffset*>(parameters);
    const uint32_t shift = (0u - static_cast<uint32_t>(p->shift)) & 31;
    const uint32_t offset = static_cast<uint32_t>(p->offset);
    EachIndex(source, destination, [=](uint32_t v) { return offset + (v >> shift); });
}

void LookupIndexMap(PixelContext*, const PixelImageDescriptor* source,
                    const PixelImageDescriptor* destination, const void* parameters, uint32_t) {
    const auto* map = static_cast<const PixelMap*>(parameters);
    if (map->size <= 0 || map->entries == nullptr) {
        EachIndex(source, destination, [](uint32_t) { return 0u; });
        return;
    }
    const uint32_t mask = static_cast<uint32_t>(map->size - 1);
    const uint32_t* entries = map->entries;
    EachIndex(source, destination, [=](uint32_t v) { return entries[mask & v]; });
}

void LookupColourMaps(PixelContext*, const PixelImageDescriptor* source,
                      const PixelImageDescriptor* destination, const void* parameters, uint32_t) {
    const auto* maps = static_cast<const PixelMap*>(parameters) + kMapRToR;
    pixel_convert::ForEachPixel(source, destination, [maps](const uint8_t* sp, uint8_t* dp) {
        for (int k = 0; k < 4; ++k) {
            const PixelMap& map = maps[k];
            uint32_t entry = 0;
            if (map.size > 0 && map.entries != nullptr) {
                float v = Load<float>(sp + 4 * k);
                v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN indexes entry 0
                const uint32_t index =
                    FastRoundDouble(static_cast<double>(v) * (map.size - 1)) & 0xFFFF;
                entry = map.entries[index];
            }
            Store<uint32_t>(dp + 4 * k, entry);
        }
    });
}

void WriteStencilMasked(PixelContext*, const PixelImageDescriptor* source,
                        const PixelImageDescriptor* destination, const void* parameters, uint32_t) {
    const uint8_t m = *static_cast<const uint8_t*>(parameters);
    pixel_convert::ForEachPixel(source, destination, [m](const uint8_t* sp, uint8_t* dp) {
        *dp = static_cast<uint8_t>((*sp & m) | (*dp & ~m));
    });
}

void CopyFirstBytes(PixelContext*, const PixelImageDescriptor* source,
                    const PixelImageDescriptor* destination, const void*, uint32_t) {
    pixel_convert::ForEachPixel(source, destination,
                                [](const uint8_t* sp, uint8_t* dp) { *dp = *sp; });
}

#define PIXEL_COMPONENT_KERNEL(name, S, D, expression)                          \
    void name(PixelContext*, const PixelImageDescriptor* source,                \
              const PixelImageDescriptor* destination, const void*, uint32_t) { \
        ConvertEachPixel<S, D>(source, destination,                             \
                               [](S v) { return static_cast<D>(expression); }); \
    }

PIXEL_COMPONENT_KERNEL(ComponentByteToUshort, int8_t, uint16_t, v < 0 ? 0 : v * 514 + 257)
PIXEL_COMPONENT_KERNEL(ComponentUbyteToUshort, uint8_t, uint16_t, v * 257)
PIXEL_COMPONENT_KERNEL(ComponentShortToUshort, int16_t, uint16_t, v < 0 ? 0 : v * 2 + 1)
PIXEL_COMPONENT_KERNEL(ComponentIntToUshort, int32_t, uint16_t, v < 0 ? 0 : v >> 15)
PIXEL_COMPONENT_KERNEL(ComponentUintToUshort, uint32_t, uint16_t, v >> 16)
PIXEL_COMPONENT_KERNEL(ComponentHalfToUshort, uint16_t, uint16_t,
                       FastRoundSingle(Bounded(DecodeFloat16ToSingle(v), 0.0f, 1.0f) * 65535.0f))
PIXEL_COMPONENT_KERNEL(ComponentFloatToUshort, float, uint16_t,
                       FastRoundSingle(Bounded(v, 0.0f, 1.0f) * 65535.0f))

PIXEL_COMPONENT_KERNEL(ComponentUshortToByte, uint16_t, int8_t, v >> 9)
PIXEL_COMPONENT_KERNEL(ComponentUshortToUbyte, uint16_t, uint8_t, v >> 8)
PIXEL_COMPONENT_KERNEL(ComponentUshortToShort, uint16_t, int16_t, v >> 1)
PIXEL_COMPONENT_KERNEL(ComponentUshortToInt, uint16_t, int32_t, (uint32_t{v} * 65537u) >> 1)
PIXEL_COMPONENT_KERNEL(ComponentUshortToUint, uint16_t, uint32_t, uint32_t{v} * 65537u)
PIXEL_COMPONENT_KERNEL(ComponentUshortToHalf, uint16_t, uint16_t,
                       EncodeFloat16Bits(pixel_convert::FloatBits(static_cast<float>(v*(1.0 /
                                                                                        65535.0)))))
PIXEL_COMPONENT_KERNEL(ComponentUshortToFloat, uint16_t, float, v*(1.0 / 65535.0))

PIXEL_COMPONENT_KERNEL(ComponentByteToFloat, int8_t, float, SignedToFloat(v*(1.0 / 127.0)))
PIXEL_COMPONENT_KERNEL(ComponentUbyteToFloat, uint8_t, float, v*(1.0 / 255.0))
PIXEL_COMPONENT_KERNEL(ComponentShortToFloat, int16_t, float, SignedToFloat(v*(1.0 / 32767.0)))
PIXEL_COMPONENT_KERNEL(ComponentIntToFloat, int32_t, float, SignedToFloat(v*(1.0 / 2147483647.0)))
PIXEL_COMPONENT_KERNEL(ComponentUintToFloat, uint32_t, float, v*(1.0 / 4294967295.0))
PIXEL_COMPONENT_KERNEL(ComponentHalfToFloat, uint16_t, float, DecodeFloat16ToSingle(v))

PIXEL_COMPONENT_KERNEL(ComponentFloatToByte, float, int8_t,
                       FastRoundSingle(Bounded(v, -1.0f, 1.0f) * 127.0f))
PIXEL_COMPONENT_KERNEL(ComponentFloatToUbyte, float, uint8_t,
                       FastRoundSingle(Bounded(v, 0.0f, 1.0f) * 255.0f))
PIXEL_COMPONENT_KERNEL(ComponentFloatToShort, float, int16_t,
                       FastRoundSingle(Bounded(v, -1.0f, 1.0f) * 32767.0f))
PIXEL_COMPONENT_KERNEL(ComponentFloatToInt, float, int32_t,
                       FastRoundDouble(Bounded(double{v}, -1.0, 1.0) * 2147483647.0))
PIXEL_COMPONENT_KERNEL(ComponentFloatToUint, float, uint32_t,
                       FastRoundDouble(Bounded(double{v}, 0.0, 1.0) * 4294967295.0))
PIXEL_COMPONENT_KERNEL(ComponentFloatToHalf, float, uint16_t,
                       EncodeFloat16Bits(pixel_convert::FloatBits(v)))

void ScaleBiasFloats(PixelContext*, const PixelImageDescriptor* source,
                     const PixelImageDescriptor* destination, const void* parameters, uint32_t) {
    ScaleBiasRows<false>(source, destination, static_cast<const float*>(parameters));
}

void ScaleBiasClampFloats(PixelContext*, const PixelImageDescriptor* source,
                          const PixelImageDescriptor* destination, const void* parameters,
                          uint32_t) {
    ScaleBiasRows<true>(source, destination, static_cast<const float*>(parameters));
}

const PixelConversionKernel ComponentsToUshort[8] = {
    ComponentByteToUshort, ComponentUbyteToUshort, ComponentShortToUshort, CopyPixelRows,
    ComponentIntToUshort,  ComponentUintToUshort,  ComponentHalfToUshort,  ComponentFloatToUshort,
};
const PixelConversionKernel ComponentsFromUshort[8] = {
    ComponentUshortToByte, ComponentUshortToUbyte, ComponentUshortToShort, CopyPixelRows,
    ComponentUshortToInt,  ComponentUshortToUint,  ComponentUshortToHalf,  ComponentUshortToFloat,
};
const PixelConversionKernel ComponentsToFloat[8] = {
    ComponentByteToFloat, ComponentUbyteToFloat, ComponentShortToFloat, ComponentUshortToFloat,
    ComponentIntToFloat,  ComponentUintToFloat,  ComponentHalfToFloat,  CopyPixelRows,
};
const PixelConversionKernel ComponentsFromFloat[8] = {
    ComponentFloatToByte, ComponentFloatToUbyte, ComponentFloatToShort, ComponentFloatToUshort,
    ComponentFloatToInt,  ComponentFloatToUint,  ComponentFloatToHalf,  CopyPixelRows,
};
