// The frame of the normalised conversion kernels: each kernel is one source
// decoder, one variant step, one clamp step and one destination encoder
// fixed in NormalisedKernel, so the pixel loop holds no choice of format.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "gl/pixel/convert/conversion_pipeline.h"
#include "gl/pixel/convert/conversion_rules.h"
#include "gl/pixel/convert/float_codecs.h"
#include "gl/pixel/convert/shared_exponent.h"

namespace pixel_convert {

// ---- Source decoders: fill the working colour from one source pixel. ----

// Components of one element type stored one after another, component i into
// the slot its record names, the last component first.
template <class T, class F>
PIXEL_INLINE void ScatterComponents(const uint8_t* p, const ConversionParams& r, double* w,
                                    F decode) {
    switch (r.sourceCount) {
        case 4:
            w[r.sourceSlot[3]] = decode(Load<T>(p + 3 * sizeof(T)));
            [[fallthrough]];
        case 3:
            w[r.sourceSlot[2]] = decode(Load<T>(p + 2 * sizeof(T)));
            [[fallthrough]];
        case 2:
            w[r.sourceSlot[1]] = decode(Load<T>(p + sizeof(T)));
            [[fallthrough]];
        case 1:
            w[r.sourceSlot[0]] = decode(Load<T>(p));
            break;
        default:
            break;
    }
}

inline double RaiseToMinusOne(double v) {
    return v >= -1.0 ? v : -1.0;
}

// A decoder of one element type: each component converted by Value.
template <class T, double (*F)(T)>
struct ElementDecoder {
    using Element = T;
    static double Value(T x) { return F(x); }
    PIXEL_INLINE static void Decode(const uint8_t* p, const ConversionParams& r, double* w) {
        ScatterComponents<T>(p, r, w, [](T x) { return F(x); });
    }
};

inline double UNorm8Value(uint8_t x) {
    return x * 0x1.0101010101010p-8;
}
inline double UNorm16Value(uint16_t x) {
    return x * 0x1.0001000100010p-16;
}
// The scale is 4294965000, not 2^32 - 1: the largest element reads as
// 1.0000005343466127.
inline double UNorm32Value(uint32_t x) {
    return x * 0x1.000008f800507p-32;
}
inline double SNorm8Value(int8_t x) {
    return RaiseToMinusOne(x * 0x1.0204081020408p-7);
}
inline double SNorm16Value(int16_t x) {
    return RaiseToMinusOne(x * 0x1.0002000400080p-15);
}
inline double SNorm32Value(int32_t x) {
    return RaiseToMinusOne(x * 0x1.0000000200000p-31);
}
inline double Float32Value(float x) {
    return x;
}
inline double Float16Value(uint16_t x) {
    return DecodeFloat16(x);
}

using DecodeUNorm8 = ElementDecoder<uint8_t, UNorm8Value>;
using DecodeUNorm16 = ElementDecoder<uint16_t, UNorm16Value>;
using DecodeUNorm32 = ElementDecoder<uint32_t, UNorm32Value>;
using DecodeSNorm8 = ElementDecoder<int8_t, SNorm8Value>;
using DecodeSNorm16 = ElementDecoder<int16_t, SNorm16Value>;
using DecodeSNorm32 = ElementDecoder<int32_t, SNorm32Value>;
using DecodeFloat32 = ElementDecoder<float, Float32Value>;
using DecodeFloat16Components = ElementDecoder<uint16_t, Float16Value>;

// One packed field: the low bits of the word by the field's maximum,
// divided by that maximum in single precision. Every maximum is 2^b - 1, so
// the word moves on to the next field by a shift of b bits.
PIXEL_INLINE void DecodeField(uint32_t& v, const ConversionParams& r, int i, double* w) {
    uint32_t m = r.sourceMax[i];
    w[r.sourceSlot[i]] = static_cast<float>(v & m) / static_cast<float>(m);
    v >>= std::bit_width(m);
}

// Four fields in a 16- or 32-bit word: fields 3, 2, 1 always, field 0 (the
// most significant) only when the record has four components.
template <class W>
struct DecodePackedFourFields {
    PIXEL_INLINE static void Decode(const uint8_t* p, const ConversionParams& r, double* w) {
        uint32_t v = Load<W>(p);
        DecodeField(v, r, 3, w);
        DecodeField(v, r, 2, w);
        DecodeField(v, r, 1, w);
        if (r.sourceCount > 3) DecodeField(v, r, 0, w);
    }
};
// Three fields in a 16- or 8-bit word, whatever the component count.
template <class W>
struct DecodePackedThreeFields {
    PIXEL_INLINE static void Decode(const uint8_t* p, const ConversionParams& r, double* w) {
        uint32_t v = Load<W>(p);
        DecodeField(v, r, 2, w);
        DecodeField(v, r, 1, w);
        DecodeField(v, r, 0, w);
    }
};
using DecodePacked16 = DecodePackedFourFields<uint16_t>;
using DecodePacked32 = DecodePackedFourFields<uint32_t>;
using DecodePacked16ThreeFields = DecodePackedThreeFields<uint16_t>;
using DecodePacked8ThreeFields = DecodePackedThreeFields<uint8_t>;

// Two 11-bit and one 10-bit unsigned small floats, the lowest field first.
struct DecodeR11G11B10F {
    PIXEL_INLINE static void Decode(const uint8_t* p, const ConversionParams& r, double* w) {
        uint32_t v = Load<uint32_t>(p);
        w[r.sourceSlot[2]] = DecodeSmallFloat<6>((v & r.sourceMax[2]) & 0xFFFF);
        v /= static_cast<uint32_t>(r.sourceMax[2]) + 1;
        w[r.sourceSlot[1]] = DecodeSmallFloat<6>((v & r.sourceMax[1]) & 0xFFFF);
        v /= static_cast<uint32_t>(r.sourceMax[1]) + 1;
        w[r.sourceSlot[0]] = DecodeSmallFloat<5>((v & r.sourceMax[0]) & 0xFFFF);
    }
};

// Three 9-bit mantissas times 2^(E - 24), each product exact in single
// precision.
struct DecodeRGB9E5 {
    PIXEL_INLINE static void Decode(const uint8_t* p, const ConversionParams& r, double* w) {
        uint32_t v = Load<uint32_t>(p);
        float scale = SharedExponentScale(v >> 27);
        w[r.sourceSlot[2]] = static_cast<float>(v & 0x1FF) * scale;
        w[r.sourceSlot[1]] = static_cast<float>((v >> 9) & 0x1FF) * scale;
        w[r.sourceSlot[0]] = static_cast<float>((v >> 18) & 0x1FF) * scale;
    }
};

// ---- Destination encoders: write one destination pixel. ----

template <class T, class F>
PIXEL_INLINE void GatherComponents(uint8_t* p, const ConversionParams& r, const double* w,
                                   F encode) {
    switch (r.destinationCount) {
        case 4:
            Store<T>(p + 3 * sizeof(T), encode(w[r.destinationSlot[3]]));
            [[fallthrough]];
        case 3:
            Store<T>(p + 2 * sizeof(T), encode(w[r.destinationSlot[2]]));
            [[fallthrough]];
        case 2:
            Store<T>(p + sizeof(T), encode(w[r.destinationSlot[1]]));
            [[fallthrough]];
        case 1:
            Store<T>(p, encode(w[r.destinationSlot[0]]));
            break;
        default:
            break;
    }
}

// Unsigned normalised elements of 8 or 16 bits: single precision, 0 below 0,
// the top code at 1 and above and for NaN.
template <class T, int kScale>
inline T EncodeUNormSingle(double x) {
    float f = static_cast<float>(x);
    float t = 0.0f > f ? 0.0f : (f < 1.0f ? f * static_cast<float>(kScale) : kScale);
    return static_cast<T>(FastRoundSingle(t));
}
// Signed normalised elements of 8 or 16 bits: -kScale below -1, so the most
// negative code is never written.
template <class T, int kScale>
inline T EncodeSNormSingle(double x) {
    float f = static_cast<float>(x);
    float t = -1.0f > f ? -static_cast<float>(kScale)
                        : (f < 1.0f ? f * static_cast<float>(kScale) : kScale);
    return static_cast<T>(FastRoundSingle(t));
}

// The unsigned 32-bit scale is 4294965000 in both directions.
inline uint32_t UNorm32Element(double x) {
    return FastRoundDouble(0.0 > x ? 0.0 : (x < 1.0 ? x * 4294965000.0 : 4294965000.0));
}
inline uint32_t SNorm32Element(double x) {
    return FastRoundDouble(-1.0 > x ? -2147483647.0 : (x < 1.0 ? x * 2147483647.0 : 2147483647.0));
}
// A NaN is always stored quiet: the conversions through double quieten a
// signalling NaN, but an optimiser may fold them away in the element loops.
inline float Float32Element(double x) {
    const float f = static_cast<float>(x);
    return f != f ? std::bit_cast<float>(std::bit_cast<uint32_t>(f) | 0x00400000u) : f;
}
inline uint16_t Float16Element(double x) {
    return EncodeFloat16(x);
}

// An encoder of one element type: each component converted by Element.
template <class T, T (*F)(double)>
struct ElementEncoder {
    using Element = T;
    static T Value(double x) { return F(x); }
    PIXEL_INLINE static void Encode(uint8_t* p, const ConversionParams& r, const double* w) {
        GatherComponents<T>(p, r, w, [](double x) { return F(x); });
    }
};

using EncodeUNorm8 = ElementEncoder<uint8_t, EncodeUNormSingle<uint8_t, 255>>;
using EncodeUNorm16 = ElementEncoder<uint16_t, EncodeUNormSingle<uint16_t, 65535>>;
using EncodeSNorm8 = ElementEncoder<int8_t, EncodeSNormSingle<int8_t, 127>>;
using EncodeSNorm16 = ElementEncoder<int16_t, EncodeSNormSingle<int16_t, 32767>>;
using EncodeUNorm32 = ElementEncoder<uint32_t, UNorm32Element>;
using EncodeSNorm32 = ElementEncoder<uint32_t, SNorm32Element>;
using EncodeFloat32 = ElementEncoder<float, Float32Element>;
using EncodeFloat16Components = ElementEncoder<uint16_t, Float16Element>;

// Packed fields of unsigned normalised values, field 0 the most significant;
// the channels are already within [0, 1].
template <class W, int kFields>
struct EncodePackedFields {
    PIXEL_INLINE static void Encode(uint8_t* p, const ConversionParams& r, const double* w) {
        uint32_t acc = FastRoundDouble(r.destinationMax[0] * w[r.destinationSlot[0]]) & 0xFFF;
        for (int j = 1; j < kFields; ++j) {
            uint32_t m = r.destinationMax[j];
            uint32_t v = FastRoundDouble(m * w[r.destinationSlot[j]]) & 0xFFF;
            acc = (acc << std::bit_width(m)) | v;
        }
        Store<W>(p, static_cast<W>(acc));
    }
};
using EncodePacked16 = EncodePackedFields<uint16_t, 4>;
using EncodePacked32 = EncodePackedFields<uint32_t, 4>;
using EncodePacked16ThreeFields = EncodePackedFields<uint16_t, 3>;
using EncodePacked8ThreeFields = EncodePackedFields<uint8_t, 3>;

// Component 0 takes the 10-bit encoder, components 1 and 2 the 11-bit one;
// the maxima only give the multipliers.
struct EncodeR11G11B10F {
    static constexpr bool kThreeValueWord = true;
    PIXEL_INLINE static uint32_t Word(double c0, double c1, double c2, const ConversionParams& r) {
        uint32_t word = EncodeSmallFloat<5>(c0);
        word = word * (static_cast<uint32_t>(r.destinationMax[1]) + 1) | EncodeSmallFloat<6>(c1);
        return word * (static_cast<uint32_t>(r.destinationMax[2]) + 1) | EncodeSmallFloat<6>(c2);
    }
    PIXEL_INLINE static void Encode(uint8_t* p, const ConversionParams& r, const double* w) {
        Store<uint32_t>(
            p, Word(w[r.destinationSlot[0]], w[r.destinationSlot[1]], w[r.destinationSlot[2]], r));
    }
};
struct EncodeRGB9E5Word {
    static constexpr bool kThreeValueWord = true;
    PIXEL_INLINE static uint32_t Word(double c0, double c1, double c2, const ConversionParams&) {
        return EncodeRGB9E5(static_cast<float>(c0), static_cast<float>(c1), static_cast<float>(c2));
    }
    PIXEL_INLINE static void Encode(uint8_t* p, const ConversionParams& r, const double* w) {
        Store<uint32_t>(
            p, Word(w[r.destinationSlot[0]], w[r.destinationSlot[1]], w[r.destinationSlot[2]], r));
    }
};

// ---- Table-driven sRGB encoding. ----

// The sRGB encoding of every value f / m of a packed field of maximum
// m = 2^b - 1 (b up to 10), f / m divided in single precision as the packed
// decoders divide; null for other maxima.
const double* SrgbTable(uint32_t maximum);
// The sRGB encoding of every 8-bit component value k x (1/255).
const double* SrgbUNorm8Table();

// Decoders whose values come from a small set decode the sRGB-encoded
// values straight from the tables: the same numbers as pow gives.
template <class D>
struct SrgbTableDecoder {
    static constexpr bool kAvailable = false;
};
template <>
struct SrgbTableDecoder<DecodeUNorm8> {
    static constexpr bool kAvailable = true;
    PIXEL_INLINE static void Decode(const uint8_t* p, const ConversionParams& r, double* w) {
        const double* t = SrgbUNorm8Table();
        ScatterComponents<uint8_t>(p, r, w, [t](uint8_t x) { return t[x]; });
    }
};
PIXEL_INLINE void DecodeFieldSrgb(uint32_t& v, const ConversionParams& r, int i, double* w) {
    const uint32_t m = r.sourceMax[i];
    const uint32_t f = v & m;
    const double* t = SrgbTable(m);
    w[r.sourceSlot[i]] =
        t != nullptr ? t[f] : EncodeSrgb(static_cast<float>(f) / static_cast<float>(m));
    v >>= std::bit_width(m);
}
template <class W>
struct SrgbTableDecoder<DecodePackedFourFields<W>> {
    static constexpr bool kAvailable = true;
    PIXEL_INLINE static void Decode(const uint8_t* p, const ConversionParams& r, double* w) {
        uint32_t v = Load<W>(p);
        DecodeFieldSrgb(v, r, 3, w);
        DecodeFieldSrgb(v, r, 2, w);
        DecodeFieldSrgb(v, r, 1, w);
        if (r.sourceCount > 3) DecodeFieldSrgb(v, r, 0, w);
    }
};
template <class W>
struct SrgbTableDecoder<DecodePackedThreeFields<W>> {
    static constexpr bool kAvailable = true;
    PIXEL_INLINE static void Decode(const uint8_t* p, const ConversionParams& r, double* w) {
        uint32_t v = Load<W>(p);
        DecodeFieldSrgb(v, r, 2, w);
        DecodeFieldSrgb(v, r, 1, w);
        DecodeFieldSrgb(v, r, 0, w);
    }
};

// ---- The frame. ----

enum class Variant { None, Luminance, Replicate };
enum class ClampStep { Never, Flag, Always };

template <class D, Variant V, class E, bool kClamp, bool kSrgb>
void ConvertRows(const PixelImageDescriptor& s, const PixelImageDescriptor& d,
                 const ConversionParams& record) {
    // A local copy: stores to the destination bytes cannot change it, so
    // its words stay in registers.
    const ConversionParams r = record;
    const int32_t width = s.width;
    const ptrdiff_t sStep = s.pixelStep;
    const ptrdiff_t dStep = d.pixelStep;
    for (int32_t row = 0; row < s.height; ++row) {
        const uint8_t* sp = RowAddress(s.pixels, s.rowStride, row);
        uint8_t* dp = RowAddress(d.pixels, d.rowStride, row);
        for (int32_t x = 0; x < width; ++x, sp += sStep, dp += dStep) {
            double w[4] = {0.0, 0.0, 0.0, 1.0};
            D::Decode(sp, r, w);
            if constexpr (V == Variant::Luminance) w[0] = (w[0] + w[1]) + w[2];
            if constexpr (V == Variant::Replicate) w[1] = w[2] = w[0];
            if constexpr (kClamp) {
                for (double& c : w) c = Clamp01(c);
            }
            if constexpr (kSrgb && V != Variant::Luminance && SrgbTableDecoder<D>::kAvailable) {
                // These values lie in [0, 1]: the clamp left them as they were.
                double e[4] = {0.0, 0.0, 0.0, 1.0};
                SrgbTableDecoder<D>::Decode(sp, r, e);
                if constexpr (V == Variant::Replicate) e[1] = e[2] = e[0];
                w[0] = e[0];
                w[1] = e[1];
                w[2] = e[2];
            } else if constexpr (kSrgb) {
                for (int c = 0; c < 3; ++c) w[c] = EncodeSrgb(w[c]);
            }
            E::Encode(dp, r, w);
        }
    }
}

// Byte reorders. Between 8-bit components and 8-bit packed fields (and
// between 16-bit components) every value passes the decoder and encoder
// unchanged, so without sRGB encoding such a kernel only moves units. The
// record gives for every destination unit the source unit it takes, or the
// preset 0 (colour) or full code (alpha) of a slot no source unit fills.
enum class UnitSource { kElements, kPacked32Bytes };

bool PlanUnitReorder(const ConversionParams& r, UnitSource source, bool packedDestination,
                     bool replicate, int8_t pick[4], int* count);
template <class U>
void ReorderUnits(const PixelImageDescriptor& s, const PixelImageDescriptor& d,
                  const int8_t pick[4], int count);
extern template void ReorderUnits<uint8_t>(const PixelImageDescriptor&, const PixelImageDescriptor&,
                                           const int8_t[4], int);
extern template void ReorderUnits<uint16_t>(const PixelImageDescriptor&,
                                            const PixelImageDescriptor&, const int8_t[4], int);

// Returns false when the kernel or its record is not a pure reorder; the
// general loop then runs.
template <class D, Variant V, class E>
bool ReorderBytes(const PixelImageDescriptor& s, const PixelImageDescriptor& d,
                  const ConversionParams& r) {
    constexpr bool kByteSource =
        std::is_same_v<D, DecodeUNorm8> || std::is_same_v<D, DecodePacked32>;
    constexpr bool kByteDestination =
        std::is_same_v<E, EncodeUNorm8> || std::is_same_v<E, EncodePacked32>;
    constexpr bool kShortPair =
        std::is_same_v<D, DecodeUNorm16> && std::is_same_v<E, EncodeUNorm16>;
    if constexpr (V == Variant::Luminance || !((kByteSource && kByteDestination) || kShortPair)) {
        return false;
    } else {
        int8_t pick[4];
        int count;
        const UnitSource source =
            std::is_same_v<D, DecodePacked32> ? UnitSource::kPacked32Bytes : UnitSource::kElements;
        if (!PlanUnitReorder(r, source, std::is_same_v<E, EncodePacked32>, V == Variant::Replicate,
                             pick, &count))
            return false;
        if constexpr (kShortPair)
            ReorderUnits<uint16_t>(s, d, pick, count);
        else
            ReorderUnits<uint8_t>(s, d, pick, count);
        return true;
    }
}

template <class T>
concept ElementCodec = requires {
    typename T::Element;
};

// Records that read components 0..n-1 into slots 0..n-1 and write the same
// n slots back in order: each element then converts on its own.
inline bool IsElementwise(const ConversionParams& r) {
    if (r.sourceCount != r.destinationCount || r.sourceCount < 1 || r.sourceCount > 4) return false;
    for (int i = 0; i < r.sourceCount; ++i)
        if (r.sourceSlot[i] != i || r.destinationSlot[i] != i) return false;
    return true;
}

template <class D, class E, bool kClamp>
void ConvertElements(const PixelImageDescriptor& s, const PixelImageDescriptor& d, int n) {
    using S = typename D::Element;
    using T = typename E::Element;
    auto convert = [](S x) {
        double v = D::Value(x);
        if constexpr (kClamp) v = Clamp01(v);
        return E::Value(v);
    };
    const bool tight = s.pixelStep == n * static_cast<int32_t>(sizeof(S)) &&
                       d.pixelStep == n * static_cast<int32_t>(sizeof(T));
    for (int32_t row = 0; row < s.height; ++row) {
        const uint8_t* sp = RowAddress(s.pixels, s.rowStride, row);
        uint8_t* dp = RowAddress(d.pixels, d.rowStride, row);
        if (tight) {
            const size_t count = static_cast<size_t>(s.width) * n;
            for (size_t i = 0; i < count; ++i)
                Store<T>(dp + i * sizeof(T), convert(Load<S>(sp + i * sizeof(S))));
            continue;
        }
        for (int32_t x = 0; x < s.width; ++x, sp += s.pixelStep, dp += d.pixelStep)
            for (int c = 0; c < n; ++c)
                Store<T>(dp + c * sizeof(T), convert(Load<S>(sp + c * sizeof(S))));
    }
}

template <class E>
concept ThreeValueWord = E::kThreeValueWord;

// Element sources into one word of three values: each value is read
// straight from the source component that its slot takes (or the slot's
// preset), the same numbers as through the working colour.
template <class D, class E, bool kClamp>
bool ConvertToThreeValueWords(const PixelImageDescriptor& s, const PixelImageDescriptor& d,
                              const ConversionParams& r) {
    using S = typename D::Element;
    if (r.sourceCount < 1 || r.sourceCount > 4) return false;
    int component[4] = {-1, -1, -1, -1};
    for (int i = r.sourceCount - 1; i >= 0; --i) component[r.sourceSlot[i]] = i;
    int field[3];
    double preset[3];
    for (int j = 0; j < 3; ++j) {
        field[j] = component[r.destinationSlot[j]];
        preset[j] = r.destinationSlot[j] == 3 ? 1.0 : 0.0;
    }
    const ConversionParams record = r;
    auto value = [&](const uint8_t* sp, int j) {
        double v = field[j] >= 0 ? D::Value(Load<S>(sp + field[j] * sizeof(S))) : preset[j];
        if constexpr (kClamp) v = Clamp01(v);
        return v;
    };
    ForEachPixel(&s, &d, [&](const uint8_t* sp, uint8_t* dp) {
        Store<uint32_t>(dp, E::Word(value(sp, 0), value(sp, 1), value(sp, 2), record));
    });
    return true;
}

template <class D, Variant V, ClampStep C, class E>
void NormalisedKernel(PixelContext*, const PixelImageDescriptor* source,
                      const PixelImageDescriptor* destination, const void* parameters,
                      uint32_t clampFlag) {
    if (source->height <= 0 || source->width <= 0) return;
    const ConversionParams& r = *static_cast<const ConversionParams*>(parameters);
    const bool clamp = C == ClampStep::Always || (C == ClampStep::Flag && (clampFlag & 0xFF) == 1);
    const bool srgb = destination->srgbEncode == 1;
    if (!srgb && ReorderBytes<D, V, E>(*source, *destination, r)) return;
    if constexpr (V == Variant::None && ElementCodec<D> && ThreeValueWord<E>) {
        if (!srgb && (clamp ? ConvertToThreeValueWords<D, E, true>(*source, *destination, r)
                            : ConvertToThreeValueWords<D, E, false>(*source, *destination, r)))
            return;
    }
    if constexpr (V == Variant::None && ElementCodec<D> && ElementCodec<E>) {
        // Each element converts on its own: a flat loop without the working
        // colour, the same arithmetic.
        if (!srgb && IsElementwise(r)) {
            if (clamp)
                ConvertElements<D, E, true>(*source, *destination, r.sourceCount);
            else
                ConvertElements<D, E, false>(*source, *destination, r.sourceCount);
            return;
        }
    }
    if (clamp) {
        if (srgb)
            ConvertRows<D, V, E, true, true>(*source, *destination, r);
        else
            ConvertRows<D, V, E, true, false>(*source, *destination, r);
    } else {
        if (srgb)
            ConvertRows<D, V, E, false, true>(*source, *destination, r);
        else
            ConvertRows<D, V, E, false, false>(*source, *destination, r);
    }
}

}  // namespace pixel_convert
